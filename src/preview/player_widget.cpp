// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/player_widget.h"

#include <QPaintEvent>
#include <QPainter>

namespace wavelorn {

PlayerWidget::PlayerWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PlayerWidget::~PlayerWidget() = default;

engine::player::Player::FrameSink PlayerWidget::frameSink()
{
    return m_frames.sink(this, [this] { showLatest(); });
}

void PlayerWidget::showLatest()
{
    QImage latest = m_frames.takeLatest();
    if (latest.isNull())
        return;
    m_shown = std::move(latest);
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
    m_frames.clear();
    m_shown = QImage();
    update();
}

bool PlayerWidget::hasPicture() const
{
    return !m_shown.isNull();
}

int64_t PlayerWidget::picturesReceived() const
{
    return m_frames.received();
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
