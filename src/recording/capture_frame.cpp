// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/capture_frame.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QRegion>

#include <memory>

namespace wavelorn {

CaptureFrameWidget::CaptureFrameWidget(const engine::capture::CaptureArea& area)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("CaptureFrame"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(frameRect(area));
    // The input-transparent flag lets clicks through where the window system supports it; the
    // mask also keeps the middle from covering what is recorded.
    const QRect outer(0, 0, width(), height());
    setMask(QRegion(outer).subtracted(QRegion(Border, Border, area.width, area.height)));
    m_flashTimer.setInterval(500);
    connect(&m_flashTimer, &QTimer::timeout, this, &CaptureFrameWidget::flash);
    m_flashTimer.start();
}

QRect CaptureFrameWidget::frameRect(const engine::capture::CaptureArea& area)
{
    return QRect(area.x - Border, area.y - Border, area.width + 2 * Border, area.height + 2 * Border);
}

void CaptureFrameWidget::start()
{
    m_started = true;
}

void CaptureFrameWidget::flash()
{
    if (m_started) {
        m_colour = m_index == 0 ? QColor(Qt::red) : QColor(Qt::blue);
        m_index ^= 1;
        update();
    }
    raise();
}

void CaptureFrameWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_colour);
}

namespace {

// The engine's handle on one frame. Every call reaches the widget through the GUI thread's event
// queue, in the order made, and none waits for it, so the engine never blocks on a GUI thread
// that may itself be waiting for the recording to end.
class QueuedCaptureFrame : public engine::capture::CaptureFrame {
public:
    QueuedCaptureFrame(QObject* guiObject, const engine::capture::CaptureArea& area)
        : m_gui(guiObject), m_widget(std::make_shared<QPointer<CaptureFrameWidget>>())
    {
        auto widget = m_widget;
        QMetaObject::invokeMethod(
            m_gui,
            [widget, area] {
                *widget = new CaptureFrameWidget(area);
                (*widget)->show();
            },
            Qt::QueuedConnection);
    }
    ~QueuedCaptureFrame() override
    {
        auto widget = m_widget;
        QMetaObject::invokeMethod(
            m_gui,
            [widget] {
                if (*widget)
                    (*widget)->close();
            },
            Qt::QueuedConnection);
    }
    void started() override
    {
        auto widget = m_widget;
        QMetaObject::invokeMethod(
            m_gui,
            [widget] {
                if (*widget)
                    (*widget)->start();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_gui;
    std::shared_ptr<QPointer<CaptureFrameWidget>> m_widget;
};

} // namespace

void installCaptureFrame()
{
    QObject* gui = QCoreApplication::instance();
    engine::capture::setCaptureFrameFactory([gui](const engine::capture::CaptureArea& area) {
        return std::unique_ptr<engine::capture::CaptureFrame>(new QueuedCaptureFrame(gui, area));
    });
}

void removeCaptureFrame()
{
    engine::capture::setCaptureFrameFactory(nullptr);
}

} // namespace wavelorn
