// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/waveform_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace wavelorn;

namespace {

TEST(WaveformLayout, ShadingFollowsTheKeptSpanAcrossTheWidth)
{
    struct Case {
        int64_t duration, start, end;
        OutlineStretch before, after;
    };
    // A 400-pixel outline.
    const std::vector<Case> cases{
        {4000, 0, 4000, {0, 0}, {400, 0}},        // nothing trimmed
        {4000, 1000, 3000, {0, 100}, {300, 100}}, // a quarter off each end
        {4000, 2000, 2000, {0, 200}, {200, 200}}, // the handles meet
        {4000, -500, 9000, {0, 0}, {400, 0}},     // times beyond the sound stay at its edges
        {0, 1000, 3000, {0, 0}, {400, 0}},        // no duration: nothing can be placed
    };
    for (const Case& c : cases) {
        const WaveformLayout layout(400, 100, c.duration);
        EXPECT_EQ(layout.shadedBefore(c.start), c.before) << c.duration << " " << c.start;
        EXPECT_EQ(layout.shadedAfter(c.end), c.after) << c.duration << " " << c.end;
    }
}

TEST(WaveformLayout, ColumnsAndBars)
{
    const WaveformLayout layout(400, 100, 4000);
    // Twice as many slices as pixels: a device pixel each at a ratio of 2.
    EXPECT_EQ(layout.column(0, 800), (OutlineStretch{0, 0.5}));
    EXPECT_EQ(layout.column(799, 800), (OutlineStretch{399.5, 0.5}));
    EXPECT_EQ(layout.column(3, 0), OutlineStretch{});

    struct Bar {
        float low, high;
        OutlineStretch expected;
    };
    // Full scale reaches 90 % of each half; silence keeps the minimum line in the middle; a slice above
    // the middle only stays where its samples were; beyond full scale is held at it.
    const std::vector<Bar> bars{
        {-1, 1, {5, 90}},
        {0, 0, {49.5, 1}},
        {0.5f, 1, {5, 22.5}},
        {-3, 3, {5, 90}},
    };
    for (const Bar& b : bars) {
        const OutlineStretch bar = layout.bar(b.low, b.high, 1);
        EXPECT_DOUBLE_EQ(bar.left, b.expected.left) << b.low << " " << b.high;
        EXPECT_DOUBLE_EQ(bar.width, b.expected.width) << b.low << " " << b.high;
    }
}

} // namespace
