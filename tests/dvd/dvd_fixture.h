// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace testdvd {

// A DVD folder made with the ffmpeg and dvdauthor tools under `dir` (its VIDEO_TS inside the
// returned folder). Title 1: PAL, 720x576, 16:9, 3 s in three chapters of 1.2, 1.2 and 0.6 s,
// AC-3 5.1 in English and MPEG audio stereo in German,
// subtitle streams in English and French. Both titles have full-size frames: dvdauthor 0.7.2
// writes the resolution code of smaller frames one bit higher than libdvdread reads it. Title 2: NTSC,
// 720x480, 4:3, 2 s in one chapter, MPEG audio stereo in French. Throws std::runtime_error when a tool fails.
std::filesystem::path makeTwoTitleDvd(const std::filesystem::path& dir);

// Empty when dvdauthor can be run, else why the DVD tests skip.
std::string dvdauthorMissing();

} // namespace testdvd
