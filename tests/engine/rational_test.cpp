// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/util/rational.h"

#include <cstdint>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

namespace {

using namespace engine::util;

struct Case {
    AVRational q;
    bool positive;
    bool frameRate;
    std::optional<int64_t> periodUs; // one period of q as a rate, in microseconds

    // Printing q as num/den lets SCOPED_TRACE name the row that failed.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.q.num << "/" << c.q.den; }
};

TEST(Rational, UnknownAndNegativeTermsAreNothing)
{
    // Expected periods are rounded to the nearest microsecond: 30000/1001 gives 1001/30000 s,
    // about 33366.67 µs, so 33367; 90000/1 gives about 11.1 µs, so 11. Any zero or negative term
    // leaves q with no value at all.
    const Case cases[] = {
        {{25, 1}, true, true, 40000},
        {{30000, 1001}, true, true, 33367},
        {{1000, 1}, true, true, 1000},
        {{1001, 1}, true, false, 999}, // a time base in a rate's place: positive, but no frame rate
        {{90000, 1}, true, false, 11},
        {{0, 1}, false, false, std::nullopt},
        {{1, 0}, false, false, std::nullopt},
        {{0, 0}, false, false, std::nullopt},
        {{-1, 1}, false, false, std::nullopt},
        {{1, -25}, false, false, std::nullopt},
        {{-25, -1}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ASSERT_EQ(positive(c.q).has_value(), c.positive);
        if (c.positive) {
            // A positive q comes back with the same value, as av_cmp_q compares it.
            EXPECT_EQ(av_cmp_q(*positive(c.q), c.q), 0);
            EXPECT_DOUBLE_EQ(*toDouble(c.q), double(c.q.num) / c.q.den);
        } else {
            EXPECT_FALSE(toDouble(c.q).has_value());
        }
        EXPECT_EQ(frameRate(c.q).has_value(), c.frameRate);
        // A time base of 1/1000000 makes the period come out in microseconds.
        EXPECT_EQ(framePeriod(c.q, AVRational{1, 1000000}), c.periodUs);
    }
}

TEST(Rational, APeriodNeedsAKnownTimeBase)
{
    // At 25 per second in ticks of 1/90000, the period is 90000 / 25 = 3600 ticks.
    EXPECT_EQ(framePeriod({25, 1}, {1, 90000}), 3600);
    EXPECT_EQ(framePeriod({25, 1}, {0, 1}), std::nullopt);
    EXPECT_EQ(framePeriod({25, 1}, {1, 0}), std::nullopt);
}

} // namespace
