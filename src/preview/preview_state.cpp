// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/preview_state.h"

#include "preview/track_scale.h"
#include "support/timetext.h"

namespace wavelorn {

// A missing current item wins over a pause, and a pause wins over canOpen: a paused player resumes
// even when the selected file is gone, while a stopped one gives ShowOnly.
PreviewPlay PreviewState::play(bool hasCurrentItem, bool canOpen) const
{
    if (!hasCurrentItem)
        return PreviewPlay::Nothing;
    // The paused player keeps the item it opened, whatever is selected now.
    if (m_lastState == engine::PlayState::Pause)
        return PreviewPlay::Resume;
    return canOpen ? PreviewPlay::Open : PreviewPlay::ShowOnly;
}

std::optional<int> PreviewState::trackValueForPosition(int64_t position, bool buttonHeld) const
{
    // Example: position 30 000 000 µs with a 120 000 000 µs duration gives 30 000 000 × 1000 / 120
    // 000 000 = 250.
    if (position < 0 || m_duration <= 0 || buttonHeld || m_dragging)
        return std::nullopt;
    return trackValueForTime(position, m_duration, kTrackMax);
}

std::optional<QString> PreviewState::playTimeText(int64_t position) const
{
    if (position <= 0)
        return std::nullopt;
    return MicrosecondsToTimeText(position) + QStringLiteral(" / ") + MicrosecondsToTimeText(m_duration);
}

QString PreviewState::stoppedText() const
{
    const QString duration = MicrosecondsToTimeText(m_duration);
    return duration + QStringLiteral(" / ") + duration;
}

std::optional<int64_t> PreviewState::seekTimeForTrack(int value, bool buttonHeld)
{
    if (buttonHeld)
        return std::nullopt;
    // Dragging ends only on a value that arrives after the button is let go; 250 over 120 s then
    // seeks to 30 s.
    m_dragging = false;
    return timeForTrackValue(value, m_duration, kTrackMax);
}

} // namespace wavelorn
