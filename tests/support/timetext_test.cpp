// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/timetext.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

TEST(TimeText, FormatsCutsFractionsAndDoesNotWrapHours)
{
    // Traced: 3725000000 µs is 3725 s, that is 1 h 2 min 5 s. 90000000000 µs is 90000 s, or 25 h,
    // which shows that hours are not taken modulo 24. A negative value gives zero.
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {3725000000LL, "01:02:05"},
        {3725999999LL, "01:02:05"}, // fractions are cut off, never rounded
        {90000000000LL, "25:00:00"},
        {360000000000LL, "100:00:00"},
        {-5, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MicrosecondsToTimeText(c.us), QString::fromLatin1(c.text)) << c.us;
}

TEST(TimeText, ReadsTimesOfDayOnly)
{
    EXPECT_EQ(TimeTextToMicroseconds(QStringLiteral("01:02:05")).value(), 3725000000LL);
    EXPECT_EQ(TimeTextToMicroseconds(QStringLiteral("1:02:05")).value(), 3725000000LL);
    EXPECT_EQ(TimeTextToMicroseconds(QStringLiteral("00:00:01.5")).value(), 1500000LL);
    EXPECT_EQ(TimeTextToMicroseconds(QStringLiteral("23:59:59")).value(), 86399000000LL);

    // Reading is stricter than formatting: only times within a day are accepted, so "24:00:00" and
    // "25:00:00" fail even though formatting can produce them. Every failure must carry a
    // non-empty message.
    for (const char* bad : {"25:00:00", "24:00:00", "00:60:00", "00:00:60", "", "abc", "1:2", "-1:00:00"}) {
        const Result<int64_t> time = TimeTextToMicroseconds(QString::fromLatin1(bad));
        ASSERT_FALSE(time) << bad;
        EXPECT_FALSE(time.error().isEmpty()) << bad;
    }
}
