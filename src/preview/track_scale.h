// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace wavelorn {

// The position track shared by the program's players: the track value for a time and the time for a
// value, over `duration` and the track's `maximum` (64-bit, truncating). A value is 0 without a duration.
int trackValueForTime(int64_t time, int64_t duration, int maximum);
int64_t timeForTrackValue(int value, int64_t duration, int maximum);

} // namespace wavelorn
