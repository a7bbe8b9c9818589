#include "preview/player_widget.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace wavelorn {

PlayerWidget::PlayerWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlayerWidget::~PlayerWidget() = default;

engine::player::Player::FrameSink PlayerWidget::frameSink()
{
    // The widget is only the context of the queued call, which Qt drops when the widget is gone; the
    // player stops before then, so no call is queued on a widget already destroyed.
    std::shared_ptr<Shared> shared = m_shared;
    PlayerWidget* widget = this;
    return [shared, widget](const engine::Image& frame, int64_t) {
        if (frame.isNull() || frame.bitsPerPixel != 32)
            return;
        std::lock_guard lock(shared->mutex);
        QImage& image = shared->image;
        if (image.width() != frame.width || image.height() != frame.height)
            image = QImage(frame.width, frame.height, QImage::Format_RGB32);
        const size_t rowBytes = static_cast<size_t>(frame.width) * 4;
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(image.scanLine(y), frame.row(y), rowBytes);
        ++shared->received;
        if (shared->repaintQueued)
            return;
        shared->repaintQueued = true;
        QMetaObject::invokeMethod(
            widget, [widget] { widget->showLatest(); }, Qt::QueuedConnection);
    };
}

void PlayerWidget::showLatest()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->repaintQueued = false;
        if (m_shared->image.isNull())
            return;
        // A deep copy: the player keeps writing into the shared picture.
        m_shown = m_shared->image.copy();
    }
    update();
}

void PlayerWidget::setAspectRatio(double aspect)
{
    m_aspect = aspect;
    update();
}

void PlayerWidget::setPlaceholder(const QPixmap& picture)
{
    m_placeholder = picture;
    update();
}

void PlayerWidget::clear()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->image = QImage();
    }
    m_shown = QImage();
    update();
}

bool PlayerWidget::hasPicture() const
{
    return !m_shown.isNull();
}

int64_t PlayerWidget::picturesReceived() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->received;
}

void PlayerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_shown.isNull()) {
        // The placeholder is a line drawing in the text colour: it stands on the surface, not on black.
        painter.fillRect(rect(),
                         m_placeholder.isNull() ? QColor(Qt::black) : palette().color(QPalette::Base));
        if (!m_placeholder.isNull()) {
            QSizeF picture = m_placeholder.deviceIndependentSize();
            if (picture.width() > width() || picture.height() > height())
                picture.scale(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(
                QPointF((width() - picture.width()) / 2.0, (height() - picture.height()) / 2.0), picture);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, m_placeholder, QRectF(m_placeholder.rect()));
        }
        return;
    }
    painter.fillRect(rect(), Qt::black);
    const double aspect = m_aspect > 0 ? m_aspect : double(m_shown.width()) / m_shown.height();
    QSizeF fit(aspect * 1000.0, 1000.0);
    fit.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fit.width()) / 2.0, (height() - fit.height()) / 2.0), fit);
    // The painter works in device pixels underneath, so a ratio of 2 samples the picture at twice the
    // density instead of enlarging a small copy.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_shown);
}

} // namespace wavelorn
