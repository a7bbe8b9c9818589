// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/trim_state.h"

#include <gtest/gtest.h>

namespace wavelorn {
namespace {

// Times count microseconds: 180 of these seconds print as "00:03:00" below.
constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kThreeMinutes = 180 * kSecond;

// Builds a state for a source of `duration` and opens it on an item spanning start to end, with
// TrimmedLength set to end - start so the item is consistent when opened.
TrimState opened(int64_t duration, int64_t start, int64_t end)
{
    TrimState state;
    state.setDuration(duration);
    TrimRange item;
    item.TimeStart = start;
    item.TimeEnd = end;
    item.TrimmedLength = end - start;
    state.begin(item);
    return state;
}

// With a duration of 180 s, time 0 sits at pixel 10 and the full duration at 474, so the track
// runs 464 pixels from its origin.
TEST(TrimState, UntrimmedItemShowsHandlesAtBothEndsOfTheTrack)
{
    const TrimState state = opened(kThreeMinutes, 0, kThreeMinutes);
    EXPECT_EQ(state.startHandleLeft(), 10);
    EXPECT_EQ(state.endHandleLeft(), 474);
    const SpanLine line = state.spanLine();
    // From the start handle's right edge to the end handle's left edge.
    EXPECT_EQ(line.left, 22);
    // The width of 452 is 474 - 22, and the left edge of 22 puts the start handle's right edge 12
    // pixels past its left at 10.
    EXPECT_EQ(line.width, 452);
    EXPECT_EQ(line.top, state.handleTop());
    EXPECT_EQ(state.startText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(state.endText(), QStringLiteral("00:03:00"));
}

// Each case maps a time to a track step as time * 1000 / duration, then to a pixel as 10 plus step
// * 464 / 1000 cut down, and the pixel back to a rounded step times duration / 1000. Example: 90 s
// of 180 s is step 500, 500 * 464 / 1000 = 232, plus 10 gives 242.
TEST(TrimState, TimesAndPixelsMapThroughTheThousandTrackSteps)
{
    struct Case {
        int64_t duration;
        int64_t time;
        int trackValue;
        int handleLeft;
        int64_t timeBack; // from the handle's pixel position
    };
    const Case cases[] = {
        {kThreeMinutes, 0, 0, 10, 0},
        {kThreeMinutes, 90 * kSecond, 500, 242, 90 * kSecond},
        {kThreeMinutes, kThreeMinutes, 1000, 474, kThreeMinutes},
        // 333 steps are 154.5 pixels, cut to 154; back, 154 pixels are 331.9 steps, rounded to 332.
        {100'000'003, 33'333'333, 333, 164, 33'200'000},
        // Values past the duration are not limited: their handles lie beyond the track.
        {kThreeMinutes, 360 * kSecond, 2000, 938, 360 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        TrimState state;
        state.setDuration(c.duration);
        EXPECT_EQ(state.trackValueForTime(c.time), c.trackValue);
        EXPECT_EQ(state.handleLeftForTime(c.time), c.handleLeft);
        // The round trip loses time wherever the pixel cut drops part of a step, as the
        // 100'000'003 case shows.
        EXPECT_EQ(state.timeForHandleLeft(c.handleLeft), c.timeBack);
    }
}

TEST(TrimState, ReleasingAHandleSnapsItsTimeToAThousandthOfTheDuration)
{
    const int64_t duration = 100'000'003;
    TrimState state = opened(duration, 33'333'333, duration);
    ASSERT_EQ(state.startHandleLeft(), 164);
    // Pressing at x 5 and releasing with no move still recomputes the start from the handle's
    // pixel 164, which is step 332, so the start drops from 33'333'333 to 332 * 100'000'003 / 1000
    // = 33'200'000.
    state.pressHandle(TrimHandle::Start, 5);
    EXPECT_TRUE(state.isDragging());
    const std::optional<int64_t> seekTo = state.releaseHandle();
    ASSERT_TRUE(seekTo.has_value());
    EXPECT_EQ(*seekTo, 332 * duration / 1000);
    EXPECT_EQ(state.trimStart(), *seekTo);
    EXPECT_FALSE(state.isDragging());
    // The end stays at the duration, so the kept length follows the new start.
    EXPECT_EQ(state.result().TrimmedLength, duration - *seekTo);
}

// The start may go no lower than pixel 11 and no higher than one pixel left of the end handle; the
// end may go no lower than one pixel right of the start handle and no higher than 473.
TEST(TrimState, DraggedHandlesStayInsideTheTrackAndOnTheirOwnSide)
{
    struct Case {
        TrimHandle handle;
        int moveBy;
        bool moves;
    };
    const Case cases[] = {
        {TrimHandle::Start, 0, true},    {TrimHandle::Start, 1, true},
        {TrimHandle::Start, -100, true}, {TrimHandle::Start, -101, false}, // onto Left 10
        {TrimHandle::Start, 199, true},  {TrimHandle::Start, 200, false},  // onto the end handle
        {TrimHandle::End, -199, true},   {TrimHandle::End, -200, false},
        {TrimHandle::End, 162, true},    {TrimHandle::End, 163, false}, // onto Left 474
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.handle == TrimHandle::Start ? "start " : "end ") << c.moveBy);
        // Start handle at 111, end handle at 311.
        TrimState state = opened(1000 * kSecond, 218 * kSecond, 649 * kSecond);
        // 218 s of 1000 s is step 218, and 218 * 464 / 1000 = 101 after the cut, plus 10 gives
        // 111; 649 s gives 301 plus 10, so 311.
        ASSERT_EQ(state.startHandleLeft(), 111);
        ASSERT_EQ(state.endHandleLeft(), 311);
        const int before = c.handle == TrimHandle::Start ? state.startHandleLeft() : state.endHandleLeft();
        // The press point, x 6, is the reference: moveHandle(6 + moveBy) asks for a shift of
        // moveBy pixels, and its result tells whether the handle moved.
        state.pressHandle(c.handle, 6);
        EXPECT_EQ(state.moveHandle(6 + c.moveBy), c.moves);
        const int after = c.handle == TrimHandle::Start ? state.startHandleLeft() : state.endHandleLeft();
        EXPECT_EQ(after, c.moves ? before + c.moveBy : before);
        const std::optional<int64_t> time = state.releaseHandle();
        ASSERT_TRUE(time.has_value());
        // Whether or not the drag was refused, the released time is the one the handle's final
        // pixel maps to.
        EXPECT_EQ(*time, state.timeForHandleLeft(after));
        EXPECT_LE(state.trimStart(), state.trimEnd());
    }
}

TEST(TrimState, TypedStartPastTheEndTakesTheEndWithIt)
{
    TrimState state = opened(kThreeMinutes, 0, 2 * 60 * kSecond);
    // The typed 2:30 lies past the end at 2:00, so the end is moved to it as well, and both texts
    // then read the same time.
    EXPECT_TRUE(state.applyTypedStart(QStringLiteral("00:02:30")).ok());
    const int64_t typed = 150 * kSecond;
    EXPECT_EQ(state.trimStart(), typed);
    EXPECT_EQ(state.trimEnd(), typed);
    EXPECT_EQ(state.endText(), QStringLiteral("00:02:30"));
    // The handles meet, 11 pixels apart, with no line between.
    EXPECT_EQ(state.endHandleLeft(), state.handleLeftForTime(typed));
    // kMeetingGap is the fixed distance the handles keep when their times are equal; the end
    // handle holds the time's own pixel and the start is set that gap to its left.
    EXPECT_EQ(state.endHandleLeft() - state.startHandleLeft(), TrimState::kMeetingGap);
    EXPECT_EQ(state.spanLine().width, 0);
    const TrimRange result = state.result();
    EXPECT_EQ(result.TimeStart, typed);
    EXPECT_EQ(result.TimeEnd, typed);
    EXPECT_EQ(result.TrimmedLength, 0);
}

// A time past the source's end used to put both handles far beyond the track, and the item's span
// past its end: the conversion then wrote nothing. A typed time stops at the end of the source.
TEST(TrimState, TypedTimesPastTheSourceStopAtItsEnd)
{
    TrimState state = opened(kThreeMinutes, 0, kThreeMinutes);
    // "23:00:00" is a valid time far past 180 s; it is cut to the duration, and the end is moved
    // along with it.
    EXPECT_TRUE(state.applyTypedStart(QStringLiteral("23:00:00")).ok());
    EXPECT_EQ(state.trimStart(), kThreeMinutes);
    EXPECT_EQ(state.trimEnd(), kThreeMinutes);
    // kTrackWidth + kHandleOrigin is the track's last pixel, 474 here.
    EXPECT_EQ(state.endHandleLeft(), TrimState::kTrackWidth + TrimState::kHandleOrigin);
    EXPECT_EQ(state.startHandleLeft(), state.endHandleLeft() - TrimState::kMeetingGap);

    TrimState end = opened(kThreeMinutes, 60 * kSecond, 120 * kSecond);
    // Only the end is cut to the duration; the start at 60 s is untouched because it lies before
    // it.
    EXPECT_TRUE(end.applyTypedEnd(QStringLiteral("01:00:00")).ok());
    EXPECT_EQ(end.trimStart(), 60 * kSecond);
    EXPECT_EQ(end.trimEnd(), kThreeMinutes);
    EXPECT_EQ(end.endHandleLeft(), TrimState::kTrackWidth + TrimState::kHandleOrigin);
}

TEST(TrimState, TypedEndBeforeTheStartTakesTheStartWithIt)
{
    TrimState state = opened(kThreeMinutes, 60 * kSecond, kThreeMinutes);
    // Here the end goes before the start, so the start follows it; unlike the typed-start case,
    // the start handle takes the time's own pixel and the end stands the gap to its right.
    EXPECT_TRUE(state.applyTypedEnd(QStringLiteral("00:00:30")).ok());
    EXPECT_EQ(state.trimStart(), 30 * kSecond);
    EXPECT_EQ(state.trimEnd(), 30 * kSecond);
    EXPECT_EQ(state.endHandleLeft() - state.startHandleLeft(), TrimState::kMeetingGap);
    EXPECT_EQ(state.startHandleLeft(), state.handleLeftForTime(30 * kSecond));
}

TEST(TrimState, TypedTextThatIsNoTimeOfDayChangesNothing)
{
    // Hour 24, minute 60 and second 60 are out of range, and the last two texts are not numbers;
    // both fields must refuse each of them.
    for (const QString& text :
         {QStringLiteral("24:00:00"), QStringLiteral("12:60:00"), QStringLiteral("00:00:60"),
          QStringLiteral("  :  :  "), QStringLiteral("ab:cd:ef")}) {
        SCOPED_TRACE(text.toStdString());
        TrimState state = opened(kThreeMinutes, 10 * kSecond, 20 * kSecond);
        const TrimRange before = state.result();
        const int startLeft = state.startHandleLeft();
        const int endLeft = state.endHandleLeft();
        // Each field's error names which time failed, and neither the range nor either handle
        // changes.
        const Status startTyped = state.applyTypedStart(text);
        const Status endTyped = state.applyTypedEnd(text);
        ASSERT_FALSE(startTyped.ok());
        ASSERT_FALSE(endTyped.ok());
        EXPECT_TRUE(startTyped.error().contains(QStringLiteral("start time")));
        EXPECT_TRUE(endTyped.error().contains(QStringLiteral("end time")));
        EXPECT_EQ(state.result(), before);
        EXPECT_EQ(state.startHandleLeft(), startLeft);
        EXPECT_EQ(state.endHandleLeft(), endLeft);
    }
}

TEST(TrimState, SetStartAtOrAfterTheEndMovesTheEndThere)
{
    TrimState state = opened(kThreeMinutes, 0, 60 * kSecond);
    // The track stands at 90 s (value 500).
    state.setStartHere(90 * kSecond, 500);
    // Setting the start at or past the end moves the end to the same time; the end handle takes
    // 242, the pixel of step 500, and the start sits kMeetingGap to its left at 231.
    EXPECT_EQ(state.trimStart(), 90 * kSecond);
    EXPECT_EQ(state.trimEnd(), 90 * kSecond);
    EXPECT_EQ(state.endHandleLeft(), 242);
    EXPECT_EQ(state.startHandleLeft(), 231);
    EXPECT_EQ(state.spanLine().width, 0);
    EXPECT_EQ(state.result().TrimmedLength, 0);

    // Before the end, only the start moves.
    TrimState inside = opened(kThreeMinutes, 0, kThreeMinutes);
    inside.setStartHere(90 * kSecond, 500);
    EXPECT_EQ(inside.startHandleLeft(), 242);
    EXPECT_EQ(inside.endHandleLeft(), 474);
    // Only the start moved, so 180 s - 90 s remain.
    EXPECT_EQ(inside.result().TrimmedLength, 90 * kSecond);
}

TEST(TrimState, SetEndAtOrBeforeTheStartMovesTheStartThere)
{
    TrimState state = opened(kThreeMinutes, 120 * kSecond, kThreeMinutes);
    // This mirrors the case above: the start takes the track's pixel 242 and the end stands
    // kMeetingGap to its right at 253.
    state.setEndHere(90 * kSecond, 500);
    EXPECT_EQ(state.trimStart(), 90 * kSecond);
    EXPECT_EQ(state.trimEnd(), 90 * kSecond);
    EXPECT_EQ(state.startHandleLeft(), 242);
    EXPECT_EQ(state.endHandleLeft(), 253);
    EXPECT_EQ(state.spanLine().width, 0);
}

TEST(TrimState, ShowingAnItemWhoseStartMeetsItsEndSetsTheHandlesApart)
{
    // An item opened with equal times places the start on the time's pixel 242 and the end the gap
    // after it, at 253.
    const TrimState state = opened(kThreeMinutes, 90 * kSecond, 90 * kSecond);
    EXPECT_EQ(state.startHandleLeft(), 242);
    EXPECT_EQ(state.endHandleLeft(), 253);
}

TEST(TrimState, ResetSpansTheWholeDurationAndLeavesTheItemToOk)
{
    TrimState state = opened(kThreeMinutes, 30 * kSecond, 60 * kSecond);
    // Reset drops the item's trim of 30 s to 60 s and restores 0 to the duration, both in the
    // handles and in result().
    state.reset();
    EXPECT_EQ(state.startHandleLeft(), 10);
    EXPECT_EQ(state.endHandleLeft(), 474);
    const TrimRange result = state.result();
    EXPECT_EQ(result.TimeStart, 0);
    EXPECT_EQ(result.TimeEnd, kThreeMinutes);
    EXPECT_EQ(result.TrimmedLength, kThreeMinutes);
}

TEST(TrimState, WithoutADurationNoTimeIsTakenFromPixels)
{
    // A zero duration gives no pixel scale: the handles rest at the track's two ends, any time
    // maps to step 0, and a press does not start a drag, so move and release do nothing.
    TrimState state = opened(0, 0, 0);
    EXPECT_EQ(state.startHandleLeft(), 10);
    EXPECT_EQ(state.endHandleLeft(), 474);
    EXPECT_EQ(state.trackValueForTime(5 * kSecond), 0);
    state.pressHandle(TrimHandle::End, 3);
    EXPECT_FALSE(state.isDragging());
    EXPECT_FALSE(state.moveHandle(-50));
    EXPECT_FALSE(state.releaseHandle().has_value());
    // Typed times are still taken; the handles stay.
    EXPECT_TRUE(state.applyTypedEnd(QStringLiteral("00:01:00")).ok());
    EXPECT_EQ(state.trimEnd(), 60 * kSecond);
    // The end time is taken from the text, but its handle stays at 474 because no pixel can be
    // computed without a duration.
    EXPECT_EQ(state.endHandleLeft(), 474);
}

} // namespace
} // namespace wavelorn
