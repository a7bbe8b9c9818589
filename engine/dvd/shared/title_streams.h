// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a title's streams and times from the IFO tables the same way in every reader: which of
// the title set's declared audio and sub-picture streams a title carries, under which number each
// is multiplexed, the stream id a demuxer reports for it, and the BCD playback times of cells.

#include <cstdint>
#include <optional>
#include <vector>

#include <dvdread/ifo_types.h>

namespace engine::dvd {

// A declared stream the title carries: its slot in the title set's attribute table and the number
// it is multiplexed under.
struct StreamSlot {
    int slot = 0;
    int number = 0;
};

// The program chain's control word beside each declared stream says whether the title holds it and
// under which number; a chain that marks none is taken to hold every declared stream, each under
// its own slot. At most 8 audio streams.
std::vector<StreamSlot> audioSlots(const vtsi_mat_t& mat, const pgc_t& chain);
// As audioSlots for sub-pictures (at most 32). A control word holds one number per display mode:
// a wide picture shows the wide one, a 4:3 picture the 4:3 one.
std::vector<StreamSlot> subtitleSlots(const vtsi_mat_t& mat, const pgc_t& chain, bool wide);

// The MPEG stream id a demuxer reports for audio stream `number` of `format` (AC-3 0x80, MPEG 0xC0,
// LPCM 0xA0, DTS 0x88, each plus the number), or 0 for a format nothing decodes.
int audioStreamId(unsigned format, int number);

// A cell's playback time: BCD hours, minutes and seconds, and a frame byte whose top two bits give
// the rate (1: 25 frames a second, 3: the NTSC rate) and whose low six the BCD frame count.
struct PlaybackTime {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    int rate = 0; // 0, or 25 or 30 frames a second
};
// Nothing when a digit is not BCD, minutes or seconds exceed 59, or the frames exceed the rate
// (any frames without one).
std::optional<PlaybackTime> decodePlaybackTime(uint8_t hour, uint8_t minute, uint8_t second,
                                               uint8_t frameByte);

} // namespace engine::dvd
