// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/crop_previews.h"

#include <QMouseEvent>
#include <QPainter>

namespace wavelorn {

namespace {

// Corner handles get the diagonal resize cursor that matches their corner, middle handles get a
// vertical or horizontal one, and the arrow is returned only for a value outside the listed cases.
Qt::CursorShape cursorFor(CropHandle handle)
{
    switch (handle) {
    case CropHandle::LeftTop:
    case CropHandle::RightBottom:
        return Qt::SizeFDiagCursor;
    case CropHandle::RightTop:
    case CropHandle::LeftBottom:
        return Qt::SizeBDiagCursor;
    case CropHandle::TopMiddle:
    case CropHandle::BottomMiddle:
        return Qt::SizeVerCursor;
    case CropHandle::LeftMiddle:
    case CropHandle::RightMiddle:
        return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

} // namespace

SourcePreview::SourcePreview(const CropState& crop, QWidget* parent) : PlayerWidget(parent), m_crop(crop) {}

void SourcePreview::setSelectionShown(bool shown)
{
    m_selectionShown = shown;
    update();
}

void SourcePreview::paintEvent(QPaintEvent* event)
{
    PlayerWidget::paintEvent(event);
    // The plain picture is painted first; the selection is drawn over it only when shown and when
    // the crop has a frame.
    if (!m_selectionShown || !m_crop.hasFrame())
        return;
    QPainter painter(this);
    // White dots with dark gaps stay visible on light and dark pictures alike.
    QPen dark(QColor(0, 0, 0, 140), 1);
    QPen dots(Qt::white, 1, Qt::DotLine);
    // Each edge is drawn twice, once with the translucent dark pen and once with the white dotted
    // pen on top, so the gaps between the dots show dark.
    for (CropEdge edge : {CropEdge::Left, CropEdge::Top, CropEdge::Right, CropEdge::Bottom}) {
        const QRect line = m_crop.edgeLine(edge);
        // Adding 0.5 centres a one-pixel line on the pixels. A one-pixel-wide rect is a vertical
        // edge: QRect(10,5,1,50) runs from (10.5,5.5) to (10.5,55.5). Any other rect is drawn as a
        // horizontal edge.
        const QPointF from(line.left() + 0.5, line.top() + 0.5);
        const QPointF to = line.width() == 1 ? QPointF(from.x(), line.top() + line.height() + 0.5)
                                             : QPointF(line.left() + line.width() + 0.5, from.y());
        painter.setPen(dark);
        painter.drawLine(from, to);
        painter.setPen(dots);
        painter.drawLine(from, to);
    }
}

CropHandleWidget::CropHandleWidget(CropHandle handle, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_handle(handle), m_callbacks(std::move(callbacks))
{
    setCursor(cursorFor(handle));
    resize(CropState::kHandleWidth, CropState::kHandleHeight);
}

void CropHandleWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QColor(0x1F, 0x24, 0x30));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CropHandleWidget::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a drag; the position passed on is relative to the handle widget.
    if (event->button() != Qt::LeftButton)
        return;
    m_held = true;
    m_callbacks.pressed(m_handle, event->position().toPoint());
}

void CropHandleWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a left press before them are ignored.
    if (m_held)
        m_callbacks.moved(event->position().toPoint());
}

void CropHandleWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag keeps the drag going.
    if (!m_held || event->button() != Qt::LeftButton)
        return;
    m_held = false;
    m_callbacks.released();
}

OutputPreview::OutputPreview(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

OutputPreview::~OutputPreview() = default;

engine::player::Player::FrameSink OutputPreview::frameSink()
{
    // m_frames.sink is given this widget and showLatest as the callback that puts its newest frame
    // on screen.
    return m_frames.sink(this, [this] { showLatest(); });
}

void OutputPreview::showLatest()
{
    QImage latest = m_frames.takeLatest();
    // With no new frame, the picture already shown stays.
    if (latest.isNull())
        return;
    m_shown = std::move(latest);
    update();
}

void OutputPreview::setRegion(const std::optional<OutputLayout>& layout, bool flipVertical)
{
    // An empty layout leaves the widget painting plain black until a layout is set.
    m_layout = layout;
    m_flip = flipVertical;
    update();
}

void OutputPreview::clear()
{
    // Pending and shown frames are both dropped, so the widget stays black until the next frame
    // arrives.
    m_frames.clear();
    m_shown = QImage();
    update();
}

int64_t OutputPreview::picturesReceived() const
{
    return m_frames.received();
}

void OutputPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Without a frame or a layout, only the black background is painted.
    if (m_shown.isNull() || !m_layout)
        return;
    const OutputLayout& layout = *m_layout;
    painter.setClipRect(layout.frame);
    // The whole picture, enlarged so that the region fills the frame; the frame clips the rest.
    const QPointF origin = QPointF(layout.frame.topLeft()) - layout.region.topLeft() * layout.zoom;
    const QRectF target(origin + layout.shown.topLeft() * layout.zoom, layout.shown.size() * layout.zoom);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painter moves to the target's bottom left corner and mirrors the y axis, so the picture
    // fills the same target rect upside down.
    if (m_flip) {
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRectF(QPointF(0, 0), target.size()), m_shown);
    } else {
        painter.drawImage(target, m_shown);
    }
}

} // namespace wavelorn
