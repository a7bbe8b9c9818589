// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opening local media files so that nothing in a file's name or content can make the demuxer reach
// anything but that one file. Used by the probe (Decoder) and by the conversion pipeline alike.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/av/ptr.h"

namespace engine::io {

// Asked by the libraries between reads: true ends the read (stop); a run that is paused may block
// here until it resumes, so a pause takes effect even while a read waits. Any thread.
class Interrupter {
public:
    virtual ~Interrupter() = default;
    virtual bool interrupted() = 0;
    // True when the input is to end where it is, as if the file ended there (a recording's Stop).
    virtual bool finishing() const { return false; }
};

struct OpenOptions {
    std::string formatName; // "" = probe
    std::vector<std::pair<std::string, std::string>> demuxerOptions;
    // Polled by the interrupt callback; true => blocking reads return. Must outlive the opened context.
    const std::atomic<bool>* abort = nullptr;
    // Used instead of `abort` when set; must outlive the opened context too.
    Interrupter* interrupter = nullptr;
};

// Sanity limits for what a header may claim. A picture beyond them is refused before any decoder
// allocates for it; decoders opened on such inputs get the same limits through limitDecoder().
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int64_t kMaxPicturePixels = int64_t{8192} * 8192;
inline constexpr int64_t kMaxSamplesPerFrame = int64_t{1} << 20;
inline constexpr int kMaxChannels = 64;

// Opens a local file as a media input and reads its stream info. The name is never taken as a protocol
// (a colon in a file name is just a character), only the file protocol is allowed (nested opens such as
// playlists cannot reach other protocols/files), probing is bounded. On failure returns null and sets `error`
// to words saying why, naming the file.
//
// Owns the returned context's io_open callback and interrupt callback: callers must not replace them.
av::InputFormatPtr openInput(const std::string& path, const OpenOptions& options, std::string& error);

// Bounds how many bytes the calling thread may read from `ctx` (a context openInput made) while this object
// lives: past the budget, reads on this thread are interrupted (the library call fails with AVERROR_EXIT) and
// exceeded() turns true. A demuxer whose parser never finds a frame would otherwise read a whole file in one
// call. Budgets nest; the innermost one counts. `ctx` may still be opening (its I/O not yet made).
class ReadBudget {
public:
    ReadBudget(const AVFormatContext* ctx, int64_t bytes);
    ~ReadBudget();
    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;
    bool exceeded() const { return m_exceeded; }
    // Called by the interrupt callback: true once the bytes read pass the budget.
    bool overspent();

private:
    const AVFormatContext* m_ctx;
    int64_t m_bytes;
    int64_t m_start = -1; // bytes_read when the context's I/O was first seen
    bool m_exceeded = false;
    ReadBudget* m_outer;
};

// Applies the picture-size and samples-per-frame limits to a decoder before avcodec_open2, so a
// stream whose frames grow beyond what its header said is still bounded.
void limitDecoder(AVCodecContext& codec);

} // namespace engine::io
