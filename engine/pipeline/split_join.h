// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bit-stream work that lets pieces of one sound, encoded apart, read as one stream: FLAC frame
// numbers and the stream header, MP3 joins across the bit reservoir, and the MP3 info frame for the
// whole file. Pure functions over bytes; no threads, no files.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::pipeline::split {

// A FLAC frame's header carries its frame number (or first sample for variable block sizes); a
// piece's encoder counts from zero. The frame with `number` in place needs a new header and new
// CRCs, but its coded samples stay as they are, and a long stream has millions of their bytes:
// renumbering gives the header to put in place of the old one and the frame's new CRC-16, worked
// out from the old CRC without reading the samples again.
struct FlacHeader {
    std::array<uint8_t, 16> bytes{}; // the new header, its CRC-8 last
    size_t size = 0;
    size_t oldSize = 0; // bytes of the old header it replaces
    uint16_t crc = 0;   // the frame's CRC-16, for its last two bytes (big-endian)
};
// Nothing when `frame` is no FLAC frame.
std::optional<FlacHeader> renumberFlacFrame(const uint8_t* frame, size_t size, uint64_t frameNumber,
                                            uint64_t firstSample);

// Writes the whole file's facts into a 34-byte STREAMINFO block.
void patchStreamInfo(uint8_t* info, uint32_t minFrameBytes, uint32_t maxFrameBytes, uint64_t totalSamples,
                     const std::array<uint8_t, 16>& md5);

// One MPEG audio layer III frame as the join needs it.
struct Mp3Frame {
    std::vector<uint8_t> bytes;
    int sideStart = 0;     // offset of the side information
    int dataStart = 0;     // offset of the main data area (after the side information)
    int mainDataBegin = 0; // bytes of this frame's main data that lie in earlier frames
    int mainDataBytes = 0; // bytes of main data for both granules
    bool crc = false;
    int dataBytes() const { return int(bytes.size()) - dataStart; }
};
std::optional<Mp3Frame> parseMp3Frame(const uint8_t* data, size_t size);

// Joins `next` (a piece's frames, starting with a few that overlap `prev`'s end) behind `prev`.
// `prevJoin` and `nextJoin` index the frame of either that starts at the planned join; the join may
// move up to `window` frames later, `prev` then keeping as many more of its own. The main data
// that `next`'s first kept frame holds in its bit reservoir is copied into the unused end of
// `prev`'s last frames; when too little is unused there, `prev`'s last frame is written at a higher
// bit rate to make room. Cuts `prev` after its last kept frame and returns how many frames later
// than planned the join lies, or nothing when no join fits.
std::optional<size_t> joinMp3(std::vector<Mp3Frame>& prev, size_t prevJoin, const std::vector<Mp3Frame>& next,
                              size_t nextJoin, size_t window);

// The info frame placed first in an MP3 file: frame count, byte count, seek table, encoder delay
// and end padding for the whole stream. `like` gives the stream's version, rate and channels.
// `frameBytes` are the sizes of the audio frames in order; `delay` and `padding` are in samples as
// the LAME tag counts them.
std::vector<uint8_t> mp3InfoFrame(const Mp3Frame& like, const std::vector<uint32_t>& frameBytes,
                                  bool constant, int delay, int padding, int kbps);
// Its size, known before the stream is: the same frame written first as a place holder.
size_t mp3InfoFrameSize(const Mp3Frame& like);

} // namespace engine::pipeline::split
