// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/crop_state.h"

#include <algorithm>
#include <cmath>

namespace wavelorn {

namespace {

// Rounding to the nearest whole pixel, halves to even (the default rounding mode).
int roundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// True for every handle except the top and bottom middle ones, which can only move up and down.
bool movesX(CropHandle h)
{
    return h != CropHandle::TopMiddle && h != CropHandle::BottomMiddle;
}

// True for every handle except the left and right middle ones, which can only move sideways.
bool movesY(CropHandle h)
{
    return h != CropHandle::LeftMiddle && h != CropHandle::RightMiddle;
}

} // namespace

// Only the panel size is set here, so hasFrame is false: placing, reading back, dragging and the
// output layout all refuse until setFrame gives a frame.
CropState::CropState(int panelWidth, int panelHeight) : m_panelWidth(panelWidth), m_panelHeight(panelHeight)
{
}

// Rows as shown: the display height for pictures with non-square pixels, otherwise the frame's own
// height.
int CropState::effectiveHeight() const
{
    return m_displayHeight > 0 ? m_displayHeight : m_frameHeight;
}

// Fits the picture, frameWidth wide and effectiveHeight high, into the panel at its own
// proportions, centred with equal margins either at the sides or above and below. A drag in
// progress is dropped because handle positions belong to the old scale. Non-positive values count
// as 0; without a frame only the picture rectangle is emptied, and the scale and margins keep
// their earlier values.
void CropState::setFrame(int frameWidth, int frameHeight, int displayHeight, double displayAspect)
{
    m_dragging.reset();
    m_frameWidth = frameWidth > 0 ? frameWidth : 0;
    m_frameHeight = frameHeight > 0 ? frameHeight : 0;
    m_displayHeight = displayHeight > 0 ? displayHeight : 0;
    m_displayAspect = displayAspect > 0.0 ? displayAspect : 0.0;
    if (!hasFrame()) {
        m_videoRect = {};
        return;
    }
    const double pw = m_panelWidth;
    const double ph = m_panelHeight;
    const double eh = effectiveHeight();
    // Panel wider than the picture: full height, margins left and right. For 720 x 480 shown 540
    // high in 319 x 222: 720 * 222 / 540 = 296 < 319, so scale 0.4111, marginX 11.5, and videoRect
    // becomes 12, 0, 308, 222 (11.5 and 307.5 round to even). A 1920 x 1080 file takes the other
    // branch: scale 319 / 1920, marginY about 21.28, rows 21 to 201.
    if (pw > m_frameWidth * ph / eh) {
        m_scale = ph / eh;
        m_marginX = (pw - m_frameWidth * m_scale) / 2.0;
        m_marginY = 0.0;
    } else {
        m_scale = pw / m_frameWidth;
        m_marginX = 0.0;
        m_marginY = (ph - eh * m_scale) / 2.0;
    }
    m_videoRect = {roundEven(m_marginX), roundEven(m_marginY), roundEven(m_marginX + m_frameWidth * m_scale),
                   roundEven(m_marginY + eh * m_scale)};
}

// Turns the item's margins into a rectangle: margins left 10, top 20, right 30, bottom 40 on a 720
// x 480 frame give 10, 20, 680, 420.
CropEdits CropState::editsFromItem(const MediaEdits& item) const
{
    if (item.CropLeft == 0 && item.CropTop == 0 && item.CropRight == 0 && item.CropBottom == 0)
        return {0, 0, m_frameWidth, m_frameHeight};
    return {item.CropLeft, item.CropTop, m_frameWidth - item.CropRight - item.CropLeft,
            m_frameHeight - item.CropBottom - item.CropTop};
}

// The inverse of editsFromItem: the right and bottom margins are what the frame has beyond the
// rectangle, so 10, 20, 680, 420 on 720 x 480 stores 10, 20, 30, 40. The frame must already be set
// by setFrame.
void CropState::applyToItem(const CropEdits& edits, int aspectIndex, MediaEdits& item) const
{
    item.CropLeft = edits.left;
    item.CropTop = edits.top;
    item.CropRight = m_frameWidth - edits.width - edits.left;
    item.CropBottom = m_frameHeight - edits.height - edits.top;
    item.AspectRatio = aspectIndex;
}

// Maps source pixels to panel pixels as setFrame placed the picture: columns by the scale plus
// marginX, rows first stretched to display rows by v, then scaled plus marginY. kHandleCentre is
// subtracted so each handle's marked point, not its top left, sits on the edge. Only the corners
// are set here; alignRest puts the middle handles between them.
void CropState::placeFromEdits(const CropEdits& edits)
{
    if (!hasFrame())
        return;
    // Display rows per source row, e.g. 540 / 480 = 1.125; exactly 1 for ordinary files.
    const double v = static_cast<double>(effectiveHeight()) / m_frameHeight;
    const int left = roundEven(edits.left * m_scale + m_marginX) - kHandleCentre;
    const int top = roundEven(edits.top * v * m_scale + m_marginY) - kHandleCentre;
    const int right = roundEven((edits.left + edits.width) * m_scale + m_marginX) - kHandleCentre;
    const int bottom = roundEven((edits.top + edits.height) * v * m_scale + m_marginY) - kHandleCentre;
    at(CropHandle::LeftTop) = {left, top};
    at(CropHandle::RightTop) = {right, top};
    at(CropHandle::RightBottom) = {right, bottom};
    at(CropHandle::LeftBottom) = {left, bottom};
    alignRest();
}

// The inverse of placeFromEdits, read from the marked points of the left top and right bottom
// corners only.
std::optional<CropEdits> CropState::selectionToEdits() const
{
    if (!hasFrame())
        return std::nullopt;
    const double v = static_cast<double>(effectiveHeight()) / m_frameHeight;
    const QPoint c = at(CropHandle::LeftTop) + QPoint(kHandleCentre, kHandleCentre);
    const QPoint d = at(CropHandle::RightBottom) + QPoint(kHandleCentre, kHandleCentre);
    int left = roundEven((c.x() - m_marginX) / m_scale);
    int right = roundEven((d.x() - m_marginX) / m_scale);
    int top = roundEven((c.y() - m_marginY) / m_scale);
    int bottom = roundEven((d.y() - m_marginY) / m_scale);
    // A handle on the picture's edge (where a pull off the picture leaves it) stands for the frame's
    // edge. The drawn edge is rounded to whole panel pixels, so reading it back through the scale
    // would crop a pixel the user never asked to lose, or reach one beyond the frame.
    const bool onLeft = c.x() <= m_videoRect.left;
    const bool onRight = d.x() >= m_videoRect.right;
    const bool onTop = c.y() <= m_videoRect.top;
    const bool onBottom = d.y() >= m_videoRect.bottom;
    if (m_displayHeight > 0) {
        // The rows were measured in display rows: back to the picture's own.
        const int displayTop = top;
        // Top is converted on its own and bottom as top plus the converted height, so the height
        // is rounded once rather than being the difference of two rounded edges.
        top = roundEven(displayTop / v);
        bottom = top + roundEven((bottom - displayTop) / v);
    }
    if (onLeft)
        left = 0;
    if (onRight)
        right = m_frameWidth;
    if (onTop)
        top = 0;
    if (onBottom)
        bottom = m_frameHeight;
    // Never a crop beyond the frame, which Apply would store as a negative margin.
    const int l = std::clamp(left, 0, m_frameWidth);
    const int t = std::clamp(top, 0, m_frameHeight);
    // Holding right at or after left and bottom at or below top keeps width and height from going
    // negative.
    const int r = std::clamp(right, l, m_frameWidth);
    const int b = std::clamp(bottom, t, m_frameHeight);
    return CropEdits{l, t, r - l, b - t};
}

// The handle's top left in panel pixels; its marked point is kHandleCentre further right and down.
QPoint CropState::handlePosition(CropHandle handle) const
{
    return at(handle);
}

// The 8 x 9 area the handle covers at its current position.
QRect CropState::handleRect(CropHandle handle) const
{
    return QRect(at(handle), QSize(kHandleWidth, kHandleHeight));
}

// Each edge starts at a corner's marked point and runs to the next corner, 1 pixel thick. The
// bottom edge takes its length from the top corners, which the drags keep in the same columns as
// the bottom ones. An edge value outside the enum gives an empty rectangle.
QRect CropState::edgeLine(CropEdge edge) const
{
    const QPoint offset(kHandleCentre, kHandleCentre);
    const QPoint lt = at(CropHandle::LeftTop);
    const QPoint rt = at(CropHandle::RightTop);
    const QPoint lb = at(CropHandle::LeftBottom);
    const QPoint rb = at(CropHandle::RightBottom);
    switch (edge) {
    case CropEdge::Left:
        return QRect(lt + offset, QSize(1, lb.y() - lt.y()));
    case CropEdge::Right:
        return QRect(rt + offset, QSize(1, rb.y() - rt.y()));
    case CropEdge::Top:
        return QRect(lt + offset, QSize(rt.x() - lt.x(), 1));
    case CropEdge::Bottom:
        return QRect(lb + offset, QSize(rt.x() - lt.x(), 1));
    }
    return {};
}

// Starts a drag unless the source player is stopped or there is no picture; pos is kept as the
// grab point that later moves are measured from. Returns whether the drag began.
bool CropState::pressHandle(CropHandle handle, QPoint pos, bool sourceStopped)
{
    if (sourceStopped || !hasFrame())
        return false;
    m_dragging = handle;
    m_grab = pos;
    return true;
}

// Ends the drag; moves return false until the next successful press.
void CropState::releaseHandle()
{
    m_dragging.reset();
}

// Moves the dragged handle by how far the mouse is from its grab point, both in the handle's own
// coordinates: grabbed at 3, 4 and now at 7, 4, the handle goes 4 pixels right. Without a drag
// nothing changes and false is returned.
bool CropState::moveHandle(QPoint pos)
{
    if (!m_dragging)
        return false;
    const CropHandle h = *m_dragging;
    QPoint p = at(h) + pos - m_grab;
    // Middle handles keep the coordinate they cannot move along.
    if (!movesX(h))
        p.setX(at(h).x());
    if (!movesY(h))
        p.setY(at(h).y());

    // Each handle stays strictly on its own side of the handle opposite it.
    const QPoint lt = at(CropHandle::LeftTop);
    const QPoint rt = at(CropHandle::RightTop);
    const QPoint lb = at(CropHandle::LeftBottom);
    const QPoint rb = at(CropHandle::RightBottom);
    bool xOk = true;
    bool yOk = true;
    // Corners are tested against the diagonally opposite corner, middle handles only along their
    // own axis against the middle handle facing them, all at their positions before this move. A
    // move that fails leaves every handle where it was, and the drag goes on.
    switch (h) {
    case CropHandle::LeftTop:
        xOk = p.x() < rb.x();
        yOk = p.y() < rb.y();
        break;
    case CropHandle::RightBottom:
        xOk = p.x() > lt.x();
        yOk = p.y() > lt.y();
        break;
    case CropHandle::LeftBottom:
        xOk = p.x() < rt.x();
        yOk = p.y() > rt.y();
        break;
    case CropHandle::RightTop:
        xOk = p.x() > lb.x();
        yOk = p.y() < lb.y();
        break;
    case CropHandle::TopMiddle:
        yOk = p.y() < at(CropHandle::BottomMiddle).y();
        break;
    case CropHandle::BottomMiddle:
        yOk = p.y() > at(CropHandle::TopMiddle).y();
        break;
    case CropHandle::LeftMiddle:
        xOk = p.x() < at(CropHandle::RightMiddle).x();
        break;
    case CropHandle::RightMiddle:
        xOk = p.x() > at(CropHandle::LeftMiddle).x();
        break;
    }
    // A corner moves only when both of its coordinates are accepted.
    if (!xOk || !yOk)
        return false;

    // Back onto the picture: the marked point may lie on its edge, not beyond it.
    if (movesX(h)) {
        // The marked point, p plus kHandleCentre, is held between the picture rectangle's edges:
        // with the left edge at 12 the handle's left never goes below 8.
        if (p.x() + kHandleCentre < m_videoRect.left)
            p.setX(m_videoRect.left - kHandleCentre);
        if (p.x() + kHandleCentre > m_videoRect.right)
            p.setX(m_videoRect.right - kHandleCentre);
    }
    if (movesY(h)) {
        if (p.y() + kHandleCentre < m_videoRect.top)
            p.setY(m_videoRect.top - kHandleCentre);
        if (p.y() + kHandleCentre > m_videoRect.bottom)
            p.setY(m_videoRect.bottom - kHandleCentre);
    }

    // The minimum size, measured against the handle across each moved edge.
    auto atMostBefore = [](int value, int other) {
        return value > other - kMinimumGap ? other - kMinimumGap : value;
    };
    auto atLeastAfter = [](int value, int other) {
        return value < other + kMinimumGap ? other + kMinimumGap : value;
    };
    // A corner keeps the minimum gap to the neighbouring corners on its two edges, then drags
    // those neighbours along so the selection stays a rectangle: moving the left top corner shifts
    // the left bottom corner's column and the right top corner's row. A middle handle moves both
    // corners of its edge.
    switch (h) {
    case CropHandle::LeftTop:
        p.setX(atMostBefore(p.x(), rt.x()));
        p.setY(atMostBefore(p.y(), lb.y()));
        at(CropHandle::LeftBottom).setX(p.x());
        at(CropHandle::RightTop).setY(p.y());
        break;
    case CropHandle::RightBottom:
        p.setX(atLeastAfter(p.x(), lt.x()));
        p.setY(atLeastAfter(p.y(), lt.y()));
        at(CropHandle::RightTop).setX(p.x());
        at(CropHandle::LeftBottom).setY(p.y());
        break;
    case CropHandle::LeftBottom:
        p.setX(atMostBefore(p.x(), rb.x()));
        p.setY(atLeastAfter(p.y(), lt.y()));
        at(CropHandle::LeftTop).setX(p.x());
        at(CropHandle::RightBottom).setY(p.y());
        break;
    case CropHandle::RightTop:
        p.setX(atLeastAfter(p.x(), lt.x()));
        p.setY(atMostBefore(p.y(), rb.y()));
        at(CropHandle::RightBottom).setX(p.x());
        at(CropHandle::LeftTop).setY(p.y());
        break;
    case CropHandle::TopMiddle:
        p.setY(atMostBefore(p.y(), at(CropHandle::BottomMiddle).y()));
        at(CropHandle::LeftTop).setY(p.y());
        at(CropHandle::RightTop).setY(p.y());
        break;
    case CropHandle::BottomMiddle:
        p.setY(atLeastAfter(p.y(), at(CropHandle::TopMiddle).y()));
        at(CropHandle::LeftBottom).setY(p.y());
        at(CropHandle::RightBottom).setY(p.y());
        break;
    case CropHandle::LeftMiddle:
        p.setX(atMostBefore(p.x(), at(CropHandle::RightMiddle).x()));
        at(CropHandle::LeftTop).setX(p.x());
        at(CropHandle::LeftBottom).setX(p.x());
        break;
    case CropHandle::RightMiddle:
        p.setX(atLeastAfter(p.x(), at(CropHandle::LeftMiddle).x()));
        at(CropHandle::RightTop).setX(p.x());
        at(CropHandle::RightBottom).setX(p.x());
        break;
    }
    // Whether the dragged handle itself moved; the corners it drags take their coordinates from p,
    // so they change only with it.
    const bool changed = p != at(h);
    at(h) = p;
    alignRest();
    return changed;
}

// Puts each middle handle halfway along its edge, using only the corners, so it must follow every
// change to them. Integer division truncates: corners at rows 20 and 101 put the left middle
// handle at row 60.
void CropState::alignRest()
{
    const QPoint lt = at(CropHandle::LeftTop);
    const QPoint rt = at(CropHandle::RightTop);
    const QPoint lb = at(CropHandle::LeftBottom);
    const QPoint rb = at(CropHandle::RightBottom);
    at(CropHandle::LeftMiddle) = {lt.x(), (lt.y() + lb.y()) / 2};
    at(CropHandle::TopMiddle) = {(lt.x() + rt.x()) / 2, lt.y()};
    at(CropHandle::BottomMiddle) = {(lb.x() + rb.x()) / 2, lb.y()};
    at(CropHandle::RightMiddle) = {rt.x(), (rt.y() + rb.y()) / 2};
}

// Index 1 gives -1, which outputLayout reads as filling the output area. Index 0 and any unlisted
// index give the display aspect, which is 0 for ordinary files and makes outputLayout keep the
// picture's own proportions.
double CropState::outputAspect(int aspectIndex) const
{
    switch (aspectIndex) {
    case 1:
        return -1.0; // fill the output area
    case 2:
        return 4.0 / 3.0;
    case 3:
        return 16.0 / 9.0;
    default:
        return m_displayAspect;
    }
}

// Follows the output player: the whole picture is fitted into the panel stretched to the chosen
// aspect, k being that aspect over the picture's own (1 when the aspect is 0). The crop region is
// placed in it, then a frame of the region's proportions is centred in the panel and the picture
// enlarged so the region fills that frame.
std::optional<OutputLayout> CropState::outputLayout(const CropEdits& edits, int aspectIndex,
                                                    bool flipVertical) const
{
    if (!hasFrame() || edits.width <= 0 || edits.height <= 0)
        return std::nullopt;
    const double pw = m_panelWidth;
    const double ph = m_panelHeight;
    const double fw = m_frameWidth;
    const double eh = effectiveHeight();
    const double v = eh / m_frameHeight;
    const double a2 = outputAspect(aspectIndex);
    const double p = fw / eh;
    double k = a2 != 0.0 ? a2 / p : 1.0;

    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double pictureLeft = 0;
    double pictureTop = 0;
    double pictureWidth = pw;
    double pictureHeight = 0;
    // For full screen k starts negative, so this branch is always taken. Otherwise a stretched
    // picture narrower than the panel fills the height and is centred across; else it fills the
    // width, is centred down, and its rows are divided by k instead of its columns multiplied.
    if (pw > fw * (ph / eh) * k) {
        const double s = ph / eh;
        double shownWidth = fw;
        if (a2 == -1.0) {
            const double q = pw / ph;
            shownWidth = roundEven(eh * q);
            k = q / p;
        } else if (a2 > 1.0) {
            shownWidth = roundEven(eh * a2);
            k = a2 / p;
        }
        const double m = pw - shownWidth * s;
        x = edits.left * s * k + m / 2.0;
        y = edits.top * v * s;
        w = edits.width * s * k;
        h = edits.height * v * s;
        // The whole picture is where the whole frame's region would be.
        pictureLeft = m / 2.0;
        pictureWidth = fw * s * k;
        pictureHeight = eh * s;
    } else {
        // For 720 x 480 at 16:9: k = 1.7778 / 1.5 = 1.185 and 720 * 0.4625 * k is about 395 > 319,
        // so this branch: s = 319 / 720, shownHeight 405, picture top about 21.28 and height about
        // 179.44.
        const double s = pw / fw;
        double shownHeight = eh;
        if (a2 == -1.0) {
            const double q = pw / ph;
            shownHeight = roundEven(fw / q);
            k = q / p;
        } else if (a2 > 1.0) {
            shownHeight = roundEven(fw / a2);
            k = a2 / p;
        }
        const double m = ph - shownHeight * s;
        x = edits.left * s;
        y = edits.top * v * s / k + m / 2.0;
        w = edits.width * s;
        h = edits.height * v * s / k;
        pictureTop = m / 2.0;
        pictureHeight = eh * s / k;
    }
    // The output player turns the whole picture upside down, while the conversion crops first and flips
    // the cropped part: the same rows are shown when the region is mirrored in the flipped picture.
    if (flipVertical)
        y = 2.0 * pictureTop + pictureHeight - y - h;

    // With the flip, a region at y 30 and 50 high in a picture at top 21.28 and 179.44 high lies
    // at 42.56 + 179.44 - 30 - 50 = 142.
    OutputLayout layout;
    layout.region = QRectF(x, y, w, h);
    layout.shown = QRectF(pictureLeft, pictureTop, pictureWidth, pictureHeight);
    double zoomWidth = 0;
    double zoomHeight = 0;
    // The frame takes the region's proportions at the largest size the panel allows: for a region
    // 100 x 50 the panel, 319 / 222 = 1.44, is narrower, so the frame is full width and
    // round(159.5) = 160 high at row 31, and zoom is 3.19.
    if (pw / ph >= w / h) {
        const int frameWidth = roundEven(ph * w / h);
        layout.frame = QRect(roundEven(pw / 2.0 - frameWidth / 2.0), 0, frameWidth, m_panelHeight);
        zoomHeight = ph;
        zoomWidth = ph * w / h;
    } else {
        const int frameHeight = roundEven(pw * h / w);
        layout.frame = QRect(0, roundEven(ph / 2.0 - frameHeight / 2.0), m_panelWidth, frameHeight);
        zoomWidth = pw;
        zoomHeight = pw * h / w;
    }
    layout.zoom = zoomWidth / w;
    // The whole area, enlarged by the zoom, is shifted so the region's top left lands on the
    // frame's origin; the frame then clips all but the region.
    layout.picture = QRect(-roundEven(zoomWidth * x / w), -roundEven(zoomHeight * y / h),
                           roundEven(pw * zoomWidth / w), roundEven(ph * zoomHeight / h));
    return layout;
}

// The crop is first cut to the frame, so only the part of it that exists counts, and the overlay
// is measured from that kept part's top left; a position left of or above it comes out negative.
OverlayLanding landOverlay(QSize frame, const CropEdits& crop, bool flipVertical, QPoint at, QSize size)
{
    OverlayLanding landing;
    const QRect kept = QRect(crop.left, crop.top, crop.width, crop.height) & QRect(QPoint(0, 0), frame);
    landing.picture = kept.size();
    const QSize drawn = size.isEmpty() ? QSize(1, 1) : size;
    // What the source picture holds of the overlay, and of that what the crop keeps.
    const QRect overlay(at, drawn);
    const QRect onSource = overlay & QRect(QPoint(0, 0), frame);
    // Whole only when the kept part holds all of the overlay, Part when it holds some, Nothing
    // when none; an overlay reaching off the source picture is never Whole.
    const QRect left = onSource & kept;
    const int x = at.x() - kept.left();
    // The flip turns the cropped picture upside down: the overlay's bottom edge becomes its top.
    const int y = flipVertical ? kept.height() - (at.y() - kept.top()) - drawn.height() : at.y() - kept.top();
    // Flipped, the row counts from the kept part's bottom: 400 rows kept and an overlay 20 high 50
    // rows down lands at 400 - 50 - 20 = 330.
    landing.at = QPoint(x, y);
    if (left.isEmpty())
        landing.shows = OverlayLanding::Shows::Nothing;
    else
        landing.shows = left == overlay ? OverlayLanding::Shows::Whole : OverlayLanding::Shows::Part;
    return landing;
}

} // namespace wavelorn
