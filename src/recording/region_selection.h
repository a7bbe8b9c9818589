// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The drag that picks a part of the screen: the start and current points, the four guide lines,
// the resulting rectangle and the hint text. The region window shows what this holds.

#include <QString>

namespace wavelorn {

struct GuideLine {
    bool visible = false;
    int position = 0; // x for a vertical line, y for a horizontal one
};

// Left, top, width and height (not right and bottom).
struct RegionRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const RegionRect&) const = default;
};

class RegionSelection {
public:
    enum class Button { Left, Other };
    enum class Outcome { KeepOpen, Accept };

    // The window is shown: no rectangle, no lines.
    void begin();
    void press(Button button, int x, int y);
    void move(int x, int y);
    Outcome release(int x, int y);

    // The read-out shown at the pointer: its position, the area once it has both sides, a rule and
    // the instruction, one per line.
    QString hint(int x, int y, const QString& areaLabel, const QString& instruction) const;

    bool SelectRegion1 = false;
    bool RegionOK = false;
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    RegionRect PRegion;
    // Vertical and horizontal through the start point, then through the current point.
    GuideLine Shape1, Shape2, Shape3, Shape4;

private:
    void computeRegion();
};

} // namespace wavelorn
