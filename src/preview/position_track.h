// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

class QSlider;

namespace wavelorn {

// What a player's position slider does, shared by the main preview and the trim and crop windows.
// Dragging the thumb seeks once, when it is let go; a click beside the thumb, a key or the wheel seeks
// at once. The player's position reports move the thumb unless the user holds it, and moving the thumb
// from a report or from the window never seeks. The window keeps the slider (its place, range and
// name) and says how values and times map and what a seek does. User-interface thread only.
class PositionTrack : public QObject {
public:
    // When the player's reports leave the thumb alone.
    enum class Hold {
        Thumb,         // only while the thumb is being dragged
        ThumbOrButton, // also while the primary mouse button is down anywhere in the program
    };

    struct Hooks {
        // The thumb's value for a reported position; nothing when it cannot be placed (no duration).
        std::function<std::optional<int>(int64_t positionUs)> valueForTime;
        // The time a value stands for; nothing when the slider cannot say (no width yet).
        std::function<std::optional<int64_t>(int value)> timeForValue;
        // Moves the player (or players) to a time; the window checks that something is open.
        std::function<void(int64_t timeUs)> seek;
        // The user took hold of the thumb. May be empty.
        std::function<void()> grabbed;
    };

    // Lives as long as `track`, whose child it becomes.
    PositionTrack(QSlider* track, Hooks hooks, Hold hold);

    // A position report from the player: moves the thumb unless it is held or the time is negative.
    void report(int64_t positionUs);
    // Moves the thumb without seeking.
    void setValue(int value);
    bool dragging() const { return m_dragging; }

private:
    void acted(int action);
    void seekToValue(int value);
    bool held() const;

    QSlider* m_track;
    Hooks m_hooks;
    Hold m_hold;
    bool m_dragging = false;
};

} // namespace wavelorn
