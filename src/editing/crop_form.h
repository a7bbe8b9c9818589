// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editing/crop_state.h"
#include "engine/events.h"
#include "media/media_item.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace engine::player {
class Player;
}
namespace engine::scheduler {
class EventHub;
}

namespace wavelorn {

class ErrorSink;

class CropHandleWidget;
class OutputPreview;
class PositionTrack;
class QtDispatcher;
class Skin;
class SoundNotice;
class SourcePreview;

// The overlays as the output player's frame hook draws them. The window changes them on its thread;
// the hook reads them on the player's, so every access takes the lock.
class FrameOverlays {
public:
    struct Values {
        bool pictureOn = false;
        QImage picture;
        QPoint picturePos;
        bool textOn = false;
        QString text;
        OverlayFont font;
        QPoint textPos;
    };
    void set(Values values);
    // Draws onto the frame before the adjustments, where the conversion draws them too.
    void draw(engine::HookInfo& info);

private:
    std::mutex m_mutex;
    Values m_values;
};

// The crop and effects window: the item's picture as it is, with the selection to crop, beside the
// picture as the conversion will make it, with the adjustments applied live. Made once and shown for
// each item; the controls keep their state between showings but are loaded from the item each time.
// The item changes only through Apply and OK.
class CropForm : public QDialog {
    Q_OBJECT

public:
    static constexpr int kSourceSlot = 1;
    static constexpr int kOutputSlot = 2;

    // `libraryFolder` is where the engine's libraries are looked for when no player has loaded them yet.
    CropForm(const Skin& skin, ErrorSink& errors, const QString& libraryFolder = {},
             QWidget* parent = nullptr);
    ~CropForm() override;

    // Shows the window modally for `item`, playing `source`. True when Apply or OK wrote the item.
    bool edit(MediaFile& item, const QString& source);
    // The same without waiting: the window is shown and playing when this returns. The tests drive it.
    void begin(MediaFile& item, const QString& source);

    // The preview volume, 0 to 128, shared with the main window's preview.
    void setVolume(int volume);
    int volume() const;

    const CropState& crop() const { return m_crop; }
    QString overlayLanding() const;
    CropEdits edits() const;
    engine::player::Player& sourcePlayer() { return *m_source; }
    engine::player::Player& outputPlayer() { return *m_output; }
    SourcePreview* sourceView() const { return m_sourceView; }
    OutputPreview* outputView() const { return m_outputView; }
    engine::PlayState lastPlayerState() const { return m_lastState; }
    bool applied() const { return m_applied; }

    // What the handles forward.
    void handlePressed(CropHandle handle, QPoint pos);
    void handleMoved(QPoint pos);
    void handleReleased();

    void done(int result) override;

signals:
    void volumeChanged(int volume);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void prepare(MediaFile& item, const QString& source);
    void build(const Skin& skin);
    QWidget* buildCropPage();
    QWidget* buildAdjustPage();
    QWidget* buildOverlayPage();
    void translate();

    void openVideo(bool paused);
    bool openPlayer(engine::player::Player& player, int slot);
    // What the players open: the item's input, a DVD title without its own deinterlacing.
    std::string playerInput() const;
    bool itemDeinterlacedByItsInput() const;
    void setUpFromItem();
    void loadEffects(const MediaEdits& edits);
    void resetEffects();
    void applyEffects(MediaEdits& edits) const;
    void updateVideoFilters();
    void reopenOutput();

    void play();
    void pause();
    void stop();
    void resetAll();
    void apply();
    void accept() override;

    void editsChanged();
    void aspectChanged();
    void flipToggled(bool checked);
    void setEdits(const CropEdits& edits);
    void placeHandles();
    void layOutOutput();

    void adjustmentMoved(int index, int value);
    void adjustmentPressed(int index);
    void adjustmentBoxToggled(int index, bool checked);
    void deinterlaceToggled(bool checked);
    void browsePicture();
    void setPicturePath(const QString& path);
    void editFont();
    void overlaysChanged();
    // The line under the overlay fields: where each overlay lands on the cropped picture.
    void showLanding();

    void playerEvent(const engine::PlayerEvent& event);
    void position(int64_t positionUs);
    void seekToTrack(int64_t timeUs);
    void releaseLatches();
    bool sourceStopped() const;

    std::unique_ptr<QtDispatcher> m_dispatcher;
    std::shared_ptr<engine::scheduler::EventHub> m_hub;
    std::unique_ptr<engine::player::Player> m_source;
    std::unique_ptr<engine::player::Player> m_output;
    std::shared_ptr<FrameOverlays> m_overlays = std::make_shared<FrameOverlays>();
    // Brightness, contrast, saturation and hue, as the output player's filters read them every frame.
    std::array<std::shared_ptr<std::atomic<int>>, 4> m_live;
    std::array<int, 4> m_liveIds{};

    QString m_libraryFolder;
    CropState m_crop;
    MediaFile* m_item = nullptr;
    QString m_sourceFile;
    int64_t m_duration = 0;
    bool m_firstOpenPending = false;
    bool m_applied = false;
    engine::PlayState m_lastState = engine::PlayState::Stop;
    QImage m_overlayPicture;
    OverlayFont m_overlayFont;

    QLabel* m_sourceCaption = nullptr;
    QLabel* m_outputCaption = nullptr;
    SourcePreview* m_sourceView = nullptr;
    std::array<CropHandleWidget*, kCropHandleCount> m_handles{};
    OutputPreview* m_outputView = nullptr;
    SoundNotice* m_soundNotice = nullptr;
    QSlider* m_track = nullptr;
    PositionTrack* m_positionTrack = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_pauseButton = nullptr;
    QToolButton* m_stopButton = nullptr;
    QLabel* m_volumeIcon = nullptr;
    QSlider* m_volumeTrack = nullptr;
    QTabWidget* m_pages = nullptr;

    QLabel* m_aspectLabel = nullptr;
    QComboBox* m_aspect = nullptr;
    std::array<QLabel*, 4> m_editLabels{};
    std::array<QSpinBox*, 4> m_editBoxes{}; // left, top, width, height
    QCheckBox* m_flip = nullptr;

    std::array<QCheckBox*, 4> m_adjustBoxes{}; // brightness, contrast, saturation, hue
    std::array<QSlider*, 4> m_adjustTracks{};
    QLabel* m_volumeLabel = nullptr;
    QSpinBox* m_spinVolume = nullptr;
    QCheckBox* m_deinterlace = nullptr;

    QCheckBox* m_pictureBox = nullptr;
    QLineEdit* m_picturePath = nullptr;
    QToolButton* m_browse = nullptr;
    QCheckBox* m_textBox = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_fontButton = nullptr;
    std::array<QLabel*, 4> m_offsetLabels{};
    std::array<QSpinBox*, 4> m_offsets{}; // picture X, Y, text X, Y
    QLabel* m_landing = nullptr;

    QPushButton* m_resetButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    ErrorSink& m_errors;
};

} // namespace wavelorn
