// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/crop_form.h"

#include "editing/crop_previews.h"
#include "editing/sound_notice.h"
#include "engine/dvd/dvd_input_text.h"
#include "engine/filters/native_stage.h"
#include "engine/library.h"
#include "engine/player/player.h"
#include "engine/scheduler/event_hub.h"
#include "preview/position_track.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/qt_dispatcher.h"
#include "support/skin.h"
#include "support/translation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace wavelorn {

namespace {

constexpr int kMargin = 15;
constexpr int kPreviewTop = 27;
constexpr int kOutputLeft = 372;
constexpr int kControlsTop = kPreviewTop + CropState::kPanelHeight + 8;
constexpr int kTrackWidth = 440;
constexpr int kPagesTop = kControlsTop + 36;
constexpr int kPagesHeight = 138;
constexpr int kButtonsTop = kPagesTop + kPagesHeight + 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 28;
constexpr int kSpinMaximum = 5000;

} // namespace

// Each of these is made from the one before it: the hub over the dispatcher, and both players over
// the hub with their own slot numbers.
CropForm::CropForm(const Skin& skin, ErrorSink& errors, const QString& libraryFolder, QWidget* parent)
    : QDialog(parent), m_dispatcher(std::make_unique<QtDispatcher>(this)),
      m_hub(std::make_shared<engine::scheduler::EventHub>(*m_dispatcher)),
      m_source(std::make_unique<engine::player::Player>(m_hub, kSourceSlot)),
      m_output(std::make_unique<engine::player::Player>(m_hub, kOutputSlot)), m_libraryFolder(libraryFolder),
      m_errors(errors)
{
    // One shared counter per entry of m_live is registered with LiveValues; the returned ids are
    // kept so that the destructor can remove exactly these entries again.
    for (size_t i = 0; i < m_live.size(); ++i) {
        m_live[i] = std::make_shared<std::atomic<int>>(0);
        m_liveIds[i] = engine::filters::LiveValues::add(m_live[i]);
    }
    // translate must follow build, because it writes into the widgets build makes and sizes the
    // window from the buttons' size hints; the frame sinks come from the two views that build
    // makes.
    build(skin);
    translate();
    m_source->setFrameSink(m_sourceView->frameSink());
    m_output->setFrameSink(m_outputView->frameSink());
    m_output->setMuted(true);
    // The hook holds its own reference to the overlays rather than capturing this, so drawing does
    // not go through the form.
    std::shared_ptr<FrameOverlays> overlays = m_overlays;
    m_output->setVideoHook([overlays](engine::HookInfo& info) { overlays->draw(info); });
    // Events from both players arrive through this one handler, which tells them apart by slot.
    m_hub->setPlayerHandler([this](const engine::PlayerEvent& event) { playerEvent(event); });
}

CropForm::~CropForm()
{
    // The players stop and lose their frame sinks before the views go away, and the hub is
    // detached so that no late event reaches a form being destroyed; the live values are
    // unregistered last.
    m_source->stop();
    m_output->stop();
    m_source->setFrameSink(nullptr);
    m_output->setFrameSink(nullptr);
    m_hub->detach();
    for (int id : m_liveIds)
        engine::filters::LiveValues::remove(id);
}

void CropForm::build(const Skin& skin)
{
    setObjectName(QStringLiteral("CropForm"));

    m_sourceCaption = new QLabel(this);
    m_sourceCaption->setGeometry(kMargin, 6, CropState::kPanelWidth, 20);
    m_outputCaption = new QLabel(this);
    m_outputCaption->setGeometry(kOutputLeft, 6, CropState::kPanelWidth, 20);

    m_sourceView = new SourcePreview(m_crop, this);
    m_sourceView->setObjectName(QStringLiteral("panPreview1"));
    m_sourceView->setGeometry(kMargin, kPreviewTop, CropState::kPanelWidth, CropState::kPanelHeight);
    // One set of callbacks serves all eight handles; each handle passes its own CropHandle value
    // when pressed.
    CropHandleWidget::Callbacks callbacks{
        [this](CropHandle handle, QPoint pos) { handlePressed(handle, pos); },
        [this](QPoint pos) { handleMoved(pos); }, [this] { handleReleased(); }};
    static const char* const handleNames[kCropHandleCount] = {
        "szLeftTop",     "szTopMiddle",    "szRightTop",   "szRightMiddle",
        "szRightBottom", "szBottomMiddle", "szLeftBottom", "szLeftMiddle"};
    // The handles are children of the source preview, so their positions are in its coordinates;
    // they stay hidden until placeHandles finds a picture size.
    for (int i = 0; i < kCropHandleCount; ++i) {
        m_handles[size_t(i)] = new CropHandleWidget(static_cast<CropHandle>(i), callbacks, m_sourceView);
        m_handles[size_t(i)]->setObjectName(QString::fromLatin1(handleNames[i]));
        m_handles[size_t(i)]->hide();
    }

    m_outputView = new OutputPreview(this);
    m_outputView->setObjectName(QStringLiteral("Panel1"));
    m_outputView->setGeometry(kOutputLeft, kPreviewTop, CropState::kPanelWidth, CropState::kPanelHeight);
    // Over the output's picture, which has nothing to hold: the original keeps its crop handles free.
    m_soundNotice = new SoundNotice(this);
    m_soundNotice->setGeometry(kOutputLeft, kPreviewTop, CropState::kPanelWidth, 24);

    // Makes an auto-raised 20×20 icon button and connects its click to the given member function.
    auto tool = [this](const char* name, const QIcon& icon, auto slot) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(icon);
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    m_playButton = tool("PlayButton", skin.playerIcon(0), &CropForm::play);
    m_pauseButton = tool("PauseButton", skin.playerIcon(1), &CropForm::pause);
    m_stopButton = tool("StopButton", skin.playerIcon(2), &CropForm::stop);
    int x = kMargin;
    // The buttons are 28 wide with 4 pixels between them: with kMargin 15 they stand at 15, 47 and
    // 79, x ends at 111 and the track starts at 115.
    for (QToolButton* button : {m_playButton, m_pauseButton, m_stopButton}) {
        button->setGeometry(x, kControlsTop, 28, 28);
        // Play and pause latch and stay down to show the state; stop is a plain push button.
        button->setCheckable(button != m_stopButton);
        x += 32;
    }
    // In an exclusive group, checking one latch unchecks the other, but the checked one cannot
    // simply be unchecked; releaseLatches works around that.
    auto* latches = new QButtonGroup(this);
    latches->setExclusive(true);
    latches->addButton(m_playButton);
    latches->addButton(m_pauseButton);

    m_track = new QSlider(Qt::Horizontal, this);
    m_track->setObjectName(QStringLiteral("videotrackbar"));
    m_track->setGeometry(x + 4, kControlsTop + 4, kTrackWidth, 20);
    // The maximum is the slider's width, set when the window is shown, so the mapping reads it each time.
    PositionTrack::Hooks hooks;
    // Maps a time in microseconds to a slider value in int64 before narrowing: with a duration of
    // 10,000,000 and maximum 440, time 5,000,000 gives 220. No value while the duration is
    // unknown.
    hooks.valueForTime = [this](int64_t time) -> std::optional<int> {
        if (m_duration <= 0)
            return std::nullopt;
        return static_cast<int>(time * m_track->maximum() / m_duration);
    };
    // The inverse mapping: value 220 with maximum 440 and duration 10,000,000 gives 5,000,000 µs.
    // No time while the maximum is still 0.
    hooks.timeForValue = [this](int value) -> std::optional<int64_t> {
        if (m_track->maximum() <= 0)
            return std::nullopt;
        return int64_t(value) * m_duration / m_track->maximum();
    };
    hooks.seek = [this](int64_t time) { seekToTrack(time); };
    m_positionTrack = new PositionTrack(m_track, std::move(hooks), PositionTrack::Hold::ThumbOrButton);

    // The volume icon starts 12 pixels right of the position track; the volume slider then fills
    // the row up to the output panel's right edge.
    const int volumeLeft = m_track->geometry().right() + 12;
    m_volumeIcon = new QLabel(this);
    m_volumeIcon->setGeometry(volumeLeft, kControlsTop + 4, 20, 20);
    const QPixmap volumePicture = skin.picture(SkinPicture::Volume);
    // The picture is scaled to 20×20 times its own pixel ratio, so it fits the 20-pixel label at
    // that ratio.
    m_volumeIcon->setPixmap(volumePicture.scaled(QSize(20, 20) * volumePicture.devicePixelRatio(),
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_volumeTrack = new QSlider(Qt::Horizontal, this);
    m_volumeTrack->setObjectName(QStringLiteral("VolumeTrackBar"));
    // 0 to 128, the same range setVolume clamps to.
    m_volumeTrack->setRange(0, 128);
    m_volumeTrack->setValue(128);
    m_volumeTrack->setGeometry(volumeLeft + 24, kControlsTop + 4,
                               kOutputLeft + CropState::kPanelWidth - volumeLeft - 24, 20);
    // Only the source player gets the volume, the output being muted; the value is also passed on
    // through volumeChanged.
    connect(m_volumeTrack, &QSlider::valueChanged, this, [this](int value) {
        m_source->setVolume(value);
        emit volumeChanged(value);
    });

    // The tabs get empty captions here; translate names them by index 0, 1 and 2.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_pages->setGeometry(kMargin, kPagesTop, kOutputLeft + CropState::kPanelWidth - kMargin, kPagesHeight);
    m_pages->addTab(buildCropPage(), QString());
    m_pages->addTab(buildAdjustPage(), QString());
    m_pages->addTab(buildOverlayPage(), QString());

    // Push buttons do not become default on focus, so Enter goes only to OK, the one set as
    // default.
    auto push = [this](const char* name, auto slot) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    m_resetButton = push("spSkinButton2", &CropForm::resetAll);
    m_applyButton = push("spSkinButton1", &CropForm::apply);
    m_okButton = push("spSkinButton4", &CropForm::accept);
    m_cancelButton = push("spSkinButton5", &CropForm::reject);
    m_okButton->setDefault(true);
}

// Row 0 holds the aspect box and the flip box; the four number boxes fill rows 1 and 2 two by two:
// left and top in row 1, width and height in row 2, each with its label in the column before it.
QWidget* CropForm::buildCropPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);
    m_aspectLabel = new QLabel(page);
    m_aspect = new QComboBox(page);
    m_aspect->setObjectName(QStringLiteral("cmbAspectRatio"));
    // The index is what counts: 0 and 1 get their texts in translate, and 2 and 3 are fixed
    // ratios. The index goes to outputLayout and applyToItem, and is stored in the item.
    m_aspect->addItems({QString(), QString(), QStringLiteral("4:3"), QStringLiteral("16:9")});
    connect(m_aspect, &QComboBox::currentIndexChanged, this, &CropForm::aspectChanged);
    grid->addWidget(m_aspectLabel, 0, 0);
    grid->addWidget(m_aspect, 0, 1);

    m_flip = new QCheckBox(page);
    m_flip->setObjectName(QStringLiteral("chFlipVertical"));
    connect(m_flip, &QCheckBox::toggled, this, &CropForm::flipToggled);
    grid->addWidget(m_flip, 0, 2, 1, 2);

    static const char* const names[4] = {"edLeft", "edTop", "edWidth", "edHeight"};
    for (int i = 0; i < 4; ++i) {
        m_editLabels[size_t(i)] = new QLabel(page);
        auto* box = new QSpinBox(page);
        box->setObjectName(QString::fromLatin1(names[i]));
        box->setRange(0, kSpinMaximum);
        box->setMinimumWidth(70);
        connect(box, &QSpinBox::valueChanged, this, &CropForm::editsChanged);
        m_editBoxes[size_t(i)] = box;
        m_editLabels[size_t(i)]->setBuddy(box);
        grid->addWidget(m_editLabels[size_t(i)], 1 + i / 2, (i % 2) * 2);
        grid->addWidget(box, 1 + i / 2, (i % 2) * 2 + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

// Besides the captions, this reads widgets from all three pages and ends by sizing the buttons and
// fixing the window size, so it runs only after build.
void CropForm::translate()
{
    setWindowTitle(Translate(QStringLiteral("Edit")));
    m_sourceCaption->setText(Translate(QStringLiteral("Original Preview")));
    m_outputCaption->setText(Translate(QStringLiteral("Output Preview")));
    m_pages->setTabText(0, Translate(QStringLiteral("Crop")));
    m_pages->setTabText(1, Translate(QStringLiteral("Adjust")));
    m_pages->setTabText(2, Translate(QStringLiteral("Overlay")));
    m_aspect->setItemText(0, Translate(QStringLiteral("Keep Original")));
    m_aspect->setItemText(1, Translate(QStringLiteral("Full Screen")));
    const QString colon = QStringLiteral(":");
    m_aspectLabel->setText(Translate(QStringLiteral("Aspect")) + colon);
    static const char* const edits[4] = {"Crop area left", "Crop area top", "Crop area width",
                                         "Crop area height"};
    for (size_t i = 0; i < 4; ++i)
        m_editLabels[i]->setText(Translate(QString::fromLatin1(edits[i])) + colon);
    m_flip->setText(Translate(QStringLiteral("Flip video vertically")));
    m_playButton->setToolTip(Translate(QStringLiteral("Play full video")));
    m_pauseButton->setToolTip(Translate(QStringLiteral("Pause")));
    m_stopButton->setToolTip(Translate(QStringLiteral("Stop")));
    // The player's buttons show only pictures: a screen reader reads what their tips say.
    for (QToolButton* button : {m_playButton, m_pauseButton, m_stopButton})
        button->setAccessibleName(button->toolTip());
    m_track->setAccessibleName(Translate(QStringLiteral("Position")));
    m_volumeTrack->setAccessibleName(Translate(QStringLiteral("Volume")));
    m_pages->setAccessibleName(windowTitle());
    m_soundNotice->translate();
    showLanding();

    static const char* const adjustments[4] = {"Brightness", "Contrast", "Saturation", "Hue"};
    for (size_t i = 0; i < 4; ++i)
        m_adjustBoxes[i]->setText(Translate(QString::fromLatin1(adjustments[i])) + colon);
    m_volumeLabel->setText(Translate(QStringLiteral("Volume")) + QStringLiteral(" (%):"));
    m_deinterlace->setText(Translate(QStringLiteral("Deinterlace")));
    m_pictureBox->setText(Translate(QStringLiteral("Picture")));
    m_textBox->setText(Translate(QStringLiteral("Text")));
    m_fontButton->setText(Translate(QStringLiteral("Font")));
    for (size_t i = 0; i < 4; ++i)
        m_adjustTracks[i]->setAccessibleName(Translate(QString::fromLatin1(adjustments[i])));
    m_picturePath->setAccessibleName(m_pictureBox->text());
    m_text->setAccessibleName(m_textBox->text());
    m_browse->setAccessibleName(Translate(QStringLiteral("Choose a picture")));
    // The four offset labels alternate: even indexes are X offsets and odd ones Y offsets.
    for (size_t i = 0; i < 4; ++i)
        m_offsetLabels[i]->setText(
            Translate(i % 2 == 0 ? QStringLiteral("X - offset") : QStringLiteral("Y - offset")) + colon);

    m_resetButton->setText(Translate(QStringLiteral("Reset All")));
    m_applyButton->setText(Translate(QStringLiteral("Apply")));
    m_okButton->setText(Translate(QStringLiteral("OK")));
    m_cancelButton->setText(Translate(QStringLiteral("Cancel")));
    // The buttons line up from the right edge; a longer caption widens its own button.
    int right = kOutputLeft + CropState::kPanelWidth;
    for (QPushButton* button : {m_cancelButton, m_okButton, m_applyButton, m_resetButton}) {
        const int width = std::max(kButtonWidth, button->sizeHint().width());
        button->setGeometry(right - width, kButtonsTop, width, kButtonHeight);
        right -= width + 4;
    }
    const QRect cancel = m_cancelButton->geometry();
    // The window is fixed at the cancel button's right and bottom edges plus the margin, which
    // keeps all the absolute geometry in view.
    setFixedSize(cancel.left() + cancel.width() + kMargin, cancel.top() + cancel.height() + kMargin);
}

// Returns m_applied, so it is also true when Apply succeeded and the user then cancelled. m_item
// is cleared afterwards, so a later apply writes nothing.
bool CropForm::edit(MediaFile& item, const QString& source)
{
    // Shown by exec itself: a window already visible would not become modal.
    prepare(item, source);
    exec();
    m_item = nullptr;
    return m_applied;
}

// Centres the window on the primary screen only when it has no parent; a window already shown is
// only prepared again for the new item.
void CropForm::begin(MediaFile& item, const QString& source)
{
    prepare(item, source);
    if (!isVisible()) {
        if (!parentWidget())
            if (const QScreen* screen = QApplication::primaryScreen())
                move(screen->availableGeometry().center() - rect().center());
        show();
    }
}

// Resets everything tied to one item; m_firstOpenPending makes only the first successful open of
// this showing load the item's stored edits.
void CropForm::prepare(MediaFile& item, const QString& source)
{
    m_item = &item;
    m_sourceFile = source;
    m_applied = false;
    m_firstOpenPending = true;
    // The last item's picture size must not measure this one's crop if this file does not open.
    m_crop.setFrame(0, 0);
    placeHandles();
    // One slider step per pixel of the track's width; the mapping hooks read this maximum each
    // time.
    m_track->setMaximum(m_track->width());
    m_okButton->setFocus();
    openVideo(false);
}

void CropForm::setVolume(int volume)
{
    // Out-of-range values are pinned: 200 becomes 128 and -5 becomes 0.
    m_volumeTrack->setValue(std::clamp(volume, 0, 128));
}

int CropForm::volume() const
{
    return m_volumeTrack->value();
}

// The boxes are in the order left, top, width, height.
CropEdits CropForm::edits() const
{
    return {m_editBoxes[0]->value(), m_editBoxes[1]->value(), m_editBoxes[2]->value(),
            m_editBoxes[3]->value()};
}

// A plain file passes through unchanged, and so does a disc input string that does not parse.
std::string CropForm::playerInput() const
{
    std::string input = filenames::toStd(m_sourceFile);
    if (!engine::dvd::isDvdInput(input))
        return input;
    // A title is read without its own deinterlacing: the original shows as the disc holds it, and the
    // output gets the one deinterlacer the box asks for, as the conversion gives it one.
    std::string error;
    std::optional<engine::dvd::DvdTitleRequest> request = engine::dvd::parseDvdInput(input, error);
    if (!request)
        return input;
    request->deinterlace = false;
    return engine::dvd::formatDvdInput(*request);
}

bool CropForm::itemDeinterlacedByItsInput() const
{
    return m_item && m_item->DVDTitleInfo && m_item->DVDTitleInfo->Deinterlace;
}

// Failures are reported under a code that depends on the slot and are also written to the history.
bool CropForm::openPlayer(engine::player::Player& player, int slot)
{
    if (player.open(playerInput(), true))
        return true;
    const QString error = QString::fromStdString(player.lastError());
    m_errors.reportError(error, slot == kSourceSlot ? QStringLiteral("CLM_FFPlayer1Open")
                                                    : QStringLiteral("CLM_FFPlayer2Open"));
    AddHistoryEntry(error);
    return false;
}

// If the libraries cannot be loaded, neither player opens. If the source fails, the output is
// still opened but neither is started.
void CropForm::openVideo(bool paused)
{
    m_outputView->clear();
    // The players share the engine's libraries; the first one to need them loads them.
    if (!engine::avLibLoaded() && !engine::loadAVLib(m_libraryFolder.toStdString())) {
        const QString error = QString::fromStdString(engine::avLibLastErrMsg());
        m_errors.reportError(error, QStringLiteral("CLM_FFPlayer1LoadAVLib"));
        AddHistoryEntry(error);
        return;
    }
    const bool sourceOpen = openPlayer(*m_source, kSourceSlot);
    // The output player is muted: the original's sound is the one heard.
    if (sourceOpen)
        m_soundNotice->follow(*m_source);
    else
        m_soundNotice->hide();
    if (sourceOpen) {
        // The duration is taken here already; the FileOpened event sets it again when it arrives.
        m_duration = m_source->durationUs();
        m_source->setVolume(m_volumeTrack->value());
        // Later opens, after stop and play, keep what the user has changed.
        if (m_firstOpenPending) {
            m_firstOpenPending = false;
            setUpFromItem();
        }
    }
    // After the set-up, so that the output opens with the item's deinterlacing and adjustments.
    updateVideoFilters();
    const bool outputOpen = openPlayer(*m_output, kOutputSlot);
    // Both start together, so that the two pictures stay side by side in time.
    if (!paused && sourceOpen && outputOpen) {
        m_source->resume();
        m_output->resume();
        m_playButton->setChecked(true);
    }
}

void CropForm::setUpFromItem()
{
    const MediaEdits& stored = m_item->Edits;
    // A picture of pixels that are not square (a 16:9 DVD title is stored 720×576) is shown and
    // cropped at its display aspect, as every player shows it and the conversion keeps it.
    const int frameWidth = m_source->videoWidth();
    const int frameHeight = m_source->videoHeight();
    const double aspect = m_source->aspectRatio();
    // Pixels count as square when the size or ratio is unknown, or when the ratio is within 0.01
    // of width/height. For 720×576 at 16:9, 1.778 against 1.25 is not square, so the frame is
    // given as 720 wide and lround(720/1.778) = 405 high at that ratio.
    const bool squarePixels = frameWidth <= 0 || frameHeight <= 0 || aspect <= 0.0 ||
                              std::abs(aspect - double(frameWidth) / frameHeight) < 0.01;
    if (squarePixels)
        m_crop.setFrame(frameWidth, frameHeight);
    else
        m_crop.setFrame(frameWidth, frameHeight, static_cast<int>(std::lround(frameWidth / aspect)), aspect);
    m_sourceView->setAspectRatio(squarePixels ? 0.0 : aspect);
    // At least 1, so that with no picture size the boxes still get a positive maximum.
    const int width = std::max(m_crop.frameWidth(), 1);
    const int height = std::max(m_crop.frameHeight(), 1);
    // Left and width are limited by the frame's width; top and height by its height.
    for (int i : {0, 2})
        m_editBoxes[size_t(i)]->setMaximum(width);
    for (int i : {1, 3})
        m_editBoxes[size_t(i)]->setMaximum(height);

    // The effects are loaded before the crop values, the flip box and the aspect box.
    loadEffects(stored);
    {
        // Loading the box is not the user's checking it: nothing is reset.
        const QSignalBlocker quiet(m_flip);
        m_flip->setChecked(stored.FlipVertical);
    }
    // setEdits is silent, so the handles and the output are laid out once at the end instead of
    // after each box.
    setEdits(m_crop.editsFromItem(stored));
    {
        const QSignalBlocker quiet(m_aspect);
        // A stored index out of range is pinned: 7 becomes 3 with four items, and -1 becomes 0.
        m_aspect->setCurrentIndex(std::clamp(stored.AspectRatio, 0, m_aspect->count() - 1));
    }
    placeHandles();
    layOutOutput();
}

// Each box is written with its signal blocked, so editsChanged does not run on a half-written set;
// callers must place the handles and lay out the output themselves.
void CropForm::setEdits(const CropEdits& edits)
{
    const int values[4] = {edits.left, edits.top, edits.width, edits.height};
    for (size_t i = 0; i < 4; ++i) {
        const QSignalBlocker quiet(m_editBoxes[i]);
        m_editBoxes[i]->setValue(values[i]);
    }
}

// Moves the selection from the boxes; without a picture size the handles and the selection are
// hidden.
void CropForm::placeHandles()
{
    m_crop.placeFromEdits(edits());
    const bool shown = m_crop.hasFrame();
    for (CropHandleWidget* handle : m_handles) {
        handle->move(m_crop.handlePosition(handle->handle()));
        handle->setVisible(shown);
    }
    m_sourceView->setSelectionShown(shown);
}

// The output region depends on the crop, the aspect index and the flip, so any change to one of
// them comes through here.
void CropForm::layOutOutput()
{
    m_outputView->setRegion(m_crop.outputLayout(edits(), m_aspect->currentIndex(), m_flip->isChecked()),
                            m_flip->isChecked());
    showLanding();
}

QString CropForm::overlayLanding() const
{
    return m_landing->text();
}

void CropForm::editsChanged()
{
    placeHandles();
    layOutOutput();
}

void CropForm::aspectChanged()
{
    layOutOutput();
}

// Checking flip while a picture is shown resets the crop, the effects and the aspect; unchecking
// it only lays the output out again.
void CropForm::flipToggled(bool checked)
{
    if (checked && m_sourceView->hasPicture())
        resetAll();
    layOutOutput();
}

// The selection is told whether the source has stopped.
void CropForm::handlePressed(CropHandle handle, QPoint pos)
{
    m_crop.pressHandle(handle, pos, sourceStopped());
}

// When the selection reports no change, nothing is moved. Otherwise all handles follow, the boxes
// take the dragged rectangle when it can be read back, and the output and the source preview are
// redrawn.
void CropForm::handleMoved(QPoint pos)
{
    if (!m_crop.moveHandle(pos))
        return;
    for (CropHandleWidget* handle : m_handles)
        handle->move(m_crop.handlePosition(handle->handle()));
    if (const std::optional<CropEdits> read = m_crop.selectionToEdits())
        setEdits(*read);
    layOutOutput();
    m_sourceView->update();
}

void CropForm::handleReleased()
{
    m_crop.releaseHandle();
}

void CropForm::resetAll()
{
    // Like reading the selection back, this needs a picture.
    if (!m_sourceView->hasPicture() || !m_crop.hasFrame())
        return;
    // The full frame: left 0, top 0 and the frame's own width and height.
    setEdits({0, 0, m_crop.frameWidth(), m_crop.frameHeight()});
    resetEffects();
    placeHandles();
    {
        const QSignalBlocker quiet(m_aspect);
        m_aspect->setCurrentIndex(0);
    }
    layOutOutput();
}

void CropForm::apply()
{
    // With no item, as after edit returns, nothing is written.
    if (!m_item)
        return;
    MediaEdits& target = m_item->Edits;
    try {
        if (!m_crop.hasFrame())
            throw std::runtime_error("no picture size");
        // A typed crop that runs past the picture's edge would leave a negative margin, which no
        // conversion can honour: what lies outside the picture is not kept.
        CropEdits kept = edits();
        // Clamps to the frame: with a width of 720, left 700 and width 100 give width 20, and left
        // 800 gives left 720 and width 0.
        kept.left = std::min(kept.left, m_crop.frameWidth());
        kept.top = std::min(kept.top, m_crop.frameHeight());
        kept.width = std::min(kept.width, m_crop.frameWidth() - kept.left);
        kept.height = std::min(kept.height, m_crop.frameHeight() - kept.top);
        m_crop.applyToItem(kept, m_aspect->currentIndex(), target);
        applyEffects(target);
        if (m_item->DVDTitleInfo) {
            // A title deinterlaces as it is read, as the main window's box has it do: the box is the
            // title's, and the edits add no second deinterlacer.
            m_item->DVDTitleInfo->Deinterlace = m_deinterlace->isChecked();
            target.Deinterlace = false;
        }
        target.FlipVertical = m_flip->isChecked();
        m_applied = true;
    } catch (const std::exception&) {
        m_errors.reportError(Translate(QStringLiteral("Error setting cropped area")) + QStringLiteral(": ") +
                                 m_sourceFile,
                             QStringLiteral("CLM_CropSet"));
    }
}

void CropForm::accept()
{
    // The window closes even when apply failed; the failure has been reported by then.
    apply();
    QDialog::accept();
}

void CropForm::done(int result)
{
    // However the window closes, both players stop with it.
    stop();
    QDialog::done(result);
}

// Closing by the title bar stops both players too.
void CropForm::closeEvent(QCloseEvent* event)
{
    stop();
    QDialog::closeEvent(event);
}

// The source counts as stopped when it is not open, or its last reported state is Stop or End.
bool CropForm::sourceStopped() const
{
    return !m_source->isOpen() || m_lastState == engine::PlayState::Stop ||
           m_lastState == engine::PlayState::End;
}

// A paused source resumes with the output; in any other state both players are opened again from
// the start with the current edits.
void CropForm::play()
{
    if (m_source->isOpen() && m_source->paused()) {
        m_source->resume();
        if (m_output->isOpen())
            m_output->resume();
        m_playButton->setChecked(true);
        return;
    }
    openVideo(false);
}

void CropForm::pause()
{
    if (m_source->isOpen())
        m_source->pause();
    if (m_output->isOpen())
        m_output->pause();
    m_pauseButton->setChecked(true);
}

// Unchecking a latched button is refused while its group is exclusive, so exclusivity is lifted
// around each uncheck.
void CropForm::releaseLatches()
{
    for (QToolButton* button : {m_playButton, m_pauseButton}) {
        if (QButtonGroup* group = button->group()) {
            group->setExclusive(false);
            button->setChecked(false);
            group->setExclusive(true);
        }
    }
}

void CropForm::stop()
{
    releaseLatches();
    // Any drag in progress ends with the playback.
    m_crop.releaseHandle();
    m_source->stop();
    m_output->stop();
    // Both have stopped by now; their own reports of it may still be on their way.
    m_lastState = engine::PlayState::Stop;
    // The position slider is moved to its maximum.
    m_positionTrack->setValue(m_track->maximum());
    m_outputView->clear();
}

void CropForm::playerEvent(const engine::PlayerEvent& event)
{
    // From the output player only state changes matter, and they just redraw its view; position,
    // duration and state come from the source.
    if (event.player == kOutputSlot) {
        if (event.kind == engine::PlayerEvent::Kind::State)
            m_outputView->update();
        return;
    }
    switch (event.kind) {
    case engine::PlayerEvent::Kind::FileOpened:
        if (event.error.empty())
            m_duration = event.durationUs;
        break;
    case engine::PlayerEvent::Kind::Position:
        position(event.positionUs);
        break;
    case engine::PlayerEvent::Kind::State:
        m_lastState = event.state;
        // End runs stop, which stops the output player as well and releases the latches.
        if (event.state == engine::PlayState::End)
            stop();
        if (event.state == engine::PlayState::Stop || event.state == engine::PlayState::End)
            m_sourceView->update();
        break;
    }
}

void CropForm::position(int64_t positionUs)
{
    // A report that arrives after the players were stopped belongs to the run that ended.
    if (!m_source->isOpen())
        return;
    // The position track places its slider from the report.
    m_positionTrack->report(positionUs);
}

// Both players seek to the same time so that the two pictures stay in step.
void CropForm::seekToTrack(int64_t timeUs)
{
    if (m_source->isOpen())
        m_source->seek(timeUs);
    if (m_output->isOpen())
        m_output->seek(timeUs);
}

} // namespace wavelorn
