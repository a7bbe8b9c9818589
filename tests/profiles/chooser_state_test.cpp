// SPDX-License-Identifier: GPL-3.0-or-later
// The chooser's hover delay and list arithmetic, without a window.

#include "profiles/chooser_state.h"

#include <gtest/gtest.h>

using wavelorn::ChooserState;

namespace {

ChooserState openedOn(int profile, int format)
{
    ChooserState s;
    s.open(profile, format);
    return s;
}

} // namespace

TEST(ChooserState, OpensOnTheCurrentFormatWithTheTimerOff)
{
    const ChooserState s = openedOn(3, 2);
    EXPECT_EQ(s.shownProfileIndex(), 3);
    EXPECT_EQ(s.confirmedProfileIndex(), 3);
    EXPECT_EQ(s.hoveredFormatIndex(), 2);
    EXPECT_FALSE(s.timerRunning());
}

TEST(ChooserState, RestingOnAGroupConfirmsItWhenTheDelayRunsOut)
{
    ChooserState s = openedOn(0, 1);
    const ChooserState::Reaction entered = s.profilesHover(2);
    EXPECT_TRUE(entered.repaintProfiles);
    EXPECT_FALSE(entered.formatsReplaced);
    EXPECT_TRUE(s.timerRunning());
    EXPECT_EQ(s.shownProfileIndex(), 2);
    // The list still holds the first group until the delay runs out.
    EXPECT_EQ(s.confirmedProfileIndex(), 0);

    // The same row again changes nothing and does not restart the delay.
    const ChooserState::Reaction again = s.profilesHover(2);
    EXPECT_FALSE(again.repaintProfiles);

    const ChooserState::Reaction fired = s.delayElapsed();
    EXPECT_TRUE(fired.formatsReplaced);
    EXPECT_EQ(s.confirmedProfileIndex(), 2);
    EXPECT_EQ(s.shownProfileIndex(), 2);
    EXPECT_EQ(s.hoveredFormatIndex(), -1);
    // The timer keeps running until the mouse leaves the groups or reaches the formats.
    EXPECT_TRUE(s.timerRunning());
}

TEST(ChooserState, CrossingGroupsQuicklyKeepsTheConfirmedFormats)
{
    ChooserState s = openedOn(1, 0);
    s.profilesHover(2);
    s.profilesHover(3);
    EXPECT_EQ(s.pendingProfileIndex(), 3);
    const ChooserState::Reaction reached = s.formatsHover(4, 6);
    EXPECT_TRUE(reached.repaintProfiles);
    EXPECT_FALSE(s.timerRunning());
    EXPECT_EQ(s.shownProfileIndex(), 1);
    EXPECT_EQ(s.confirmedProfileIndex(), 1);
    EXPECT_EQ(s.hoveredFormatIndex(), 4);
    // A late tick of a timer already stopped does nothing.
    EXPECT_FALSE(s.delayElapsed().formatsReplaced);
    EXPECT_EQ(s.confirmedProfileIndex(), 1);
    EXPECT_TRUE(s.canChoose(6));
}

TEST(ChooserState, LeavingTheGroupsStopsTheDelayAndTheFormatsStayChoosable)
{
    ChooserState s = openedOn(0, 0);
    s.profilesHover(2);
    s.profilesHover(-1);
    EXPECT_FALSE(s.timerRunning());
    // The highlighted group goes back to the listed one as soon as the mouse is over the formats, so
    // a click cannot take a format index from one group and the group from another.
    s.formatsHover(1, 3);
    EXPECT_EQ(s.shownProfileIndex(), 0);
    EXPECT_TRUE(s.canChoose(3));
}

TEST(ChooserState, HoveredFormatFollowsTheRowsOfTheListedGroup)
{
    struct Case {
        int row;
        int formatCount;
        int hovered;
    } const cases[] = {
        {0, 3, 0}, {2, 3, 2}, {3, 3, -1}, {-1, 3, -1}, {0, 0, -1},
    };
    for (const Case& c : cases) {
        ChooserState s = openedOn(0, 1);
        s.formatsHover(c.row, c.formatCount);
        EXPECT_EQ(s.hoveredFormatIndex(), c.hovered) << "row " << c.row << " of " << c.formatCount;
        EXPECT_EQ(s.canChoose(c.formatCount), c.hovered >= 0);
    }
}

TEST(ChooserState, RowsUnderTheMouse)
{
    struct Case {
        int y, rowHeight, scroll, rows, expected;
    } const cases[] = {
        {0, 48, 0, 3, 0},    {47, 48, 0, 3, 0},  {48, 48, 0, 3, 1},  {143, 48, 0, 3, 2},
        {144, 48, 0, 3, -1}, {10, 48, 96, 3, 2}, {-1, 48, 0, 3, -1}, {5, 0, 0, 3, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooserState::rowAt(c.y, c.rowHeight, c.scroll, c.rows), c.expected) << "y " << c.y;
}

TEST(ChooserState, ButtonSquaresAndHighlights)
{
    const QRect cell(0, 96, 300, 48);
    const ChooserState::ButtonSquares squares = ChooserState::buttonSquares(cell, 12);
    EXPECT_EQ(squares.remove, QRect(300 - 12 - 10, 101, 12, 12));
    EXPECT_EQ(squares.rename, QRect(300 - 12 - 10 - 7 - 12, 101, 12, 12));

    EXPECT_TRUE(ChooserState::strictlyInside(squares.remove, squares.remove.center()));
    EXPECT_FALSE(ChooserState::strictlyInside(squares.remove, squares.remove.topLeft()));
    EXPECT_FALSE(ChooserState::strictlyInside(squares.remove, QPoint(squares.remove.left() + 12, 105)));
    EXPECT_TRUE(ChooserState::strictlyInside(squares.remove, QPoint(squares.remove.left() + 11, 105)));

    EXPECT_EQ(ChooserState::hoverHighlight(cell, false), QRect(5, 96, 290, 48));
    EXPECT_EQ(ChooserState::hoverHighlight(cell, true), QRect(5, 96, 275, 48));
    EXPECT_EQ(ChooserState::groupHighlight(QRect(0, 0, 146, 28)), QRect(2, 0, 142, 28));
}

TEST(ChooserState, KeysMoveTheHoveredRowAndSwitchGroupsAtOnce)
{
    ChooserState s = openedOn(1, 2);
    s.moveHovered(1, 4);
    EXPECT_EQ(s.hoveredFormatIndex(), 3);
    s.moveHovered(1, 4);
    EXPECT_EQ(s.hoveredFormatIndex(), 3);
    s.moveHovered(-10, 4);
    EXPECT_EQ(s.hoveredFormatIndex(), 0);

    // A group entered with the mouse but not yet confirmed gives way to the listed one.
    s.profilesHover(3);
    s.moveHovered(1, 4);
    EXPECT_FALSE(s.timerRunning());
    EXPECT_EQ(s.shownProfileIndex(), 1);
    EXPECT_TRUE(s.canChoose(4));

    const ChooserState::Reaction right = s.moveGroup(1, 3, 5);
    EXPECT_TRUE(right.formatsReplaced);
    EXPECT_EQ(s.confirmedProfileIndex(), 2);
    EXPECT_EQ(s.shownProfileIndex(), 2);
    EXPECT_EQ(s.hoveredFormatIndex(), 0);
    EXPECT_FALSE(s.moveGroup(1, 3, 5).formatsReplaced);
    // An empty group lists nothing to choose.
    s.moveGroup(-2, 3, 0);
    EXPECT_EQ(s.confirmedProfileIndex(), 0);
    EXPECT_FALSE(s.canChoose(0));
}
