// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A title's description as the DVD reader process hands it over: fixed size and without pointers,
// so that it crosses a pipe as plain bytes. The engine checks it again before it trusts it.

#include <cstdint>
#include <string>

namespace engine::dvd {

constexpr int kMaxTitleCells = 2048;

enum class DescribeFailure : int32_t { None, OpenDvd, OpenVmg, NoSuchTitle, OpenVts, Damaged, TooManyCells };

struct PlainCell {
    uint32_t first;
    uint32_t last;
    int64_t ticks;
    int32_t chapter;
    int32_t pad;
};

struct PlainTitle {
    DescribeFailure failure;
    int32_t titleCount;
    int32_t titleSet;
    int32_t chapterCount;
    int32_t audioCount;
    int32_t audioIds[8];
    int32_t subtitleCount;
    int32_t subtitleIds[32];
    uint32_t palette[16];
    int32_t cellCount;
    PlainCell cells[kMaxTitleCells];
};

// Reads title `title` (one-based) of the DVD at `path` into `out`, which the caller has zeroed.
// libdvdread runs in this process: only the DVD reader process calls it.
void describeTitle(const std::string& path, int title, PlainTitle& out);

// A cell playback time (BCD hours, minutes, seconds and a frame byte whose top two bits give the rate)
// in 90 kHz ticks; -1 when the digits are not BCD or the frames exceed the rate.
int64_t playbackTicks(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameByte);

} // namespace engine::dvd
