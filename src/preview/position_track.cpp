// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/position_track.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <QSlider>

namespace wavelorn {

PositionTrack::PositionTrack(QSlider* track, Hooks hooks, Hold hold)
    : QObject(track), m_track(track), m_hooks(std::move(hooks)), m_hold(hold)
{
    connect(m_track, &QSlider::sliderPressed, this, [this] {
        m_dragging = true;
        if (m_hooks.grabbed)
            m_hooks.grabbed();
    });
    connect(m_track, &QSlider::sliderReleased, this, [this] { seekToValue(m_track->value()); });
    connect(m_track, &QSlider::actionTriggered, this, &PositionTrack::acted);
}

void PositionTrack::report(int64_t positionUs)
{
    if (positionUs < 0 || held())
        return;
    if (const std::optional<int> value = m_hooks.valueForTime(positionUs))
        setValue(*value);
}

void PositionTrack::setValue(int value)
{
    const QSignalBlocker quiet(m_track);
    m_track->setValue(value);
}

void PositionTrack::acted(int action)
{
    // A drag seeks when it is let go. A press that jumps the thumb to the pointer moves it before the
    // drag begins, with the button down; a move without any button is the wheel and seeks at once.
    if (m_track->isSliderDown())
        return;
    if (action == QAbstractSlider::SliderMove && QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // The slider position is already the new one here; its value follows after this signal.
    seekToValue(m_track->sliderPosition());
}

void PositionTrack::seekToValue(int value)
{
    m_dragging = false;
    if (const std::optional<int64_t> time = m_hooks.timeForValue(value))
        m_hooks.seek(*time);
}

bool PositionTrack::held() const
{
    if (m_dragging)
        return true;
    // Qt reports the primary button as the left one, whichever physical button the system maps to it.
    return m_hold == Hold::ThumbOrButton && QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

} // namespace wavelorn
