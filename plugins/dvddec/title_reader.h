// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dvd/dvd_title.h"

#include <optional>
#include <string>

// Reads the description of a DVD's titles from its IFO files through libdvdread. Nothing stays
// open between calls: every call opens the disc or folder, reads and closes it again, so that a
// disc changed or ejected between two calls is never read through a stale handle and the drive is
// not held busy while the program does something else. Any thread may call.

namespace dvddec {

// The number of titles on the DVD at `path` (a device or a folder holding VIDEO_TS), or a negative
// DvdEnumFailure saying why there are none.
int countTitles(const std::string& path);

// Fills `record` (already zeroed by the caller) with the zero-based title's description. False when
// the DVD cannot be opened or anything the title needs is missing, damaged or out of bounds; the
// record may then hold part of a description and must not be used.
bool readTitle(const std::string& path, int index, wavelorn::DvdTitle& record);

// Seconds of a DVD playback time: hours, minutes, seconds and frames in BCD, the frame rate in
// the two high bits of the frame byte (1 = 25 fps, 3 = 30 fps). Nothing when a digit is not BCD or
// a field is out of its range.
std::optional<double> playbackSeconds(unsigned char hour, unsigned char minute, unsigned char second,
                                      unsigned char frameByte);

// The English name of a two-letter ISO 639-1 language code, or nullptr when the code is unknown.
const char* languageName(const char code[2]);

} // namespace dvddec
