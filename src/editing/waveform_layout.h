// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace wavelorn {

// A stretch of the outline across its width, in the widget's own coordinates.
struct OutlineStretch {
    double left = 0;
    double width = 0;

    bool operator==(const OutlineStretch&) const = default;
};

// Where the trim window draws the outline of a song's sound: the whole duration across the width, each
// slice a column, and the parts outside the kept span shaded. Without a duration nothing is shaded.
class WaveformLayout {
public:
    WaveformLayout(double width, double height, int64_t duration);

    // Times outside the duration are drawn at its edges.
    double xForTime(int64_t time) const;
    // The shaded stretches before `start` and after `end`; a stretch that is not there has width 0.
    OutlineStretch shadedBefore(int64_t start) const;
    OutlineStretch shadedAfter(int64_t end) const;

    // Slice `index` of `count` spread over the width.
    OutlineStretch column(int index, int count) const;
    // Top and height of a slice's bar: high is up. A bar is never thinner than `minimum`, so silence
    // still draws a line through the middle.
    OutlineStretch bar(float low, float high, double minimum) const;

private:
    double m_width;
    double m_height;
    int64_t m_duration;
};

} // namespace wavelorn
