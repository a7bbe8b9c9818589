// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/rec_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/capture/capture_input.h"
#include "recording/capture_frame.h"
#include "recording/region_window.h"
#include "support/accessible_names.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/qt_dispatcher.h"
#include "support/translation.h"

namespace wavelorn {

namespace {

// The two pictures of the webcam panel when the skin has none: a camera with its light on and off.
QPixmap drawnWebcamFrame(bool lightOn)
{
    // A 64 by 48 fallback: a grey rounded body, a lens hood on the right, a dark lens, and a light
    // at the top left. The light is bright red when lightOn and dull red otherwise. Frame 0 is the
    // lit one.
    QPixmap picture(64, 48);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(200, 200, 205));
    p.drawRoundedRect(QRectF(4, 10, 44, 30), 5, 5);
    p.drawPolygon(QPolygonF({QPointF(48, 20), QPointF(60, 13), QPointF(60, 37), QPointF(48, 30)}));
    p.setBrush(QColor(90, 90, 100));
    p.drawEllipse(QPointF(26, 25), 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(lightOn ? QColor(230, 0, 0) : QColor(120, 40, 40));
    p.drawEllipse(QPointF(10, 15), 3, 3);
    return picture;
}

// What could not start, in the user's words: the picture's input, the sound's, or the file.
QString recordStartFailure(const QString& mark, RecordSource source, const QString& file)
{
    // An empty or unknown mark falls through to the output-file message, which names the file. The
    // caller uses the same fallback for the error key.
    if (mark == QLatin1String(kRecordVideoInputMark))
        return source == RecordSource::Webcam ? Translate(QStringLiteral("Cannot open the webcam"))
                                              : Translate(QStringLiteral("Cannot capture the screen"));
    if (mark == QLatin1String(kRecordSoundInputMark))
        return Translate(QStringLiteral("Cannot open the sound input"));
    if (mark == QLatin1String(kRecordStartMark))
        return Translate(QStringLiteral("Cannot start recording"));
    return Translate(QStringLiteral("Cannot set output file")) + QLatin1Char(' ') +
           filenames::forDisplay(file);
}

} // namespace

// Each object in the chain is built from a reference to the one before, so they must be created in
// this order. The task's end callback is what leads to recordingEnded. installCaptureFrame pairs
// with removeCaptureFrame in the destructor.
RecForm::RecForm(RecorderSetup setup, ErrorSink& errors, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_setup(std::move(setup)), m_errors(errors)
{
    setObjectName(QStringLiteral("RecForm"));
    m_dispatcher = std::make_unique<QtDispatcher>(this);
    m_task = std::make_unique<RecordingTask>(*m_dispatcher);
    m_recording = std::make_unique<TaskRecording>(*m_task);
    m_control = std::make_unique<RecorderControl>(*m_recording);
    m_task->setOnEnded([this](bool finished, const QString& error) { recordingEnded(finished, error); });
    installCaptureFrame();

    // Starts with the whole screen as the area, so a part-of-screen recording whose selection is
    // cancelled still has an area to use.
    int width = 0, height = 0;
    if (fullScreenSize(width, height))
        m_area = {0, 0, width, height};

    auto* outer = new QVBoxLayout(this);
    // With a fixed size constraint the window follows its visible contents, so switching between
    // the page and the webcam panel resizes it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(15, 15, 15, 15);

    m_page = new QWidget(this);
    auto* page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    m_sourceLabel = new QLabel(m_page);
    spSkinComboBox1 = new QComboBox(m_page);
    // The buddy lets the label's &s mnemonic move focus to the list.
    m_sourceLabel->setBuddy(spSkinComboBox1);
    installNamedComboBoxes();
    spSkinComboBox1->setObjectName(QStringLiteral("spSkinComboBox1"));
    spSkinComboBox1->setEditable(false);
    m_pauseKeyLabel = new QLabel(m_page);
    m_pauseKeyLabel->setObjectName(QStringLiteral("PauseKeyLabel"));
    m_stopKeyLabel = new QLabel(m_page);
    m_stopKeyLabel->setObjectName(QStringLiteral("StopKeyLabel"));
    chCaptureCursor = new QCheckBox(m_page);
    chCaptureCursor->setObjectName(QStringLiteral("chCaptureCursor"));
    // Cursor capture starts checked, and audio starts unchecked.
    chCaptureCursor->setChecked(true);
    ochRecordAudio = new QCheckBox(m_page);
    ochRecordAudio->setObjectName(QStringLiteral("ochRecordAudio"));
    btRecord = new QPushButton(m_page);
    btRecord->setObjectName(QStringLiteral("btRecord"));
    // Being the default button, Record is pressed by Enter.
    btRecord->setDefault(true);
    m_cancel = new QPushButton(m_page);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    page->addWidget(m_sourceLabel);
    page->addWidget(spSkinComboBox1);
    page->addWidget(m_pauseKeyLabel);
    page->addWidget(m_stopKeyLabel);
    page->addWidget(chCaptureCursor);
    page->addWidget(ochRecordAudio);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btRecord);
    buttons->addWidget(m_cancel);
    page->addLayout(buttons);
    outer->addWidget(m_page);

    // A sibling of the page in the same layout; showWebcamPanel keeps exactly one of the two
    // visible.
    m_webcamPanel = new QWidget(this);
    m_webcamPanel->setObjectName(QStringLiteral("WebcamPanel"));
    auto* panel = new QVBoxLayout(m_webcamPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    m_webcamText = new QLabel(m_webcamPanel);
    m_webcamPicture = new QLabel(m_webcamPanel);
    m_webcamPicture->setAlignment(Qt::AlignCenter);
    btStop = new QPushButton(m_webcamPanel);
    btStop->setObjectName(QStringLiteral("btStop"));
    panel->addWidget(m_webcamText);
    panel->addWidget(m_webcamPicture);
    panel->addWidget(btStop, 0, Qt::AlignHCenter);
    outer->addWidget(m_webcamPanel);

    // The skin's picture holds both frames side by side.
    const QPixmap skinPicture(m_setup.skinFolder + QStringLiteral("/webcam.bmp"));
    // The left half becomes frame 0 and the right half frame 1, so a 128 by 48 picture gives two
    // 64 by 48 frames. A missing picture has width 0, so it falls back to the drawn frames, as
    // does a picture narrower than 2 pixels.
    if (skinPicture.width() >= 2) {
        const int half = skinPicture.width() / 2;
        m_webcamFrames[0] = skinPicture.copy(0, 0, half, skinPicture.height());
        m_webcamFrames[1] = skinPicture.copy(half, 0, half, skinPicture.height());
    } else {
        m_webcamFrames[0] = drawnWebcamFrame(true);
        m_webcamFrames[1] = drawnWebcamFrame(false);
    }
    // At 500 ms the two frames alternate twice a second. The timer runs only while the panel is
    // shown.
    m_webcamTimer.setInterval(500);
    connect(&m_webcamTimer, &QTimer::timeout, this, &RecForm::nextWebcamFrame);

    connect(btRecord, &QPushButton::clicked, this, &RecForm::btRecordClick);
    connect(m_cancel, &QPushButton::clicked, this, &RecForm::CancelClick);
    connect(btStop, &QPushButton::clicked, this, &RecForm::btStopClick);

    translateCaptions();
    showWebcamPanel(false);
}

RecForm::~RecForm()
{
    // The task's end event must not reach a window being destroyed.
    m_task->setOnEnded(nullptr);
    m_task.reset();
    // Clears the engine's frame factory that the constructor installed.
    removeCaptureFrame();
}

void RecForm::translateCaptions()
{
    setWindowTitle(Translate(QStringLiteral("Record Video")));
    m_sourceLabel->setText(Translate(QStringLiteral("Please choose the &source to record:")));
    spSkinComboBox1->setAccessibleName(nameFromCaption(m_sourceLabel->text()));
    // Rebuilding the list loses its selection, so the index is kept and restored. On the first
    // call the list is empty and the index is -1, which becomes 0. The key names after the colons
    // stay untranslated.
    const int source = spSkinComboBox1->currentIndex();
    spSkinComboBox1->clear();
    spSkinComboBox1->addItems({Translate(QStringLiteral("Desktop (full screen)")),
                               Translate(QStringLiteral("Desktop (part of screen)")),
                               Translate(QStringLiteral("Webcam"))});
    spSkinComboBox1->setCurrentIndex(source < 0 ? 0 : source);
    m_pauseKeyLabel->setText(Translate(QStringLiteral("Pause/Resume")) + QStringLiteral(": Ctrl+Alt+P"));
    m_stopKeyLabel->setText(Translate(QStringLiteral("Stop recording")) + QStringLiteral(": Ctrl+Alt+D"));
    chCaptureCursor->setText(Translate(QStringLiteral("Capture mouse &cursor")));
    ochRecordAudio->setText(Translate(QStringLiteral("Record &audio from the sound input")));
    btRecord->setText(Translate(QStringLiteral("&Record")));
    m_cancel->setText(Translate(QStringLiteral("Cancel")));
    m_webcamText->setText(Translate(QStringLiteral("Video is recording from webcam now...")));
    btStop->setText(Translate(QStringLiteral("&Stop")));
}

void RecForm::showEvent(QShowEvent* event)
{
    // Every show resets the window: setup page visible, Stop enabled, key lines hidden when the
    // hot keys are unavailable. It then fits the size and centres the window on the primary
    // screen's available area.
    translateCaptions();
    showWebcamPanel(false);
    btStop->setEnabled(true);
    m_pauseKeyLabel->setVisible(!m_setup.hotKeysUnavailable);
    m_stopKeyLabel->setVisible(!m_setup.hotKeysUnavailable);
    dialogs::makeRoomForTitle(this);
    // The size is fixed before centring, so the centre is computed from the final geometry.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void RecForm::showWebcamPanel(bool show)
{
    // While the webcam records, the panel takes the whole window; otherwise it takes no room.
    m_page->setVisible(!show);
    m_webcamPanel->setVisible(show);
    // Always restarts from frame 0, the lit camera.
    m_webcamFrame = 0;
    m_webcamPicture->setPixmap(m_webcamFrames[0]);
    if (show)
        m_webcamTimer.start();
    else
        m_webcamTimer.stop();
}

void RecForm::nextWebcamFrame()
{
    m_webcamFrame ^= 1;
    m_webcamPicture->setPixmap(m_webcamFrames[m_webcamFrame]);
}

bool RecForm::fullScreenSize(int& width, int& height)
{
    // The size the screen input sees; Qt's own where there is no X server (tests off screen).
    std::string error;
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        engine::capture::screenSize(width, height, error))
        return true;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // Qt's geometry is in device-independent pixels; multiplied by the ratio it gives device
    // pixels, so 1280 by 720 at 1.5 becomes 1920 by 1080. Only with no primary screen is false
    // returned, and then width and height are left untouched.
    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    width = size.width();
    height = size.height();
    return true;
}

// m_area changes only when a new area is obtained. For the full screen that needs a known size,
// and for part of the screen a chosen region. The webcam leaves m_area as it was.
void RecForm::SelectCaptureArea(RecordSource source)
{
    switch (source) {
    case RecordSource::FullScreen: {
        int width = 0, height = 0;
        if (fullScreenSize(width, height))
            m_area = {0, 0, width, height};
        break;
    }
    case RecordSource::PartOfScreen: {
        std::optional<RegionRect> region;
        // When set, m_chooseRegion takes the place of the interactive selection window.
        if (m_chooseRegion) {
            region = m_chooseRegion();
        } else {
            // Its own top-level window, so that it stays up while the program is minimised.
            auto window = std::make_unique<FreeHandWindow>();
            window->raise();
            if (window->exec() == QDialog::Accepted)
                region = window->region();
        }
        if (region)
            m_area = regionCaptureArea(region->left, region->top, region->width, region->height);
        break;
    }
    case RecordSource::Webcam:
        break;
    }
}

// Minimises every visible top-level window, this one included, except the capture frame. The frame
// is recognised by the object name CaptureFrameWidget gives itself.
void RecForm::minimiseApplication()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->isMinimized() &&
            window->objectName() != QLatin1String("CaptureFrame"))
            window->showMinimized();
}

// Brings back every minimised top-level window, then puts this window in front with focus.
void RecForm::restoreApplication()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isMinimized())
            window->showNormal();
    raise();
    activateWindow();
}

void RecForm::btRecordClick()
{
    // Any state other than Idle makes Record a resume. Only the Idle path below starts a new
    // recording.
    if (m_control->state() != RecordState::Idle) {
        // Resumes a paused recording, which cannot fail.
        (void)m_control->record({}, {});
        return;
    }
    // The cast relies on the list's order (full screen, part of screen, webcam) matching
    // RecordSource.
    const auto source = static_cast<RecordSource>(spSkinComboBox1->currentIndex());
    if (source == RecordSource::Webcam) {
        showWebcamPanel(true);
        // Stop stays disabled until the start succeeds; screen sources instead minimise the
        // program's windows before the area is chosen.
        btStop->setEnabled(false);
    } else {
        minimiseApplication();
    }
    // A cancelled selection records the area chosen before.
    SelectCaptureArea(source);

    // A failure before the start leaves the window as it was, to try again or cancel.
    auto giveUp = [this] {
        showWebcamPanel(false);
        btStop->setEnabled(true);
        restoreApplication();
    };
    // loadEngine is optional; when it is not set, this check is skipped.
    if (m_setup.loadEngine && !m_setup.loadEngine()) {
        AddHistoryEntry(Translate(QStringLiteral("Cannot load libraries.")));
        giveUp();
        return;
    }
    // Without a folder callback the folder is empty, and the output-file error below is reported.
    const QString folder = m_setup.recordingFolder ? m_setup.recordingFolder() : QString();
    const QString file = wavelorn::recordingFileName(folder, Translate(QStringLiteral("Record")));
    if (folder.isEmpty()) {
        m_errors.reportError(Translate(QStringLiteral("Cannot set output file")) + QStringLiteral(": ") +
                                 Translate(QStringLiteral("the temporary folder cannot be made")),
                             QStringLiteral("CLM_SetoutputRecord"));
        giveUp();
        return;
    }

    RecordingRequest request;
    request.source = source;
    request.area = m_area;
    request.captureCursor = chCaptureCursor->isChecked();
    request.recordAudio = ochRecordAudio->isChecked();
    if (const Result<RecorderControl::RecordResult> recording = m_control->record(request, file);
        !recording) {
        AddHistoryEntry(QString());
        const Failure& failure = recording.failure();
        // The report is the user-facing reason, a colon, and the engine's message. Its key is the
        // failure's mark, or the output mark when the mark is empty.
        m_errors.reportError(recordStartFailure(failure.mark, source, file) + QStringLiteral(": ") +
                                 failure.message,
                             failure.mark.isEmpty() ? QString::fromLatin1(kRecordOutputMark) : failure.mark);
        AddHistoryEntry(QString());
        giveUp();
        return;
    }
    // The encoder took even sides; the area kept for the next recording does too.
    m_area.CaptureWidth -= m_area.CaptureWidth % 2;
    m_area.CaptureHeight -= m_area.CaptureHeight % 2;
    btStop->setEnabled(true);
    // Record stays disabled until recordingEnded enables it again.
    btRecord->setEnabled(false);
}

void RecForm::hotKey(int id)
{
    // The ids match GlobalHotKeys::PauseResume and Stop, and any other id is ignored.
    if (id == 1)
        m_control->hotKey(HotKey::PauseResume);
    else if (id == 2)
        m_control->hotKey(HotKey::Stop);
}

void RecForm::btStopClick()
{
    m_control->stopClicked();
}

void RecForm::CancelClick()
{
    // The control decides whether the window may close; when cancelClicked returns false, the
    // window stays open.
    if (m_control->cancelClicked())
        QDialog::reject();
}

void RecForm::reject()
{
    // Escape and other rejects go through Cancel, so the control can refuse them in the same way.
    CancelClick();
}

void RecForm::closeEvent(QCloseEvent* event)
{
    // Closing the window while recording finishes the file; the window goes when it has ended.
    if (m_control->state() != RecordState::Idle) {
        event->ignore();
        m_control->cancelClicked();
        return;
    }
    QDialog::closeEvent(event);
}

// Runs from the task's end callback. When the recording did not finish and no file exists, the
// file name is forgotten. accept is queued, so the dialog closes after this callback has returned
// rather than inside it.
void RecForm::recordingEnded(bool finished, const QString& error)
{
    if (!error.isEmpty())
        m_errors.reportError(
            Translate(QStringLiteral("Recording terminated with exception")) + QStringLiteral(": ") +
                filenames::forDisplay(m_control->recordingFileName()) + QStringLiteral(": ") + error,
            QStringLiteral("CLM_FFVCLException"));
    // Nothing to load when the engine left no file.
    if (!finished && !QFileInfo::exists(m_control->recordingFileName()))
        m_control->clearRecordingFileName();
    showWebcamPanel(false);
    restoreApplication();
    btRecord->setEnabled(true);
    QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

} // namespace wavelorn
