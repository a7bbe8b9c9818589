// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preview/preview_state.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;

namespace engine {
struct PlayerEvent;
}
namespace engine::player {
class Player;
}
namespace engine::scheduler {
class EventHub;
}

namespace wavelorn {

class ErrorSink;

class MediaListState;
class PlayerWidget;
class PositionTrack;
class QtDispatcher;
class Skin;

// The main window's preview: plays the item at the list's current row with sound, shows its position
// and duration, seeks, sets the volume and saves snapshots of the picture shown. What the main window
// owns reaches it through the hooks below. The state and arithmetic live in PreviewState.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    // The player's slot in the program's numbering of its players.
    static constexpr int kPlayerSlot = 0;

    PreviewPanel(MediaListState& list, ErrorSink& errors, QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // The list's current item (-1 for none).
    void setCurrentItem(std::function<int()> currentItem) { m_currentItem = std::move(currentItem); }
    // Makes sure the engine is ready, reporting when it is not; false stops the opening.
    void setEngineCheck(std::function<bool()> check) { m_engineCheck = std::move(check); }
    // The engine's input for the DVD title at a list position; without it a DVD title is not played.
    void setDvdInput(std::function<QString(int)> input) { m_dvdInput = std::move(input); }
    // The snapshot folder, owned by the program's folders and saved with the settings.
    void setSnapshotFolder(QString* folder) { m_snapshotFolder = folder; }
    // Opens a folder in the desktop's file manager.
    void setFolderOpener(std::function<void(const QString&)> opener) { m_openFolder = std::move(opener); }
    // The folder dialog of "Change Snapshot Folder"; tests give the answer (empty cancels).
    void setFolderChooser(std::function<QString(const QString&)> chooser)
    {
        m_chooseFolder = std::move(chooser);
    }

    void applySkin(const Skin& skin);
    void translate();
    // The snapshot menu's "Snapshot!" entry: disabled until files were first added.
    void setSnapshotEnabled(bool enabled);
    // The position and volume tracks and the snapshot button follow the main window's controls.
    void setControlsEnabled(bool enabled);

    int volume() const;
    void setVolume(int volume);

    // Stops the player when it plays or is paused: before a conversion and before an editing window
    // takes its own player. True when something was stopped.
    bool stopIfActive();

    const PreviewState& state() const { return m_state; }
    engine::player::Player& player() { return *m_player; }
    PlayerWidget* screen() const { return m_screen; }
    // The file the player opened last.
    const QString& playing() const { return m_playing; }
    bool placeholderShown() const { return m_placeholderShown; }

public slots:
    void PlayButtonClick();
    void PauseButtonClick();
    void StopButtonClick();
    void SnapshotButtonClick();
    void Item22Click();
    void Item32Click();
    void JPEG1Click();
    void BMP1Click();

signals:
    void volumeChanged(int volume);

private:
    void build();
    void playerEvent(const engine::PlayerEvent& event);
    void FFPlayerPosition(int64_t position);
    bool OpenVideo(const QString& file);
    void VolumeTrackBarChange(int value);
    void seekToTrack(int64_t time);
    void showPlaceholder(bool shown);

    MediaListState& m_list;
    std::function<int()> m_currentItem;
    std::function<bool()> m_engineCheck;
    std::function<QString(int)> m_dvdInput;
    QString* m_snapshotFolder = nullptr;
    QString m_ownSnapshotFolder;
    std::function<void(const QString&)> m_openFolder;
    std::function<QString(const QString&)> m_chooseFolder;

    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::shared_ptr<engine::scheduler::EventHub> m_hub;
    std::unique_ptr<engine::player::Player> m_player;
    PreviewState m_state;
    QString m_playing;
    QPixmap m_placeholder;
    bool m_placeholderShown = true;

    PlayerWidget* m_screen = nullptr;
    QLabel* m_playTime = nullptr;
    QSlider* m_track = nullptr;
    PositionTrack* m_positionTrack = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_pauseButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QLabel* m_volumePicture = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_snapshotButton = nullptr;
    QMenu* m_snapshotMenu = nullptr;
    QAction* m_snapshotItem = nullptr;
    QAction* m_openFolderItem = nullptr;
    QAction* m_changeFolderItem = nullptr;
    QMenu* m_formatMenu = nullptr;
    QAction* m_jpegItem = nullptr;
    QAction* m_bmpItem = nullptr;
    ErrorSink& m_errors;
};

} // namespace wavelorn
