// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/region_selection.h"

#include <algorithm>
#include <cstdlib>

namespace wavelorn {

void RegionSelection::begin()
{
    // Only the flags and lines are reset; the points and PRegion keep their old values until the
    // next press.
    RegionOK = false;
    SelectRegion1 = false;
    Shape1 = Shape2 = Shape3 = Shape4 = GuideLine{};
}

void RegionSelection::press(Button button, int x, int y)
{
    // Any button but the left one is ignored entirely.
    if (button != Button::Left)
        return;
    // A new drag starts from nothing: the start lines go through the press point and the
    // current-point lines are hidden.
    X1 = Y1 = X2 = Y2 = 0;
    PRegion = RegionRect{};
    SelectRegion1 = true;
    RegionOK = false;
    Shape1 = {true, x};
    Shape2 = {true, y};
    Shape3.visible = false;
    Shape4.visible = false;
    X1 = x;
    Y1 = y;
}

void RegionSelection::move(int x, int y)
{
    // While dragging, the current lines and X2,Y2 follow the pointer; with no drag and no kept
    // rectangle, the start lines follow it as a crosshair.
    if (SelectRegion1) {
        Shape1.visible = Shape2.visible = true;
        Shape3 = {true, x};
        Shape4 = {true, y};
        X2 = x;
        Y2 = y;
        RegionOK = true;
    } else if (!RegionOK) {
        Shape1 = {true, x};
        Shape2 = {true, y};
        Shape3.visible = false;
        Shape4.visible = false;
    }
    computeRegion();
}

RegionSelection::Outcome RegionSelection::release(int, int)
{
    // The release point is ignored; the rectangle comes from the last move.
    computeRegion();
    SelectRegion1 = false;
    // A click, or a drag back onto one of its own lines, is no rectangle.
    if (Shape1.position == Shape3.position || Shape2.position == Shape4.position ||
        (!Shape3.visible && !Shape4.visible)) {
        RegionOK = false;
        return Outcome::KeepOpen;
    }
    RegionOK = true;
    // Accepted only when both sides are non-zero; otherwise the window stays open for another
    // drag.
    return PRegion.width != 0 && PRegion.height != 0 ? Outcome::Accept : Outcome::KeepOpen;
}

QString RegionSelection::hint(int x, int y, const QString& areaLabel, const QString& instruction) const
{
    QString text = QStringLiteral("X: ") + QString::number(x) + QStringLiteral(" Y: ") + QString::number(y);
    if (PRegion.width != 0 && PRegion.height != 0)
        text += QLatin1Char('\n') + areaLabel + QStringLiteral(" : ") + QString::number(PRegion.width) +
                QStringLiteral(" x ") + QString::number(PRegion.height);
    // A rule of 40 dashes separates the read-out from the instruction.
    text += QLatin1Char('\n') + QString(40, QLatin1Char('-')) + QLatin1Char('\n') + instruction;
    return text;
}

void RegionSelection::computeRegion()
{
    // Normalised whichever way the drag went: from 300,200 to 100,50 gives left 100, top 50, width
    // 200, height 150.
    PRegion.left = std::min(X1, X2);
    PRegion.width = std::abs(X2 - X1);
    PRegion.top = std::min(Y1, Y2);
    PRegion.height = std::abs(Y2 - Y1);
}

} // namespace wavelorn
