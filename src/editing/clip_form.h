// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/trim_state.h"
#include "engine/events.h"

#include <QDialog>

#include <memory>
#include <utility>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace engine::player {
class Player;
}
namespace engine::scheduler {
class EventHub;
}

namespace wavelorn {

class ErrorSink;

class PlayerWidget;
class QtDispatcher;
class Skin;
struct MediaFile;
class HandleStrip;
class OutlineWork;
class PositionTrack;
class SoundNotice;
class WaveformView;

// The trim window: plays an item in a player of its own and lets the user choose the part of it that
// is converted. Made once and shown for each item; the start and end being edited, the last position
// shown and the player outlive each showing. The item's edits change only through OK; the outline of
// its sound is kept with it as soon as it is made.
class ClipForm : public QDialog {
public:
    // The player's slot in the program's numbering of its players.
    static constexpr int kPlayerSlot = 3;

    ClipForm(const Skin& skin, ErrorSink& errors, QWidget* parent = nullptr);
    ~ClipForm() override;

    // Shows the window modally for `item`, playing `source` from the start. True when the user pressed
    // OK; the item's trim range was then written.
    bool edit(MediaFile& item, const QString& source, int volume = 128);
    // The same without waiting: the window is shown and playing when this returns. The tests drive it.
    void begin(MediaFile& item, const QString& source, int volume = 128);

    const TrimState& trim() const { return m_trim; }
    int64_t lastShownPosition() const { return m_lastShownPosition; }
    engine::PlayState lastPlayerState() const { return m_lastState; }
    bool playingTrimmedPart() const { return m_playingTrimmedPart; }
    engine::player::Player& player() { return *m_player; }
    PlayerWidget* screen() const { return m_screen; }
    // The outline of a song's sound, shown where a film's pictures would be once it is made.
    QWidget* waveformView() const;
    bool showsWaveform() const;
    bool makingWaveform() const;
    // The kept span as the window shows it: while a handle is dragged, where the handle stands.
    std::pair<int64_t, int64_t> shownSpan() const;

    // What the handle strip forwards.
    void handlePressed(TrimHandle handle, int x);
    void handleMoved(int x);
    void handleReleased();

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build(const Skin& skin);
    void translate();
    bool openFile();
    void play();
    void pause();
    void playTrimmedPart();
    void stop();
    void setStart();
    void setEnd();
    void applyTypedStart();
    void applyTypedEnd();
    void reset();
    void accept() override;
    void playerEvent(const engine::PlayerEvent& event);
    void position(int64_t positionUs);
    void seekToTrack(int64_t timeUs);
    void releaseLatches();
    void showTrim();
    void showOutline();

    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::shared_ptr<engine::scheduler::EventHub> m_hub;
    std::unique_ptr<engine::player::Player> m_player;

    TrimState m_trim;
    MediaFile* m_item = nullptr;
    QString m_source;
    QPixmap m_music;
    int64_t m_duration = 0;
    // A track of an album image plays from its start in the image and shows its own times; 0 and 0
    // for a whole file.
    int64_t m_offset = 0;
    int64_t m_span = 0;
    int64_t m_lastShownPosition = 0;
    bool m_playingTrimmedPart = false;
    engine::PlayState m_lastState = engine::PlayState::Stop;

    PlayerWidget* m_screen = nullptr;
    WaveformView* m_waveform = nullptr;
    SoundNotice* m_soundNotice = nullptr;
    std::unique_ptr<OutlineWork> m_outline;
    QSlider* m_track = nullptr;
    PositionTrack* m_positionTrack = nullptr;
    HandleStrip* m_handles = nullptr;
    QLabel* m_playTimeCaption = nullptr;
    QLabel* m_playTime = nullptr;
    QLabel* m_startCaption = nullptr;
    QLabel* m_endCaption = nullptr;
    QLineEdit* m_startBox = nullptr;
    QLineEdit* m_endBox = nullptr;
    QPushButton* m_startOk = nullptr;
    QPushButton* m_endOk = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_pauseButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QToolButton* m_setStartButton = nullptr;
    QToolButton* m_setEndButton = nullptr;
    QToolButton* m_playPartButton = nullptr;
    QButtonGroup* m_latches = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_resetButton = nullptr;
    ErrorSink& m_errors;
};

} // namespace wavelorn
