// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/trim_state.h"

#include "preview/track_scale.h"
#include "support/timetext.h"
#include "support/translation.h"

#include <algorithm>
#include <cmath>

namespace wavelorn {

TrimState::TrimState(int trackWidth, int handleTop)
    : m_trackWidth(trackWidth), m_handleTop(handleTop), m_endLeft(trackWidth + kHandleOrigin)
{
}

void TrimState::setDuration(int64_t duration)
{
    // A negative duration counts as unknown, like 0.
    m_duration = duration > 0 ? duration : 0;
}

int TrimState::trackValueForTime(int64_t time) const
{
    return wavelorn::trackValueForTime(time, m_duration, kTrackMax);
}

int64_t TrimState::timeForTrackValue(int value) const
{
    return wavelorn::timeForTrackValue(value, m_duration, kTrackMax);
}

int TrimState::handleLeftForTrackValue(int value) const
{
    // The product is taken in 64 bits and then truncated: value 500 on a 464-pixel track gives 500
    // × 464 / 1000 = 232, plus 10 gives 242.
    return static_cast<int>(static_cast<int64_t>(value) * m_trackWidth / 1000 + kHandleOrigin);
}

int TrimState::handleLeftForTime(int64_t time) const
{
    return handleLeftForTrackValue(trackValueForTime(time));
}

int64_t TrimState::timeForHandleLeft(int left) const
{
    // nearbyint rounds halves to even in the default rounding mode.
    const double value = std::nearbyint(static_cast<double>(left - kHandleOrigin) * 1000.0 / m_trackWidth);
    return wavelorn::timeForTrackValue(static_cast<int>(value), m_duration, kTrackMax);
}

void TrimState::begin(const TrimRange& item)
{
    // A drag in progress is dropped, because the handles are placed anew.
    m_dragging.reset();
    m_sourceLength = item.SourceLength;
    m_trimStart = item.TimeStart;
    m_trimEnd = item.TimeEnd;
    if (m_duration <= 0) {
        // Nothing to measure the span against: the handles mark the whole track.
        m_startLeft = kHandleOrigin;
        m_endLeft = m_trackWidth + kHandleOrigin;
        return;
    }
    // Times are kept as the item has them; only the handles' pixels are derived.
    m_startLeft = handleLeftForTime(m_trimStart);
    if (m_trimStart >= m_trimEnd) {
        m_endLeft = m_startLeft;
        m_startLeft -= kMeetingGap;
    }
    m_endLeft = handleLeftForTime(m_trimEnd);
    // For an empty or reversed span the start handle ends on the end's pixel and the end handle
    // stands kMeetingGap to its right, e.g. an end at 242 gives 242 and 253.
    if (m_trimEnd <= m_trimStart) {
        m_startLeft = m_endLeft;
        m_endLeft += kMeetingGap;
    }
}

QString TrimState::startText() const
{
    return MicrosecondsToTimeText(m_trimStart);
}

QString TrimState::endText() const
{
    return MicrosecondsToTimeText(m_trimEnd);
}

SpanLine TrimState::spanLine() const
{
    SpanLine line;
    // The line starts 6 pixels past the start handle's centre: a start at 10 gives 10 + 6 + 6 =
    // 22; an end at 474 then gives a width of 474 + 6 − 22 − 6 = 452.
    line.left = m_startLeft + kHandleWidth / 2 + 6;
    line.top = m_handleTop;
    // Handles that meet stand closer than the line's own insets: the line then has no width.
    line.width = std::max(0, m_endLeft + kHandleWidth / 2 - line.left - 6);
    return line;
}

void TrimState::pressHandle(TrimHandle handle, int x)
{
    // Without a duration no drag starts, so the handles cannot be moved and their times stay as
    // they are.
    if (m_duration <= 0)
        return;
    m_dragging = handle;
    m_grabX = x;
}

bool TrimState::moveHandle(int x)
{
    if (!m_dragging)
        return false;
    const bool start = *m_dragging == TrimHandle::Start;
    // `x` is measured inside the handle, which moves with each accepted step, so `x - m_grabX` is
    // the step since the last accepted move.
    const int candidate = (start ? m_startLeft : m_endLeft) + x - m_grabX;
    // The ends of the track are reached only by Reset: a dragged handle stays strictly inside.
    if (candidate <= kHandleOrigin || candidate >= m_trackWidth + kHandleOrigin)
        return false;
    // A handle may not reach the other's pixel, so a drag never makes the handles meet.
    if (start ? candidate >= m_endLeft : candidate <= m_startLeft)
        return false;
    (start ? m_startLeft : m_endLeft) = candidate;
    return true;
}

std::optional<int64_t> TrimState::releaseHandle()
{
    if (!m_dragging)
        return std::nullopt;
    const bool start = *m_dragging == TrimHandle::Start;
    m_dragging.reset();
    // Only the dragged end takes the snapped time; the other keeps its time even if its pixel
    // would map elsewhere.
    const int64_t time = timeForHandleLeft(start ? m_startLeft : m_endLeft);
    (start ? m_trimStart : m_trimEnd) = time;
    return time;
}

void TrimState::setStartHere(int64_t lastShownPosition, int trackValue)
{
    // The time is taken as given, without clamping, and the pixel comes from the track's value,
    // not from the time.
    m_trimStart = lastShownPosition;
    m_startLeft = handleLeftForTrackValue(trackValue);
    // A start at or past the end brings the end to the same time; the handles then stand
    // kMeetingGap apart with the start on the left.
    if (m_trimStart >= m_trimEnd) {
        m_trimEnd = lastShownPosition;
        m_endLeft = m_startLeft;
        m_startLeft -= kMeetingGap;
    }
}

void TrimState::setEndHere(int64_t lastShownPosition, int trackValue)
{
    m_trimEnd = lastShownPosition;
    m_endLeft = handleLeftForTrackValue(trackValue);
    if (m_trimStart >= m_trimEnd) {
        m_trimStart = lastShownPosition;
        m_startLeft = m_endLeft;
        m_endLeft += kMeetingGap;
    }
}

Status TrimState::applyTypedStart(const QString& text)
{
    const Result<int64_t> time = TimeTextToMicroseconds(text);
    // A failed parse leaves both times and both handles as they were; the message quotes the
    // trimmed text.
    if (!time)
        return Failure{
            Translate(QStringLiteral("The start time \"%1\" is not a time of day: hours run from 0 to 23, "
                                     "minutes and seconds from 0 to 59. The start was not changed."))
                .arg(text.trimmed())};
    setStartTime(*time);
    return {};
}

void TrimState::setStartTime(int64_t time)
{
    // Clamped to the known duration and never below 0: with 60 s known, 90 s becomes 60 s and −5 s
    // becomes 0. Without a duration only the lower bound holds and the handle keeps its pixel.
    m_trimStart = std::max<int64_t>(0, m_duration > 0 ? std::min(time, m_duration) : time);
    if (m_duration > 0)
        m_startLeft = handleLeftForTime(m_trimStart);
    // The meeting rule holds with or without a duration.
    if (m_trimStart >= m_trimEnd) {
        m_trimEnd = m_trimStart;
        m_endLeft = m_startLeft;
        m_startLeft -= kMeetingGap;
    }
}

Status TrimState::applyTypedEnd(const QString& text)
{
    const Result<int64_t> time = TimeTextToMicroseconds(text);
    if (!time)
        return Failure{
            Translate(QStringLiteral("The end time \"%1\" is not a time of day: hours run from 0 to 23, "
                                     "minutes and seconds from 0 to 59. The end was not changed."))
                .arg(text.trimmed())};
    setEndTime(*time);
    return {};
}

void TrimState::setEndTime(int64_t time)
{
    m_trimEnd = std::max<int64_t>(0, m_duration > 0 ? std::min(time, m_duration) : time);
    if (m_duration > 0)
        m_endLeft = handleLeftForTime(m_trimEnd);
    // An end at or before the start brings the start to it; the start takes the end's pixel and
    // the end moves kMeetingGap to the right.
    if (m_trimEnd <= m_trimStart) {
        m_trimStart = m_trimEnd;
        m_startLeft = m_endLeft;
        m_endLeft += kMeetingGap;
    }
}

void TrimState::reset()
{
    m_dragging.reset();
    m_startLeft = kHandleOrigin;
    m_endLeft = m_trackWidth + kHandleOrigin;
    m_trimStart = 0;
    // Without a duration the end becomes 0, the same as the start.
    m_trimEnd = m_duration;
}

TrimRange TrimState::result() const
{
    TrimRange range;
    range.TimeStart = m_trimStart;
    range.TimeEnd = m_trimEnd;
    // Zero when the handles meet.
    range.TrimmedLength = m_trimEnd - m_trimStart;
    range.SourceLength = m_sourceLength;
    return range;
}

TrimRange trimmedSpan(const TrimRange& item, int64_t start, int64_t end)
{
    // The duration is the source's length, so both times are clamped to it. The start is set
    // before the end, so an end before the new start pulls the start back: a 100 s source trimmed
    // from 30 s to 20 s gives 20 s to 20 s, length 0.
    TrimState state;
    state.setDuration(item.SourceLength);
    state.begin(item);
    state.setStartTime(start);
    state.setEndTime(end);
    return state.result();
}

} // namespace wavelorn
