// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"
#include "support/result.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace wavelorn {

// The kept-span line between the two handles, in the trim window's coordinates.
struct SpanLine {
    int left = 0;
    int top = 0;
    int width = 0;
};

enum class TrimHandle { Start, End };

// What the trim window shows and edits, without the window: the start and end being edited, the two
// handles under the position track and the line between them. The window draws the handles at
// startHandleLeft() / endHandleLeft() and handleTop(), the line at spanLine(), and the time boxes
// with startText() / endText(); it forwards presses, moves and releases of the handles and the
// buttons here. Times are microseconds.
class TrimState {
public:
    static constexpr int kTrackWidth = 464;
    static constexpr int kTrackMax = 1000;
    static constexpr int kHandleWidth = 12;
    // A handle for track value 0 sits this far right of the track's own left.
    static constexpr int kHandleOrigin = 10;
    // Start and end at the same time: the handles stand this far apart.
    static constexpr int kMeetingGap = 11;

    explicit TrimState(int trackWidth = kTrackWidth, int handleTop = 325);

    // The duration the player reported; 0 when it does not know it. Without a duration no mapping
    // between times and pixels is made: the handles stay where they are and keep their times.
    void setDuration(int64_t duration);
    int64_t duration() const { return m_duration; }

    int trackValueForTime(int64_t time) const;
    int64_t timeForTrackValue(int value) const;
    int handleLeftForTrackValue(int value) const;
    int handleLeftForTime(int64_t time) const;
    // Back from a handle's pixel position: the time snaps to a whole thousandth of the duration.
    int64_t timeForHandleLeft(int left) const;

    // The window is shown for an item (after its player reported the duration): the item's span is
    // edited and the handles are placed for it.
    void begin(const TrimRange& item);

    int64_t trimStart() const { return m_trimStart; }
    int64_t trimEnd() const { return m_trimEnd; }
    QString startText() const;
    QString endText() const;
    int startHandleLeft() const { return m_startLeft; }
    int endHandleLeft() const { return m_endLeft; }
    int handleTop() const { return m_handleTop; }
    SpanLine spanLine() const;

    // Dragging a handle: x is the mouse position inside the handle. The window pauses its player on
    // the press; on the release it seeks to the returned time (now the handle's start or end) and
    // resumes.
    void pressHandle(TrimHandle handle, int x);
    bool isDragging() const { return m_dragging.has_value(); }
    // True when the handle moved; a move outside the track or across the other handle is refused.
    bool moveHandle(int x);
    std::optional<int64_t> releaseHandle();

    // "Set start" / "Set end": the last position the player showed and the track's current value.
    void setStartHere(int64_t lastShownPosition, int trackValue);
    void setEndHere(int64_t lastShownPosition, int trackValue);

    // A start or an end given as a time, typed or asked for by the command line: kept within the
    // duration when it is known; a start past the end brings the end to it and an end before the
    // start brings the start to it, so that the handles meet.
    void setStartTime(int64_t time);
    void setEndTime(int64_t time);

    // The OK buttons beside the time boxes. A text that is no time of day changes nothing and fails
    // with the message to show.
    Status applyTypedStart(const QString& text);
    Status applyTypedEnd(const QString& text);

    // Reset: the whole duration, handles at both ends of the track. The item is not touched.
    void reset();

    // What OK writes into the item; the item's source length stays as begin() found it.
    TrimRange result() const;

private:
    void placeStart(int left);
    void placeEnd(int left);

    int m_trackWidth;
    int m_handleTop;
    int64_t m_duration = 0;
    int64_t m_sourceLength = 0;
    int64_t m_trimStart = 0;
    int64_t m_trimEnd = 0;
    int m_startLeft = kHandleOrigin;
    int m_endLeft;
    std::optional<TrimHandle> m_dragging;
    int m_grabX = 0;
};

// The span from `start` to `end` of an item whose span is `item`, by the trim window's rules, measured
// against the source's length: what the command line's trim gives every item.
TrimRange trimmedSpan(const TrimRange& item, int64_t start, int64_t end);

} // namespace wavelorn
