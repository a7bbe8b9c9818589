// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/preview_panel.h"

#include "engine/player/player.h"
#include "engine/scheduler/event_hub.h"
#include "media/media_item.h"
#include "preview/player_widget.h"
#include "preview/position_track.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/qt_dispatcher.h"
#include "support/skin.h"
#include "support/translation.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace wavelorn {

namespace {
// Fixed sizes, in pixels, of the preview picture and of each square tool button.
constexpr int kScreenWidth = 225;
constexpr int kScreenHeight = 147;
constexpr int kButtonSize = 28;
} // namespace

// Builds the widgets, names them, hands the player the screen's frame sink and sends the hub's
// player events to playerEvent. The sink needs m_screen, so it is set after build; translate needs
// the widgets, so it comes after build too.
PreviewPanel::PreviewPanel(MediaListState& list, ErrorSink& errors, QWidget* parent)
    : QWidget(parent), m_list(list), m_dispatcher(std::make_unique<QtDispatcher>(this)),
      m_hub(std::make_shared<engine::scheduler::EventHub>(*m_dispatcher)),
      m_player(std::make_unique<engine::player::Player>(m_hub, kPlayerSlot)), m_errors(errors)
{
    build();
    translate();
    m_player->setFrameSink(m_screen->frameSink());
    m_hub->setPlayerHandler([this](const engine::PlayerEvent& event) { playerEvent(event); });
}

// The player is stopped and loses the sink before the screen widget goes, as the widget requires.
// Detaching the hub then stops further events from reaching playerEvent.
PreviewPanel::~PreviewPanel()
{
    m_player->stop();
    m_player->setFrameSink(nullptr);
    m_hub->detach();
}

void PreviewPanel::build()
{
    setObjectName(QStringLiteral("PreviewPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_screen = new PlayerWidget(this);
    m_screen->setObjectName(QStringLiteral("panPreview"));
    m_screen->setFixedSize(kScreenWidth, kScreenHeight);
    layout->addWidget(m_screen);

    m_playTime = new QLabel(QStringLiteral("00:00:00 / 00:00:00"), this);
    m_playTime->setObjectName(QStringLiteral("lblPlayTime"));
    m_playTime->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_playTime);

    m_track = new QSlider(Qt::Horizontal, this);
    m_track->setObjectName(QStringLiteral("VideoTrackBar"));
    // Slider values run from 0 to kTrackMax; m_state maps them to and from times.
    m_track->setRange(0, PreviewState::kTrackMax);
    PositionTrack::Hooks hooks;
    // The track keeps whether the thumb is held, so the state is asked for the arithmetic only.
    hooks.valueForTime = [this](int64_t time) { return m_state.trackValueForPosition(time, false); };
    hooks.timeForValue = [this](int value) { return m_state.seekTimeForTrack(value, false); };
    hooks.seek = [this](int64_t time) { seekToTrack(time); };
    // ThumbOrButton: position reports leave the thumb alone while the primary button is down
    // anywhere in the program.
    m_positionTrack = new PositionTrack(m_track, std::move(hooks), PositionTrack::Hold::ThumbOrButton);
    layout->addWidget(m_track);

    // Makes a fixed-size, auto-raised tool button on parent whose click calls slot on this panel.
    auto tool = [this](QWidget* parent, const char* name, auto slot) {
        auto* button = new QToolButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        button->setFixedSize(kButtonSize, kButtonSize);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    // Play and Pause share one place: while a file plays, Pause covers Play.
    auto* playPlace = new QWidget(this);
    playPlace->setFixedSize(kButtonSize, kButtonSize);
    m_playButton = tool(playPlace, "PlayButton", &PreviewPanel::PlayButtonClick);
    m_pauseButton = tool(playPlace, "PauseButton", &PreviewPanel::PauseButtonClick);
    // Pause sits above Play in the same place; showing it hides Play, and hiding it shows Play
    // again.
    m_pauseButton->raise();
    m_pauseButton->hide();
    row->addWidget(playPlace);
    m_stopButton = tool(this, "StopButton", &PreviewPanel::StopButtonClick);
    row->addWidget(m_stopButton);

    m_snapshotButton = tool(this, "SnapshotButton", &PreviewPanel::SnapshotButtonClick);
    // The extra width holds the menu arrow that MenuButtonPopup adds beside the picture.
    m_snapshotButton->setFixedSize(kButtonSize + 14, kButtonSize);
    m_snapshotButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_snapshotMenu = new QMenu(this);
    m_snapshotMenu->setObjectName(QStringLiteral("MenuSnapshot"));
    m_snapshotItem = m_snapshotMenu->addAction(QString(), this, &PreviewPanel::SnapshotButtonClick);
    m_snapshotItem->setObjectName(QStringLiteral("Item12"));
    // The menu's Snapshot item starts disabled; setSnapshotEnabled turns it on and off, and the
    // button itself stays clickable.
    m_snapshotItem->setEnabled(false);
    m_openFolderItem = m_snapshotMenu->addAction(QString(), this, &PreviewPanel::Item22Click);
    m_openFolderItem->setObjectName(QStringLiteral("Item22"));
    m_changeFolderItem = m_snapshotMenu->addAction(QString(), this, &PreviewPanel::Item32Click);
    m_changeFolderItem->setObjectName(QStringLiteral("Item32"));
    m_formatMenu = m_snapshotMenu->addMenu(QString());
    m_formatMenu->menuAction()->setObjectName(QStringLiteral("Item42"));
    // The group makes JPEG and BMP exclusive, and the menu starts with JPEG checked.
    auto* formats = new QActionGroup(this);
    m_jpegItem = m_formatMenu->addAction(QString(), this, &PreviewPanel::JPEG1Click);
    m_jpegItem->setObjectName(QStringLiteral("JPEG1"));
    m_bmpItem = m_formatMenu->addAction(QString(), this, &PreviewPanel::BMP1Click);
    m_bmpItem->setObjectName(QStringLiteral("BMP1"));
    for (QAction* item : {m_jpegItem, m_bmpItem}) {
        item->setCheckable(true);
        formats->addAction(item);
    }
    m_jpegItem->setChecked(true);
    m_snapshotButton->setMenu(m_snapshotMenu);
    row->addWidget(m_snapshotButton);
    row->addStretch(1);

    m_volumePicture = new QLabel(this);
    m_volumePicture->setObjectName(QStringLiteral("VolumePicture"));
    row->addWidget(m_volumePicture);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("VolumeTrackBar"));
    m_volume->setRange(0, PreviewState::kVolumeMax);
    // The volume starts at its maximum.
    m_volume->setValue(PreviewState::kVolumeMax);
    m_volume->setFixedWidth(70);
    // Every change, from the user or from setVolume, reaches the player and is sent on as
    // volumeChanged.
    connect(m_volume, &QSlider::valueChanged, this, &PreviewPanel::VolumeTrackBarChange);
    row->addWidget(m_volume);
    layout->addLayout(row);
    layout->addStretch(1);
}

// Player icons are taken by index: 0 play, 1 pause, 2 stop, 3 snapshot.
void PreviewPanel::applySkin(const Skin& skin)
{
    m_playButton->setIcon(skin.playerIcon(0));
    m_pauseButton->setIcon(skin.playerIcon(1));
    m_stopButton->setIcon(skin.playerIcon(2));
    m_snapshotButton->setIcon(skin.playerIcon(3));
    m_volumePicture->setPixmap(skin.picture(SkinPicture::Volume));
    // Without the skin's picture the empty preview stays black for good.
    m_placeholder = skin.preview();
    // Shows the new skin's picture at once if a placeholder is showing now.
    showPlaceholder(m_placeholderShown);
}

void PreviewPanel::translate()
{
    m_snapshotItem->setText(Translate(QStringLiteral("Snapshot!")));
    m_openFolderItem->setText(Translate(QStringLiteral("Open Snapshot Folder")));
    m_changeFolderItem->setText(Translate(QStringLiteral("Change Snapshot Folder")));
    m_formatMenu->setTitle(Translate(QStringLiteral("Change Snapshot Format")));
    // Names of file formats, the same in every language.
    m_jpegItem->setText(QStringLiteral("JPEG"));
    m_bmpItem->setText(QStringLiteral("BMP"));
    m_playButton->setToolTip(Translate(QStringLiteral("Play")));
    m_pauseButton->setToolTip(Translate(QStringLiteral("Pause")));
    m_stopButton->setToolTip(Translate(QStringLiteral("Stop")));
    m_snapshotButton->setToolTip(Translate(QStringLiteral("Snapshot")));
    m_volume->setToolTip(Translate(QStringLiteral("Volume")));
    // The buttons show only pictures: a screen reader reads what their tips say.
    for (QWidget* control : std::initializer_list<QWidget*>{m_playButton, m_pauseButton, m_stopButton,
                                                            m_snapshotButton, m_volume})
        control->setAccessibleName(control->toolTip());
    m_track->setAccessibleName(Translate(QStringLiteral("Position")));
}

void PreviewPanel::setSnapshotEnabled(bool enabled)
{
    m_snapshotItem->setEnabled(enabled);
}

void PreviewPanel::setControlsEnabled(bool enabled)
{
    // Play, Pause and Stop stay enabled.
    for (QWidget* control : std::initializer_list<QWidget*>{m_track, m_volume, m_snapshotButton})
        control->setEnabled(enabled);
}

int PreviewPanel::volume() const
{
    return m_volume->value();
}

void PreviewPanel::setVolume(int volume)
{
    // The same value changes nothing and tells no one, so two tracks that follow each other settle.
    m_volume->setValue(volume);
}

// Stops only when a file is open; the result says whether it was.
bool PreviewPanel::stopIfActive()
{
    if (!m_player->isOpen())
        return false;
    StopButtonClick();
    return true;
}

// Without an m_currentItem callback there is no selected row. A DVD row's input comes from
// m_dvdInput. A file row's input is its source, or nothing when the file no longer exists. m_state
// then decides whether to do nothing, resume or open.
void PreviewPanel::PlayButtonClick()
{
    AddHistoryEntry(QStringLiteral("Preview Player Play is clicked."));
    const int row = m_currentItem ? m_currentItem() : -1;
    const bool hasItem = row >= 0 && row < m_list.count();
    QString input;
    if (hasItem) {
        if (m_list.DVDMode)
            input = m_dvdInput ? m_dvdInput(row) : QString();
        else if (const QString& source = m_list.MediaList[static_cast<size_t>(row)].Source;
                 QFileInfo::exists(source))
            input = source;
    }
    const PreviewPlay step = m_state.play(hasItem, !input.isEmpty());
    if (step == PreviewPlay::Nothing)
        return;
    // Pause shows and the placeholder goes before the open, so a failed open leaves Pause showing.
    m_pauseButton->show();
    showPlaceholder(false);
    if (step == PreviewPlay::Resume)
        m_player->resume();
    else if (step == PreviewPlay::Open)
        OpenVideo(input);
}

// Returns false when the engine check fails, with nothing else changed. If the player cannot open
// the file, the error is logged and reported and false is returned. A sound error is only
// reported, and the file plays without sound.
bool PreviewPanel::OpenVideo(const QString& file)
{
    if (m_engineCheck && !m_engineCheck())
        return false;
    // Cleared first, so the old file's last picture never shows over the new one.
    m_screen->clear();
    if (!m_player->open(filenames::toStd(file), false)) {
        // The engine's words name the file. The pause button stays until Stop, as Play showed it.
        const QString error = filenames::fromBytes(m_player->lastError());
        AddHistoryEntry(error);
        m_errors.reportError(error, QStringLiteral("CLM_FFPlayerOpen"));
        return false;
    }
    // Set only after a successful open.
    m_playing = file;
    if (!m_player->soundError().empty()) {
        // The pictures play on without the sound; the user is told why it is silent.
        const QString error = QString::fromStdString(m_player->soundError());
        if (ActionHistory* history = currentHistory())
            history->appendLine(error);
        m_errors.reportError(Translate(QStringLiteral("Error loading SDL library")) + QStringLiteral(": ") +
                                 error + QStringLiteral(" (") + filenames::forDisplay(file) +
                                 QLatin1Char(')'),
                             QStringLiteral("CLM_SDlLibLoad"));
    }
    // The duration is taken here and again from the FileOpened event.
    m_state.setDuration(m_player->durationUs());
    m_screen->setAspectRatio(m_player->aspectRatio());
    m_pauseButton->show();
    return true;
}

void PreviewPanel::PauseButtonClick()
{
    AddHistoryEntry(QStringLiteral("Preview Player Pause is clicked."));
    // The next Play press then goes through m_state, which may choose to resume.
    m_player->togglePause();
    m_pauseButton->hide();
}

// Leaves the panel at rest: the state says stopped and the thumb goes to 0 without seeking. The
// picture is dropped, the placeholder and Play show again, and the stopped time text is set.
void PreviewPanel::StopButtonClick()
{
    m_player->stop();
    // The player has stopped by now; its own report of it may still be on its way.
    m_state.setLastState(engine::PlayState::Stop);
    m_positionTrack->setValue(0);
    m_screen->clear();
    showPlaceholder(true);
    m_pauseButton->hide();
    m_playTime->setText(m_state.stoppedText());
}

void PreviewPanel::playerEvent(const engine::PlayerEvent& event)
{
    switch (event.kind) {
    case engine::PlayerEvent::Kind::FileOpened:
        // A failed open keeps the duration already set.
        if (event.error.empty())
            m_state.setDuration(event.durationUs);
        break;
    case engine::PlayerEvent::Kind::Position:
        FFPlayerPosition(event.positionUs);
        break;
    case engine::PlayerEvent::Kind::State:
        m_state.setLastState(event.state);
        // An end reported before the player was opened again belongs to the file that ended.
        if (event.state == engine::PlayState::End && m_player->state() == engine::PlayState::End)
            StopButtonClick();
        break;
    }
}

void PreviewPanel::FFPlayerPosition(int64_t position)
{
    // A report that arrives after a stop belongs to the run that ended.
    if (!m_player->isOpen())
        return;
    // The thumb moves only while not held; the time text updates whenever m_state gives one.
    m_positionTrack->report(position);
    if (const std::optional<QString> text = m_state.playTimeText(position))
        m_playTime->setText(*text);
}

void PreviewPanel::seekToTrack(int64_t time)
{
    // A seek with nothing open is dropped.
    if (m_player->isOpen())
        m_player->seek(time);
}

void PreviewPanel::VolumeTrackBarChange(int value)
{
    m_player->setVolume(value);
    emit volumeChanged(value);
}

// Saves the player's current picture under the selected row's title. It does nothing when nothing
// is open, no picture is decoded or no row is selected. The folder is the shared one when given,
// else the panel's own.
void PreviewPanel::SnapshotButtonClick()
{
    // Nothing decoded (stopped, or not yet started): nothing to save and nothing to say.
    if (!m_player->isOpen())
        return;
    const engine::Image picture = m_player->currentFrame();
    const int row = m_currentItem ? m_currentItem() : -1;
    if (picture.isNull() || picture.width == 0 || row < 0 || row >= m_list.count())
        return;
    // The title is the selected item's, even while the preview plays another.
    const QString& title = m_list.MediaList[static_cast<size_t>(row)].DestinationTitle;
    const QString folder = m_snapshotFolder ? *m_snapshotFolder : m_ownSnapshotFolder;
    const SnapshotFormat format = m_state.snapshotFormat();
    // The path the error message names if taking the snapshot fails.
    const QString path = m_state.snapshotNames().nextPath(folder, title, format);
    const Result<QString> taken = takeSnapshot(m_state.snapshotNames(), picture, folder, title, format);
    // Success is silent.
    if (taken)
        return;
    AddHistoryEntry(taken.error());
    dialogs::message(this, QMessageBox::Critical,
                     Translate(QStringLiteral("Cannot take snapshot.")) + QLatin1Char('\n') +
                         Translate(QStringLiteral("Make sure Snapshot Folder is available.")) +
                         QLatin1Char('\n') + filenames::forDisplay(path));
}

void PreviewPanel::Item22Click()
{
    if (m_openFolder)
        m_openFolder(m_snapshotFolder ? *m_snapshotFolder : m_ownSnapshotFolder);
}

void PreviewPanel::Item32Click()
{
    // A reference, so the choice is written into whichever folder is in use; an empty answer, as
    // from a cancelled dialog, keeps it.
    QString& folder = m_snapshotFolder ? *m_snapshotFolder : m_ownSnapshotFolder;
    const QString chosen =
        m_chooseFolder
            ? m_chooseFolder(folder)
            : QFileDialog::getExistingDirectory(this, Translate(QStringLiteral("Select folder")), folder);
    if (!chosen.isEmpty())
        folder = chosen;
}

void PreviewPanel::JPEG1Click()
{
    m_state.setSnapshotFormat(SnapshotFormat::Jpeg);
    // The action group unchecks the other format.
    m_jpegItem->setChecked(true);
}

void PreviewPanel::BMP1Click()
{
    m_state.setSnapshotFormat(SnapshotFormat::Bmp);
    m_bmpItem->setChecked(true);
}

void PreviewPanel::showPlaceholder(bool shown)
{
    // The flag is kept for applySkin. When hidden, a null pixmap leaves the screen black until a
    // picture arrives.
    m_placeholderShown = shown;
    m_screen->setPlaceholder(shown ? m_placeholder : QPixmap());
}

} // namespace wavelorn
