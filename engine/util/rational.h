// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The checks every frame rate, time base and aspect ratio from a file or an option text goes through
// before it is divided by: the libraries hand out 0/0, 0/1 and 1/0 for "unknown", and the engine
// treats all of them, and negative terms, as unknown.

#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/rational.h>
}

namespace engine::util {

// The fastest frame rate taken from a file or an option: above it the rate is a time base the
// demuxer put in the rate's place, not pictures per second.
inline constexpr int kMaxFrameRate = 1000;

// `q` when both its terms are above zero; nothing for an unknown (0/x, x/0) or negative one.
std::optional<AVRational> positive(AVRational q);
// The value of `q` (seconds for a time base, pictures a second for a rate), when it is positive.
std::optional<double> toDouble(AVRational q);
// A usable frame rate: positive and at most kMaxFrameRate pictures a second.
std::optional<AVRational> frameRate(AVRational rate);
// One period of `rate` counted in `timeBase` units, rounded to the nearest; nothing unless both are
// positive.
std::optional<int64_t> framePeriod(AVRational rate, AVRational timeBase);

} // namespace engine::util
