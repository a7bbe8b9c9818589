// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/chooser_state.h"

#include <algorithm>

namespace wavelorn {

// Every group index starts on the current profile and the timer is stopped, so nothing is pending
// and the highlighted group is the one whose formats are listed.
void ChooserState::open(int currentProfileIndex, int currentFormatIndex)
{
    m_hoveredFormat = currentFormatIndex;
    m_shownProfile = currentProfileIndex;
    m_confirmedProfile = currentProfileIndex;
    m_pendingProfile = currentProfileIndex;
    m_timerRunning = false;
}

// Only the shown and listed group and the hovered row change. The pending group and the timer are
// left as they were.
void ChooserState::relist(int group, int row)
{
    m_shownProfile = m_confirmedProfile = group;
    m_hoveredFormat = row;
}

// Outside every row the timer stops but the highlight stays on the last group entered, and
// formatsHover later puts it back. Example: shown 2, the mouse enters row 3, so shown becomes 3
// and the timer starts; it returns to row 2, so shown becomes 2 and the timer restarts.
ChooserState::Reaction ChooserState::profilesHover(int row)
{
    Reaction r;
    if (row < 0) {
        m_timerRunning = false;
        return r;
    }
    // Recorded even for the shown row, so a delay already running confirms the row the mouse is on
    // now.
    m_pendingProfile = row;
    if (row == m_shownProfile)
        return r;
    m_shownProfile = row;
    r.repaintProfiles = true;
    // Restarted on every new row, so the delay counts from the last group entered.
    m_timerRunning = true;
    return r;
}

ChooserState::Reaction ChooserState::delayElapsed()
{
    Reaction r;
    // A hover that left the groups stopped the timer, so a tick arriving afterwards does nothing.
    if (!m_timerRunning)
        return r;
    // The flag is not cleared, so each later firing lists the pending group again and drops the
    // hovered row again.
    m_confirmedProfile = m_shownProfile = m_pendingProfile;
    // The old row index would point into a different group's formats, so none is hovered until the
    // mouse or a key picks one.
    m_hoveredFormat = -1;
    r.repaintProfiles = r.repaintFormats = r.formatsReplaced = true;
    return r;
}

ChooserState::Reaction ChooserState::formatsHover(int row, int formatCount)
{
    Reaction r;
    // The mouse reached the formats before the delay ran out (or left the groups on the way): the
    // highlighted group goes back to the one whose formats are listed, so a click chooses from what
    // is on screen.
    if (m_timerRunning || m_shownProfile != m_confirmedProfile) {
        m_shownProfile = m_confirmedProfile;
        m_timerRunning = false;
        r.repaintProfiles = true;
    }
    // A row past the end, or any row of an empty group, counts as no row. Example: row 4 with 3
    // formats gives -1.
    const int hovered = formatCount > 0 && row < formatCount ? row : -1;
    if (hovered != m_hoveredFormat) {
        m_hoveredFormat = hovered;
        r.repaintFormats = true;
    }
    return r;
}

// A key always cancels a pending hover change. The highlight returns to the listed group before
// the row moves.
ChooserState::Reaction ChooserState::moveHovered(int delta, int formatCount)
{
    Reaction r;
    m_timerRunning = false;
    if (m_shownProfile != m_confirmedProfile) {
        m_shownProfile = m_confirmedProfile;
        r.repaintProfiles = true;
    }
    if (formatCount <= 0)
        return r;
    // With nothing hovered, Down starts above the first row and Up below the last. Example: 5
    // formats, Up gives from 5 and to 4; Down gives from -1 and to 0.
    const int from = m_hoveredFormat < 0 ? (delta > 0 ? -1 : formatCount) : m_hoveredFormat;
    // Clamped, so at either end a further key press changes nothing and asks for no repaint.
    const int to = std::clamp(from + delta, 0, formatCount - 1);
    if (to != m_hoveredFormat) {
        m_hoveredFormat = to;
        r.repaintFormats = true;
    }
    return r;
}

ChooserState::Reaction ChooserState::moveGroup(int delta, int groupCount, int firstRowCount)
{
    Reaction r;
    m_timerRunning = false;
    if (groupCount <= 0)
        return r;
    // Example: listed group 0 and Left (delta -1) clamps to 0. The step is only a no-op if the
    // highlight is on group 0 as well. Otherwise group 0 is listed again and the highlight returns
    // to it.
    const int to = std::clamp(m_confirmedProfile + delta, 0, groupCount - 1);
    if (to == m_confirmedProfile && to == m_shownProfile)
        return r;
    m_confirmedProfile = m_shownProfile = m_pendingProfile = to;
    // `firstRowCount` is the row count of the group being listed, so an empty group leaves no row
    // hovered.
    m_hoveredFormat = firstRowCount > 0 ? 0 : -1;
    r.repaintProfiles = r.repaintFormats = r.formatsReplaced = true;
    return r;
}

bool ChooserState::canChoose(int formatCount) const
{
    // The highlight must agree with the list, so a click while another group is highlighted
    // chooses nothing.
    return m_shownProfile >= 0 && m_shownProfile == m_confirmedProfile && m_hoveredFormat >= 0 &&
           m_hoveredFormat < formatCount;
}

int ChooserState::rowAt(int y, int rowHeight, int scrollOffset, int rowCount)
{
    if (rowHeight <= 0 || y < 0)
        return -1;
    // Example: y 30, rowHeight 20, scrollOffset 15 gives (30+15)/20 = 2. With only 2 rows that is
    // past the end, so the result is -1.
    const int row = (y + scrollOffset) / rowHeight;
    return row < rowCount ? row : -1;
}

QRect ChooserState::hoverHighlight(const QRect& cell, bool scrollBarVisible)
{
    const int right = scrollBarVisible ? 20 : 5;
    return cell.adjusted(5, 0, -right, 0);
}

QRect ChooserState::groupHighlight(const QRect& cell)
{
    return cell.adjusted(2, 0, -2, 0);
}

ChooserState::ButtonSquares ChooserState::buttonSquares(const QRect& cell, int size)
{
    // The cell's right edge as the drawing counts it: one past its last pixel.
    const int right = cell.left() + cell.width();
    ButtonSquares s;
    // Example: cell left 0, width 200, size 16. The remove square spans x 174 to 189 and starts 5
    // pixels below the cell's top.
    s.remove = QRect(right - size - 10, cell.top() + 5, size, size);
    // Placed left of the remove square with a 7-pixel gap. In the example it spans x 151 to 166,
    // leaving 167 to 173 empty.
    s.rename = QRect(right - size - 10 - 7 - size, cell.top() + 5, size, size);
    return s;
}

bool ChooserState::strictlyInside(const QRect& square, const QPoint& point)
{
    // Both edges are excluded. For a square at left 174 with width 16, x counts only from 175 to
    // 189.
    return point.x() > square.left() && point.x() < square.left() + square.width() &&
           point.y() > square.top() && point.y() < square.top() + square.height();
}

} // namespace wavelorn
