// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The "opendvd:" input text: which DVD, which title and chapters, which audio and subtitle stream,
// and how the picture and sound are to be treated. Parsed strictly, because the text reaches the
// engine from the program and from the command line alike, and a typo must not silently pick
// another stream or chapter.

#include <optional>
#include <string>

namespace engine::dvd {

inline constexpr const char* kInputPrefix = "opendvd:";

struct DvdTitleRequest {
    std::string path;    // a DVD device or a folder holding VIDEO_TS
    int title = 1;       // one-based title number on the disc
    int fromChapter = 1; // one-based, inclusive
    int toChapter = 1;   // one-based, inclusive
    int audioId = 0;     // MPEG stream id of the audio stream to keep (0x80 AC-3, 0xC0 MPEG, ...); 0 = none
    int subtitleId = 0;  // sub-picture stream id to burn in (0x20..0x3F); 0 = none
    int audioChannels = 2;
    bool deinterlace = false;
};

bool isDvdInput(const std::string& text);

// Parses a whole "opendvd:PATH|Key=Value,..." text. The path is everything before the last '|', so a
// folder name may hold '|' itself. Checks only what the text alone can tell; the chapter count and
// the title's streams are checked when the title is opened. On failure returns nothing and sets
// `error` to words naming the key and the value.
std::optional<DvdTitleRequest> parseDvdInput(const std::string& text, std::string& error);

// The text parseDvdInput reads back as `request`.
std::string formatDvdInput(const DvdTitleRequest& request);

} // namespace engine::dvd
