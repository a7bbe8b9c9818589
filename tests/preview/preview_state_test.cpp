// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/preview_state.h"

#include <ostream>

#include <gtest/gtest.h>

#include "common/qt_printers.h"

using engine::PlayState;
using wavelorn::PreviewPlay;
using wavelorn::PreviewState;

namespace {

// Tests PreviewState's decisions with no player or window behind them. The parameterised cases map
// three inputs onto the PreviewPlay that Play should take: the last player state, whether a row is
// selected, and whether its file opens. The track tests map positions onto a 0–1000 thumb scale
// against the set duration, with dragging and a held button both blocking moves. The label test
// checks that position and duration are cut to whole seconds.
constexpr int64_t kSecond = 1000000;

struct PlayCase {
    PlayState last;
    bool hasItem;
    bool canOpen;
    PreviewPlay expected;

    friend void PrintTo(const PlayCase& c, std::ostream* os)
    {
        // Indexed by the enums' int values, so the names must stay in PlayState's and
        // PreviewPlay's declared order for the failure text to be right.
        static const char* const states[] = {"Play", "Pause", "Resume", "Step", "Stop", "End"};
        static const char* const plays[] = {"Nothing", "Resume", "Open", "ShowOnly"};
        *os << "after " << states[int(c.last)] << (c.hasItem ? ", an item" : ", no item")
            << (c.canOpen ? " that opens" : " that cannot open") << ": " << plays[int(c.expected)];
    }
};

class PreviewPlayDecision : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PreviewPlayDecision, FollowsTheLastStateAndTheCurrentItem)
{
    PreviewState state;
    state.setLastState(GetParam().last);
    EXPECT_EQ(state.play(GetParam().hasItem, GetParam().canOpen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewPlayDecision,
    ::testing::Values(
        // No current row: only the history line, even with a paused player.
        PlayCase{PlayState::Pause, false, true, PreviewPlay::Nothing},
        // Paused: the held item goes on, whatever is selected now and whether its file is still there.
        PlayCase{PlayState::Pause, true, false, PreviewPlay::Resume},
        PlayCase{PlayState::Stop, true, true, PreviewPlay::Open},
        PlayCase{PlayState::End, true, true, PreviewPlay::Open},
        // A resumed player is not paused: Play opens the selected item again.
        PlayCase{PlayState::Resume, true, true, PreviewPlay::Open},
        // The source file was deleted: the buttons change but nothing plays.
        PlayCase{PlayState::Stop, true, false, PreviewPlay::ShowOnly}));

TEST(PreviewTrack, PositionsMoveTheThumbOnlyWhenNobodyHoldsIt)
{
    PreviewState state;
    EXPECT_EQ(state.trackValueForPosition(kSecond, false), std::nullopt) << "no duration yet";
    state.setDuration(3 * kSecond);
    // 1 s of 3 s is 333.3, cut to 333; one millionth short of the end gives 999 rather than
    // rounding up to 1000.
    EXPECT_EQ(state.trackValueForPosition(kSecond, false), 333);
    EXPECT_EQ(state.trackValueForPosition(3 * kSecond - 1, false), 999);
    EXPECT_EQ(state.trackValueForPosition(-1, false), std::nullopt);
    EXPECT_EQ(state.trackValueForPosition(kSecond, true), std::nullopt) << "the mouse button is down";

    // While dragging, positions are refused; a seek asked for with the button still down yields
    // nothing and keeps the drag going.
    state.startDragging();
    EXPECT_EQ(state.trackValueForPosition(kSecond, false), std::nullopt);
    EXPECT_EQ(state.seekTimeForTrack(500, true), std::nullopt);
    EXPECT_TRUE(state.dragging());
    // On release, 500 of 1000 over 3 s is 1,500,000, and the drag ends, so positions move the
    // thumb again.
    EXPECT_EQ(state.seekTimeForTrack(500, false), 1500000);
    EXPECT_FALSE(state.dragging());
    EXPECT_EQ(state.trackValueForPosition(kSecond, false), 333);
}

TEST(PreviewTrack, TheLabelShowsPositionAndDurationCutToSeconds)
{
    PreviewState state;
    // 3723 s is 1 h 2 min 3 s; the extra 999,999 is dropped rather than rounded into 01:02:04,
    // just as 61.9 s below shows as 00:01:01.
    state.setDuration(3723 * kSecond + 999999);
    EXPECT_EQ(state.playTimeText(0), std::nullopt) << "the start keeps the label it has";
    EXPECT_EQ(state.playTimeText(61 * kSecond + 900000), QStringLiteral("00:01:01 / 01:02:03"));
    EXPECT_EQ(state.stoppedText(), QStringLiteral("01:02:03 / 01:02:03"));
}

} // namespace
