// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/util/rational.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace engine::util {

std::optional<AVRational> positive(AVRational q)
{
    if (q.num <= 0 || q.den <= 0)
        return std::nullopt;
    return q;
}

std::optional<double> toDouble(AVRational q)
{
    if (!positive(q))
        return std::nullopt;
    return av_q2d(q);
}

std::optional<AVRational> frameRate(AVRational rate)
{
    // 1000/1 still passes, since av_cmp_q rejects only rates strictly above it. A rate of 90000/1
    // is refused.
    if (!positive(rate) || av_cmp_q(rate, AVRational{kMaxFrameRate, 1}) > 0)
        return std::nullopt;
    return rate;
}

std::optional<int64_t> framePeriod(AVRational rate, AVRational timeBase)
{
    if (!positive(rate) || !positive(timeBase))
        return std::nullopt;
    // The rate's period, 1/rate, is expressed in timeBase units: 25/1 at 1/90000 gives 3600, and
    // 30000/1001 at 1/90000 gives 3003.
    return av_rescale_q(1, av_inv_q(rate), timeBase);
}

} // namespace engine::util
