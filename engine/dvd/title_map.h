// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the IFO files say about one title: where its cells lie in the title set's VOB files, how long
// each plays, which audio and sub-picture streams it carries and the sub-pictures' colours. Read
// in the DVD reader process, since libdvdread trusts more of a damaged IFO than it should and can
// crash inside ifoOpen; the program only ever sees the checked, plain result.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dvd/shared/title_description.h" // playbackTicks

namespace engine::dvd {

struct DvdCell {
    uint32_t firstSector = 0; // within the title set's VOBs, inclusive
    uint32_t lastSector = 0;  // inclusive
    int64_t duration90k = 0;  // playback time in 90 kHz ticks
    int chapter = 0;          // one-based chapter the cell belongs to
};

struct DvdTitleMap {
    int titleCount = 0; // titles on the disc
    int titleSet = 0;   // the VTS holding the title
    int chapterCount = 0;
    std::vector<DvdCell> cells; // every chapter's cells in playback order, angle 1 only
    std::vector<int> audioIds;  // MPEG stream ids as a demuxer reports them (low byte)
    std::vector<int> subtitleIds;
    std::array<uint32_t, 16> palette{}; // sub-picture colours as 0x00YYCrCb
};

// Reads title `title` (one-based) of the DVD at `path`. False with `error` in words naming the DVD
// when it cannot be read, is damaged, or has no such title.
bool readTitleMap(const std::string& path, int title, DvdTitleMap& map, std::string& error);

} // namespace engine::dvd
