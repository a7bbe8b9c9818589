// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/track_scale.h"

namespace wavelorn {

int trackValueForTime(int64_t time, int64_t duration, int maximum)
{
    if (duration <= 0)
        return 0;
    // Multiplies before dividing, so small fractions survive: 45 s of 90 s with maximum 1000 gives
    // 500, and timeForTrackValue maps 500 back to 45 s.
    return static_cast<int>(time * maximum / duration);
}

int64_t timeForTrackValue(int value, int64_t duration, int maximum)
{
    return static_cast<int64_t>(value) * duration / maximum;
}

} // namespace wavelorn
