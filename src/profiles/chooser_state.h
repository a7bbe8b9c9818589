// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the profile chooser remembers between mouse moves, and the arithmetic of its two lists,
// without any widget: which group is shown and which one the format list holds, the hovered format
// row, whether the hover delay is running, and where rows, highlights and the rename and remove
// buttons of a custom format sit. The window mirrors timerRunning() into its timer and calls
// delayElapsed() when that fires.

#include <QPoint>
#include <QRect>

namespace wavelorn {

class ChooserState {
public:
    // The interval of the hover delay: a group the mouse rests on for this long is shown.
    static constexpr int kDelayMs = 500;

    // The group whose row is highlighted in the left list.
    int shownProfileIndex() const { return m_shownProfile; }
    // The format row under the mouse, -1 for none.
    int hoveredFormatIndex() const { return m_hoveredFormat; }
    // The group row the mouse entered last.
    int pendingProfileIndex() const { return m_pendingProfile; }
    // The group whose formats the right-hand list holds.
    int confirmedProfileIndex() const { return m_confirmedProfile; }

    // What a step asks the window to do.
    struct Reaction {
        bool repaintProfiles = false;
        bool repaintFormats = false;
        // The right-hand list now holds another group: new row count, scroll to the top.
        bool formatsReplaced = false;
    };

    // The window opens on the current format.
    void open(int currentProfileIndex, int currentFormatIndex);
    // The mouse is over the group list on row `row` (-1 when outside every row).
    Reaction profilesHover(int row);
    // The delay timer fired: the pending group is confirmed. The timer keeps running.
    Reaction delayElapsed();
    // The mouse is over the format list on row `row` (-1 when outside every row) of a group that
    // holds `formatCount` formats.
    Reaction formatsHover(int row, int formatCount);
    // Keys: Up and Down move the hovered row within the listed group (`formatCount` rows); Left and
    // Right list the group before or after at once (`groupCount` groups), with its first row hovered.
    Reaction moveHovered(int delta, int formatCount);
    Reaction moveGroup(int delta, int groupCount, int firstRowCount);
    // The window was hidden.
    void hidden() { m_timerRunning = false; }
    // After a removal in the listed group: `group` is shown and listed with row `row` hovered (-1 for
    // none); the group the mouse entered last stays pending.
    void relist(int group, int row);
    void hoverRow(int row) { m_hoveredFormat = row; }

    bool timerRunning() const { return m_timerRunning; }
    // A click may choose only a format row of the group the list holds.
    bool canChoose(int formatCount) const;

    // The row under `y` (viewport coordinates) of a list scrolled by `scrollOffset` pixels, or -1.
    static int rowAt(int y, int rowHeight, int scrollOffset, int rowCount);
    // The part of a format row filled for the hovered row: 5 pixels inside the left edge, and 20
    // inside the right edge when the scroll bar is shown, else 5.
    static QRect hoverHighlight(const QRect& cell, bool scrollBarVisible);
    // The part of a group row filled for the shown group: 2 pixels inside on both sides.
    static QRect groupHighlight(const QRect& cell);

    // The squares of a hovered custom format's buttons, `size` being the pictures' width.
    struct ButtonSquares {
        QRect rename;
        QRect remove;
    };
    static ButtonSquares buttonSquares(const QRect& cell, int size);
    // Strictly inside: a point on the square's edge does not count.
    static bool strictlyInside(const QRect& square, const QPoint& point);

private:
    int m_shownProfile = -1;
    int m_hoveredFormat = -1;
    int m_pendingProfile = -1;
    int m_confirmedProfile = -1;
    bool m_timerRunning = false;
};

} // namespace wavelorn
