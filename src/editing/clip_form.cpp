// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/clip_form.h"

#include "editing/outline_work.h"
#include "editing/sound_notice.h"
#include "editing/waveform_layout.h"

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
#include "support/timetext.h"
#include "support/translation.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace wavelorn {

namespace {

// The kept span's colour under the track.
const QColor kSpanColour(60, 138, 191);

// The outline of a song: the kept sound in the accent on the surface, the trimmed-off sound greyed on
// the header colour, as the rest of the program marks what is not part of the result.
const QColor kOutlineSurface(0xFF, 0xFF, 0xFF);
// The shade fills the trimmed-off stretches behind the bars, and the middle colour is the
// one-device-pixel centre line. The last two colour each bar by whether its column's middle lies
// in the kept span.
const QColor kOutlineShade(0xEC, 0xEE, 0xF2);
const QColor kOutlineMiddle(0xE3, 0xE6, 0xEB);
const QColor kOutlineKept(0x1E, 0x7A, 0x8C);
const QColor kOutlineTrimmed(0xA4, 0xA9, 0xB2);

// The dialog is laid out in fixed window pixels. The track's bottom edge, kTrackTop + kTrackHeight
// = 325, is passed to the TrimState constructor.
constexpr int kClientWidth = 494;
constexpr int kTrackLeft = 19;
constexpr int kTrackTop = 305;
constexpr int kTrackHeight = 20;

} // namespace

// The strip under the track that holds the two handles and the line between them. Its x coordinates
// are the window's, so the handles' pixel positions are the trim state's own.
class HandleStrip : public QWidget {
public:
    HandleStrip(ClipForm& form, QWidget* parent) : QWidget(parent), m_form(form) {}

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int handleLeft(TrimHandle handle) const;

    ClipForm& m_form;
    // The handle being dragged. It is set by a press inside a handle and cleared by a left-button
    // release; it is empty when no drag is in progress.
    std::optional<TrimHandle> m_held;
};

// Where a song's pictures would be: its sound outlined over its whole duration, the trimmed-off parts
// shaded. Each slice of the outline is one column of device pixels.
class WaveformView : public QWidget {
public:
    WaveformView(ClipForm& form, QWidget* parent) : QWidget(parent), m_form(form)
    {
        // paintEvent fills the whole rectangle first, so Qt is told it need not clear the
        // background.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setPeaks(std::vector<PeakSlice> peaks)
    {
        m_peaks = std::move(peaks);
        // An empty list hides the view, which sits over the player screen with the same geometry,
        // so the screen shows again.
        setVisible(!m_peaks.empty());
        update();
    }
    bool hasPeaks() const { return !m_peaks.empty(); }
    // As many slices as the widget has columns of device pixels.
    int slices() const { return std::max(1, static_cast<int>(std::ceil(width() * devicePixelRatioF()))); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ClipForm& m_form;
    std::vector<PeakSlice> m_peaks;
};

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kOutlineSurface);
    // The layout maps times over the whole duration onto x positions, independent of the trim.
    const WaveformLayout layout(width(), height(), m_form.trim().duration());
    // shownSpan() follows the handles during a drag, so the shading moves live before the trim is
    // committed.
    const auto [start, end] = m_form.shownSpan();
    const OutlineStretch before = layout.shadedBefore(start);
    const OutlineStretch after = layout.shadedAfter(end);
    painter.fillRect(QRectF(before.left, 0, before.width, height()), kOutlineShade);
    painter.fillRect(QRectF(after.left, 0, after.width, height()), kOutlineShade);
    // One device pixel in logical units, for example 0.5 at a device pixel ratio of 2.
    const double pixel = 1.0 / devicePixelRatioF();
    painter.fillRect(QRectF(0, (height() - pixel) / 2, width(), pixel), kOutlineMiddle);
    const int count = static_cast<int>(m_peaks.size());
    // A column counts as kept when its middle lies between the end of the shaded-before stretch
    // and the start of the shaded-after one, both ends included.
    const double keptLeft = before.left + before.width;
    for (int i = 0; i < count; ++i) {
        const OutlineStretch column = layout.column(i, count);
        // The bar's vertical extent comes from the slice's Low and High: its `left` is used as y
        // and its `width` as the height.
        const OutlineStretch bar = layout.bar(m_peaks[size_t(i)].Low, m_peaks[size_t(i)].High, pixel);
        const double middle = column.left + column.width / 2;
        const bool kept = middle >= keptLeft && middle <= after.left;
        painter.fillRect(QRectF(column.left, bar.left, column.width, bar.width),
                         kept ? kOutlineKept : kOutlineTrimmed);
    }
}

int HandleStrip::handleLeft(TrimHandle handle) const
{
    const TrimState& trim = m_form.trim();
    return handle == TrimHandle::Start ? trim.startHandleLeft() : trim.endHandleLeft();
}

void HandleStrip::paintEvent(QPaintEvent*)
{
    const TrimState& trim = m_form.trim();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // `h` serves as both the width and the height of each triangle.
    const int h = TrimState::kHandleWidth;
    const SpanLine line = trim.spanLine();
    // The line between the handles is drawn only when it has width, at the strip's vertical
    // middle.
    if (line.width > 0) {
        painter.setPen(QPen(kSpanColour, 1));
        painter.drawLine(QPointF(line.left, h / 2.0), QPointF(line.left + line.width, h / 2.0));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSpanColour);
    // The start handle points right into the kept span, the end handle left.
    const double s = trim.startHandleLeft();
    painter.drawPolygon(QPolygonF{QPointF(s, 0), QPointF(s + h, h / 2.0), QPointF(s, h)});
    const double e = trim.endHandleLeft();
    painter.drawPolygon(QPolygonF{QPointF(e + h, 0), QPointF(e, h / 2.0), QPointF(e + h, h)});
}

void HandleStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press uses the window-aligned x of the strip, which spans the full client width from x =
    // 0.
    const int x = event->position().toPoint().x();
    // The end handle is looked at first: when the handles meet it stands on the right, over the start.
    for (TrimHandle handle : {TrimHandle::End, TrimHandle::Start}) {
        const int left = handleLeft(handle);
        // The hit test is half-open, [left, left + kHandleWidth).
        if (x >= left && x < left + TrimState::kHandleWidth) {
            m_held = handle;
            // The press passes the offset within the handle: a handle at 100 clicked at 104 passes
            // 4.
            m_form.handlePressed(handle, x - left);
            return;
        }
    }
}

void HandleStrip::mouseMoveEvent(QMouseEvent* event)
{
    // Moves are ignored unless a handle is held. The offset is measured from the handle's current
    // left edge, which changes as the trim state moves it.
    if (m_held)
        m_form.handleMoved(event->position().toPoint().x() - handleLeft(*m_held));
}

void HandleStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag leaves the drag in progress.
    if (!m_held || event->button() != Qt::LeftButton)
        return;
    m_held.reset();
    m_form.handleReleased();
}

// The initialisers depend on each other: the hub is made from *m_dispatcher, and the player from
// m_hub, so they rely on being constructed in that order.
ClipForm::ClipForm(const Skin& skin, ErrorSink& errors, QWidget* parent)
    : QDialog(parent), m_dispatcher(std::make_unique<QtDispatcher>(this)),
      m_hub(std::make_shared<engine::scheduler::EventHub>(*m_dispatcher)),
      m_player(std::make_unique<engine::player::Player>(m_hub, kPlayerSlot)),
      m_trim(TrimState::kTrackWidth, kTrackTop + kTrackHeight), m_outline(std::make_unique<OutlineWork>()),
      m_errors(errors)
{
    // build() comes first because translate() sets text on the widgets it makes, and the frame
    // sink is taken from m_screen.
    build(skin);
    translate();
    m_player->setFrameSink(m_screen->frameSink());
    m_hub->setPlayerHandler([this](const engine::PlayerEvent& event) { playerEvent(event); });
}

ClipForm::~ClipForm()
{
    // Teardown reverses the wiring: the outline work goes first, then the player is stopped and
    // unhooked from the screen before the hub is detached.
    m_outline.reset();
    m_player->stop();
    m_player->setFrameSink(nullptr);
    m_hub->detach();
}

void ClipForm::build(const Skin& skin)
{
    setObjectName(QStringLiteral("ClipForm"));
    m_music = skin.picture(SkinPicture::MusicIcon);

    m_screen = new PlayerWidget(this);
    m_screen->setObjectName(QStringLiteral("panPreview"));
    m_screen->setGeometry(kTrackLeft, 19, TrimState::kTrackWidth, 271);
    m_waveform = new WaveformView(*this, this);
    m_waveform->setObjectName(QStringLiteral("Waveform"));
    // The waveform covers the player screen exactly and stays hidden until it has peaks.
    m_waveform->setGeometry(m_screen->geometry());
    m_waveform->hide();
    m_soundNotice = new SoundNotice(this);
    m_soundNotice->setGeometry(kTrackLeft, 19, TrimState::kTrackWidth, 24);

    m_track = new QSlider(Qt::Horizontal, this);
    m_track->setObjectName(QStringLiteral("videotrackbar2"));
    m_track->setGeometry(kTrackLeft, kTrackTop, TrimState::kTrackWidth, kTrackHeight);
    m_track->setRange(0, TrimState::kTrackMax);
    PositionTrack::Hooks hooks;
    hooks.valueForTime = [this](int64_t time) -> std::optional<int> {
        // Without a duration the hook gives no value, and the thumb is left where it is.
        if (m_duration <= 0)
            return std::nullopt;
        return m_trim.trackValueForTime(time);
    };
    hooks.timeForValue = [this](int value) -> std::optional<int64_t> {
        return m_trim.timeForTrackValue(value);
    };
    hooks.seek = [this](int64_t time) { seekToTrack(time); };
    // Taking hold of the thumb ends the loop over the kept span.
    hooks.grabbed = [this] { m_playingTrimmedPart = false; };
    // Reports wait only for the thumb here; a held trim handle pauses the player, so none come then.
    m_positionTrack = new PositionTrack(m_track, std::move(hooks), PositionTrack::Hold::Thumb);

    m_handles = new HandleStrip(*this, this);
    // The strip spans the whole client width, so its x coordinates equal the window's.
    m_handles->setGeometry(0, m_trim.handleTop(), kClientWidth, TrimState::kHandleWidth);

    auto tool = [this](const char* name, const QIcon& icon, auto slot) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(icon);
        button->setIconSize(QSize(20, 20));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    m_playButton = tool("PlayButton", skin.playerIcon(0), &ClipForm::play);
    m_pauseButton = tool("PauseButton", skin.playerIcon(1), &ClipForm::pause);
    m_stopButton = tool("StopButton", skin.playerIcon(2), &ClipForm::stop);
    m_setStartButton = tool("spSkinButton1", skin.playerIcon(4), &ClipForm::setStart);
    m_setEndButton = tool("spSkinButton3", skin.playerIcon(5), &ClipForm::setEnd);
    m_playPartButton = tool("spSkinButton2", skin.playerIcon(6), &ClipForm::playTrimmedPart);
    int x = kTrackLeft;
    for (QToolButton* button :
         {m_playButton, m_pauseButton, m_stopButton, m_setStartButton, m_setEndButton, m_playPartButton}) {
        // Six 28-pixel buttons at 32-pixel steps from 19 have their left edges at 19, 51, 83, 115,
        // 147 and 179.
        button->setGeometry(x, 345, 28, 28);
        x += 32;
    }
    m_latches = new QButtonGroup(this);
    // Play, pause and play-part latch exclusively, so at most one shows pressed; stop and the set
    // buttons are not in the group.
    m_latches->setExclusive(true);
    for (QToolButton* button : {m_playButton, m_pauseButton, m_playPartButton}) {
        button->setCheckable(true);
        m_latches->addButton(button);
    }

    m_playTimeCaption = new QLabel(this);
    m_playTimeCaption->setGeometry(209, 345, 147, 28);
    m_playTimeCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_playTime = new QLabel(QStringLiteral("00:00:00 / 00:00:00"), this);
    m_playTime->setObjectName(QStringLiteral("lblPlayTime"));
    m_playTime->setGeometry(358, 345, 125, 28);
    m_playTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto timeRow = [this](int top, QLabel*& caption, QLineEdit*& box, QPushButton*& ok, const char* boxName,
                          const char* okName, void (ClipForm::*apply)()) {
        caption = new QLabel(this);
        caption->setGeometry(kTrackLeft, top, 200, 26);
        box = new QLineEdit(QStringLiteral("00:00:00"), this);
        box->setObjectName(QString::fromLatin1(boxName));
        // The first hour digit is optional, and blanks show as spaces; at most eight characters
        // fit "hh:mm:ss".
        box->setInputMask(QStringLiteral("90:00:00; "));
        box->setMaxLength(8);
        box->setGeometry(222, top, 70, 26);
        ok = new QPushButton(this);
        ok->setObjectName(QString::fromLatin1(okName));
        ok->setGeometry(296, top, 75, 26);
        ok->setAutoDefault(false);
        connect(ok, &QPushButton::clicked, this, apply);
    };
    timeRow(384, m_startCaption, m_startBox, m_startOk, "TimeStart", "spSkinSpeedButton1",
            &ClipForm::applyTypedStart);
    timeRow(416, m_endCaption, m_endBox, m_endOk, "TimeEnd", "spSkinSpeedButton2", &ClipForm::applyTypedEnd);
    m_startCaption->setBuddy(m_startBox);
    m_endCaption->setBuddy(m_endBox);

    auto push = [this](const char* name, int left, auto slot) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, 452, 75, 28);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    m_resetButton = push("spSkinButton6", 248, &ClipForm::reset);
    m_okButton = push("spSkinButton4", 327, &ClipForm::accept);
    m_cancelButton = push("spSkinButton5", 406, &ClipForm::reject);

    const QRect cancel = m_cancelButton->geometry();
    // The size is taken from the cancel button plus a 15-pixel margin: 406 + 75 + 15 = 496 wide
    // and 452 + 28 + 15 = 495 high.
    setFixedSize(cancel.left() + cancel.width() + 15, cancel.top() + cancel.height() + 15);
}

void ClipForm::translate()
{
    setWindowTitle(Translate(QStringLiteral("Trim")));
    m_playTimeCaption->setText(Translate(QStringLiteral("Play time:")));
    m_startCaption->setText(Translate(QStringLiteral("Set &start time:")));
    m_endCaption->setText(Translate(QStringLiteral("Set &end time:")));
    const QString ok = Translate(QStringLiteral("OK"));
    m_startOk->setText(ok);
    m_endOk->setText(ok);
    m_okButton->setText(ok);
    m_resetButton->setText(Translate(QStringLiteral("&Reset")));
    // A longer caption widens the button to the left; its right edge stays beside OK.
    const QRect reset = m_resetButton->geometry();
    const int resetWidth = std::max(75, m_resetButton->sizeHint().width());
    // The right edge stays at 248 + 75 - 1 = 322, so a width of 90 moves the left edge to 233.
    m_resetButton->setGeometry(reset.right() + 1 - resetWidth, reset.top(), resetWidth, reset.height());
    m_cancelButton->setText(Translate(QStringLiteral("Cancel")));
    m_playButton->setToolTip(Translate(QStringLiteral("Play file")));
    m_pauseButton->setToolTip(Translate(QStringLiteral("Pause")));
    m_stopButton->setToolTip(Translate(QStringLiteral("Stop")));
    m_setStartButton->setToolTip(Translate(QStringLiteral("Set start")));
    m_setEndButton->setToolTip(Translate(QStringLiteral("Set end")));
    m_playPartButton->setToolTip(Translate(QStringLiteral("Play trimmed part")));
    // The buttons show only pictures: a screen reader reads what their tips say.
    for (QToolButton* button :
         {m_playButton, m_pauseButton, m_stopButton, m_setStartButton, m_setEndButton, m_playPartButton})
        button->setAccessibleName(button->toolTip());
    m_track->setAccessibleName(Translate(QStringLiteral("Position")));
    m_soundNotice->translate();
}

bool ClipForm::edit(MediaFile& item, const QString& source, int volume)
{
    // begin() shows the window, and exec() makes modal only a window it shows itself.
    setWindowModality(Qt::ApplicationModal);
    begin(item, source, volume);
    // exec() returns only when done() closes the dialog.
    const bool accepted = exec() == QDialog::Accepted;
    setWindowModality(Qt::NonModal);
    // After the dialog closes, a late outline callback finds no item, and accept() has nothing to
    // write into.
    m_item = nullptr;
    return accepted;
}

void ClipForm::begin(MediaFile& item, const QString& source, int volume)
{
    m_item = &item;
    m_source = source;
    // For an image the track starts at the image's start time and its length comes from
    // Trim.SourceLength, clamped at zero; a plain file uses 0 and 0.
    m_offset = item.Image ? item.Image->startUs() : 0;
    m_span = item.Image ? std::max<int64_t>(0, item.Trim.SourceLength) : 0;
    m_player->setVolume(volume);
    m_okButton->setFocus();
    m_playingTrimmedPart = false;
    // play() opens the file and sets m_duration before the trim state takes it.
    play();
    // Without a duration the handles keep their places and the times are taken as they are.
    m_trim.setDuration(m_duration);
    m_trim.begin(item.Trim);
    showOutline();
    showTrim();
    if (!isVisible()) {
        // Centred on the screen, as a fixed dialog with no parent to follow would not be by itself.
        if (!parentWidget())
            if (const QScreen* screen = QApplication::primaryScreen())
                move(screen->availableGeometry().center() - rect().center());
        show();
    }
}

bool ClipForm::openFile()
{
    m_screen->clear();
    const bool opened = m_player->open(filenames::toStd(m_source), false);
    if (!opened) {
        const QString error = QString::fromStdString(m_player->lastError());
        // The message carries the player's error and the file name; the same error also goes into
        // the history.
        m_errors.reportError(Translate(QStringLiteral("Error open file")) + QStringLiteral(": ") + error +
                                 QStringLiteral(" (") + m_source + QLatin1Char(')'),
                             QStringLiteral("CLM_FFPlayer2Open"));
        AddHistoryEntry(error);
        m_screen->setPlaceholder(QPixmap());
        return false;
    }
    // An image track uses its own span, otherwise the length the player reports.
    m_duration = m_span > 0 ? m_span : m_player->durationUs();
    // In an image, playback begins at the track's start.
    if (m_offset > 0)
        m_player->seek(m_offset);
    m_screen->setAspectRatio(m_player->aspectRatio());
    // A song has no picture: the music picture stands in while its sound plays.
    m_screen->setPlaceholder(m_player->hasVideo() ? QPixmap() : m_music);
    m_soundNotice->follow(*m_player);
    return true;
}

void ClipForm::play()
{
    m_playingTrimmedPart = false;
    // After a pause, play resumes where it stopped; from any other state the file is opened
    // afresh.
    if (m_lastState == engine::PlayState::Pause)
        m_player->resume();
    else
        openFile();
    m_playButton->setChecked(true);
}

void ClipForm::pause()
{
    m_playingTrimmedPart = false;
    m_player->togglePause();
}

void ClipForm::playTrimmedPart()
{
    m_playingTrimmedPart = true;
    // When paused, playback resumes where it was. While playing, it jumps to the trim start. When
    // stopped or ended, the file is reopened and then jumps there. Any other state is left alone.
    switch (m_lastState) {
    case engine::PlayState::Pause:
        m_player->resume();
        break;
    case engine::PlayState::Play:
    case engine::PlayState::Resume:
        m_player->seek(m_offset + m_trim.trimStart());
        break;
    case engine::PlayState::Stop:
    case engine::PlayState::End:
        if (openFile())
            m_player->seek(m_offset + m_trim.trimStart());
        break;
    default:
        break;
    }
}

void ClipForm::releaseLatches()
{
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // while all three are cleared.
    m_latches->setExclusive(false);
    for (QAbstractButton* button : m_latches->buttons())
        button->setChecked(false);
    m_latches->setExclusive(true);
}

void ClipForm::stop()
{
    m_playingTrimmedPart = false;
    releaseLatches();
    m_player->stop();
    // The player has stopped by now; its own report of it may still be on its way.
    m_lastState = engine::PlayState::Stop;
    // The thumb goes to the end, and the time reads "duration / duration".
    m_positionTrack->setValue(TrimState::kTrackMax);
    m_screen->clear();
    const QString duration = MicrosecondsToTimeText(m_duration);
    m_playTime->setText(duration + QStringLiteral(" / ") + duration);
}

void ClipForm::setStart()
{
    // The start is set at the last position shown in the time label, with the track's current
    // value.
    m_trim.setStartHere(m_lastShownPosition, m_track->value());
    showTrim();
}

void ClipForm::setEnd()
{
    m_trim.setEndHere(m_lastShownPosition, m_track->value());
    showTrim();
}

void ClipForm::applyTypedStart()
{
    if (const Status typed = m_trim.applyTypedStart(m_startBox->text()); !typed) {
        // On a rejected time the box keeps what was typed, because showTrim() is not called.
        dialogs::message(this, QMessageBox::Warning, typed.error());
        return;
    }
    showTrim();
}

void ClipForm::applyTypedEnd()
{
    if (const Status typed = m_trim.applyTypedEnd(m_endBox->text()); !typed) {
        dialogs::message(this, QMessageBox::Warning, typed.error());
        return;
    }
    showTrim();
}

void ClipForm::reset()
{
    m_trim.reset();
    // The thumb returns to the start of the track.
    m_positionTrack->setValue(0);
    showTrim();
}

void ClipForm::accept()
{
    // m_item is null when no edit is in progress, and then nothing is written.
    if (m_item) {
        const TrimRange range = m_trim.result();
        m_item->Trim = range;
    }
    QDialog::accept();
}

void ClipForm::done(int result)
{
    // However the window closes, the player stops with it, and an outline nobody will see is not made.
    m_outline->cancel();
    // stop() also clears the latched buttons and the screen before the dialog closes.
    stop();
    QDialog::done(result);
}

void ClipForm::closeEvent(QCloseEvent* event)
{
    stop();
    QDialog::closeEvent(event);
}

void ClipForm::handlePressed(TrimHandle handle, int x)
{
    m_playingTrimmedPart = false;
    m_trim.pressHandle(handle, x);
    // The player is paused only when it is open and playing, so an already paused player is not
    // disturbed.
    if (m_player->isOpen() && !m_player->paused())
        m_player->pause();
}

void ClipForm::handleMoved(int x)
{
    // The strip and the waveform are repainted only when moveHandle() reports a change.
    if (m_trim.moveHandle(x)) {
        m_handles->update();
        m_waveform->update();
    }
}

void ClipForm::handleReleased()
{
    const std::optional<int64_t> time = m_trim.releaseHandle();
    showTrim();
    // releaseHandle() gives a time to jump to, or none. The jump happens only when a file is open,
    // and playback resumes if the press had paused it.
    if (!time || !m_player->isOpen())
        return;
    m_player->seek(m_offset + *time);
    if (m_player->paused())
        m_player->resume();
}

void ClipForm::playerEvent(const engine::PlayerEvent& event)
{
    switch (event.kind) {
    case engine::PlayerEvent::Kind::FileOpened:
        // An open that reports an error leaves the duration as it was.
        if (event.error.empty())
            m_duration = m_span > 0 ? m_span : event.durationUs;
        break;
    case engine::PlayerEvent::Kind::Position:
        position(event.positionUs);
        break;
    case engine::PlayerEvent::Kind::State:
        m_lastState = event.state;
        // When the player reports the end, stop() resets the latches, the thumb and the time
        // label.
        if (event.state == engine::PlayState::End)
            stop();
        break;
    }
}

void ClipForm::position(int64_t positionUs)
{
    // A report that arrives after the player was stopped belongs to the run that ended.
    if (!m_player->isOpen() && m_lastState == engine::PlayState::Stop)
        return;
    // The position becomes relative to the track and is clamped at zero: with a 60 s offset, a
    // report of 59.9 s becomes 0.
    positionUs = std::max<int64_t>(0, positionUs - m_offset);
    // A track ends where the next begins, though the image plays on.
    if (m_span > 0 && positionUs >= m_span && !m_playingTrimmedPart) {
        stop();
        return;
    }
    m_positionTrack->report(positionUs);
    // A zero position leaves the time label and the last shown position unchanged.
    if (positionUs > 0) {
        m_playTime->setText(MicrosecondsToTimeText(positionUs) + QStringLiteral(" / ") +
                            MicrosecondsToTimeText(m_duration));
        m_lastShownPosition = positionUs;
    }
    // Playing the trimmed part loops: with a trim of 10 to 20 s, a report of 20.1 s seeks to the
    // offset plus 10 s.
    if (m_playingTrimmedPart && positionUs >= m_trim.trimEnd())
        m_player->seek(m_offset + m_trim.trimStart());
}

void ClipForm::seekToTrack(int64_t timeUs)
{
    // Seeks are dropped while no file is open.
    if (m_player->isOpen())
        m_player->seek(m_offset + timeUs);
}

void ClipForm::showTrim()
{
    m_startBox->setText(m_trim.startText());
    m_endBox->setText(m_trim.endText());
    m_handles->update();
    m_waveform->update();
}

QWidget* ClipForm::waveformView() const
{
    return m_waveform;
}

bool ClipForm::showsWaveform() const
{
    return m_waveform->hasPeaks() && m_waveform->isVisible();
}

bool ClipForm::makingWaveform() const
{
    return m_outline->busy();
}

std::pair<int64_t, int64_t> ClipForm::shownSpan() const
{
    // During a drag the span is read from the handles' pixel positions, not from the trim that is
    // committed on release.
    if (m_trim.isDragging())
        return {m_trim.timeForHandleLeft(m_trim.startHandleLeft()),
                m_trim.timeForHandleLeft(m_trim.endHandleLeft())};
    return {m_trim.trimStart(), m_trim.trimEnd()};
}

void ClipForm::showOutline()
{
    // Any outline still being made is cancelled, and empty peaks hide the view until a new one
    // arrives.
    m_outline->cancel();
    m_waveform->setPeaks({});
    // Only a song is outlined, and only over a duration the handles can be placed on; the music
    // picture stays meanwhile and whenever the sound cannot be read.
    if (!m_item || !m_player->isOpen() || m_player->hasVideo() || !m_player->hasAudio() || m_duration <= 0)
        return;
    OutlineWork::Request request{m_source, m_offset, m_duration, m_waveform->slices()};
    // The item's stored outline is reused when it was made from the same input, start, span and
    // number of slices.
    if (m_item->Outline.matches(request.input, request.startUs, request.spanUs, request.slices)) {
        m_waveform->setPeaks(m_item->Outline.Peaks);
        return;
    }
    m_outline->start(
        request, [this](const OutlineWork::Request& made, const SoundOutline& outline, const QString& error) {
            // The callback drops a result made for another source or offset, or one that arrives
            // after the edit ended and m_item was cleared.
            if (!m_item || made.input != m_source || made.startUs != m_offset)
                return;
            // No peaks means the sound could not be read: the error goes to the history, and the
            // view stays hidden.
            if (outline.Peaks.empty()) {
                AddHistoryEntry(error);
                return;
            }
            m_item->Outline = outline;
            m_waveform->setPeaks(outline.Peaks);
        });
}

} // namespace wavelorn
