// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/region_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "support/translation.h"

namespace wavelorn {

FreeHandWindow::FreeHandWindow(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FreeHandWindow"));
    // Tracking makes moves without a pressed button arrive too, so the crosshair and hint follow
    // the pointer before the press.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // The frozen picture covers every pixel, so the background is never erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_areaLabel = Translate(QStringLiteral("Selected Area"));
    m_instruction = Translate(QStringLiteral("Hold down mouse and draw rectangle"));
}

void FreeHandWindow::showEvent(QShowEvent* event)
{
    // Only the primary screen is covered and frozen into a still picture; without one the window
    // keeps its geometry and paints black.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        setGeometry(screen->geometry());
        m_frozen = screen->grabWindow(0);
    }
    // The selection is reset on every showing so the lines of an earlier choice are gone.
    m_selection.begin();
    m_hint.clear();
    QDialog::showEvent(event);
}

void FreeHandWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_frozen.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawPixmap(rect(), m_frozen);
    painter.setPen(QPen(Qt::red, 2));
    // The selection holds global coordinates; this origin maps them into the window: a window at
    // global 1920,0 gives an origin x of -1920.
    const QPoint origin = mapFromGlobal(QPoint(0, 0));
    auto vertical = [&](const GuideLine& line) {
        if (line.visible)
            painter.drawLine(line.position + origin.x(), 0, line.position + origin.x(), height());
    };
    auto horizontal = [&](const GuideLine& line) {
        if (line.visible)
            painter.drawLine(0, line.position + origin.y(), width(), line.position + origin.y());
    };
    vertical(m_selection.Shape1);
    horizontal(m_selection.Shape2);
    vertical(m_selection.Shape3);
    horizontal(m_selection.Shape4);
    if (m_hint.isEmpty())
        return;
    // Beside the pointer, on a plain box so that it reads over any picture, and kept on the screen.
    const QRect textRect = painter.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, m_hint);
    QRect box = textRect.adjusted(-4, -3, 4, 3);
    // The box sits 12 pixels right of and below the pointer; if it would leave the window it moves
    // to end 12 pixels to the left of or above it.
    box.moveTopLeft(m_hintAt + QPoint(12, 12));
    if (box.right() > width())
        box.moveRight(m_hintAt.x() - 12);
    if (box.bottom() > height())
        box.moveBottom(m_hintAt.y() - 12);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(255, 255, 225));
    painter.drawRect(box);
    painter.drawText(box.adjusted(4, 3, -4, -3), Qt::AlignLeft, m_hint);
}

void FreeHandWindow::mousePressEvent(QMouseEvent* event)
{
    // The hint disappears on a press and comes back with the next move.
    m_hint.clear();
    // Global positions are passed on, matching the mapping used when painting.
    const QPoint at = event->globalPosition().toPoint();
    m_selection.press(event->button() == Qt::LeftButton ? RegionSelection::Button::Left
                                                        : RegionSelection::Button::Other,
                      at.x(), at.y());
    update();
}

void FreeHandWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->globalPosition().toPoint();
    m_selection.move(at.x(), at.y());
    m_hint = m_selection.hint(at.x(), at.y(), m_areaLabel, m_instruction);
    // The hint's place is kept in window coordinates because it is drawn there directly.
    m_hintAt = event->position().toPoint();
    update();
}

void FreeHandWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->globalPosition().toPoint();
    const RegionSelection::Outcome outcome = m_selection.release(at.x(), at.y());
    update();
    // The dialog closes as accepted only with a real rectangle; a click or a flat drag leaves it
    // open.
    if (outcome == RegionSelection::Outcome::Accept)
        accept();
}

} // namespace wavelorn
