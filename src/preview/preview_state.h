// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/events.h"
#include "preview/snapshot.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace wavelorn {

// What Play does with the preview's player.
enum class PreviewPlay {
    Nothing, // no current item: only the history line
    Resume,  // the paused player goes on with the item it holds
    Open,    // the current item is opened
    ShowOnly // the current item cannot be opened (its file is gone): the buttons change, nothing plays
};

// The main window's preview without the widgets: the player's last reported state, the duration of
// the file it opened, the thumb being dragged, the snapshot format and counters, and the arithmetic
// between positions, track values and the time label. The panel forwards its events here and shows
// what comes back. User-interface thread only.
class PreviewState {
public:
    static constexpr int kTrackMax = 1000;
    static constexpr int kVolumeMax = 128;

    PreviewPlay play(bool hasCurrentItem, bool canOpen) const;

    void setLastState(engine::PlayState state) { m_lastState = state; }
    engine::PlayState lastState() const { return m_lastState; }

    void setDuration(int64_t duration) { m_duration = duration > 0 ? duration : 0; }
    int64_t duration() const { return m_duration; }

    // A position report: the track value to show, or nothing while the user holds the thumb or the
    // mouse button (so the thumb does not jump from under the pointer) or without a duration.
    std::optional<int> trackValueForPosition(int64_t position, bool buttonHeld) const;
    // The time label for a position report; nothing for the start, which keeps the label it has.
    std::optional<QString> playTimeText(int64_t position) const;
    // The label after a stop: the duration on both sides.
    QString stoppedText() const;

    void startDragging() { m_dragging = true; }
    bool dragging() const { return m_dragging; }
    // The track's value changed: the time to seek to, or nothing while the mouse button is held.
    std::optional<int64_t> seekTimeForTrack(int value, bool buttonHeld);

    void setSnapshotFormat(SnapshotFormat format) { m_snapshotFormat = format; }
    SnapshotFormat snapshotFormat() const { return m_snapshotFormat; }
    SnapshotNames& snapshotNames() { return m_snapshotNames; }

private:
    engine::PlayState m_lastState = engine::PlayState::Stop;
    int64_t m_duration = 0;
    bool m_dragging = false;
    SnapshotFormat m_snapshotFormat = SnapshotFormat::Jpeg;
    SnapshotNames m_snapshotNames;
};

} // namespace wavelorn
