// SPDX-License-Identifier: GPL-3.0-or-later
// The "Adjust" and "Overlay" pages of the crop window, and the overlays drawn on the output picture.
#include "editing/crop_form.h"

#include "editing/crop_previews.h"
#include "engine/player/player.h"
#include "support/dialogs.h"
#include "support/error_reporter.h"
#include "support/history.h"
#include "support/translation.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>
#include <QTransform>

namespace wavelorn {

namespace {

constexpr int kAdjustRange = 100;
constexpr int kOffsetMaximum = 5000;

} // namespace

void FrameOverlays::set(Values values)
{
    // Replaces all the values at once under the lock, so draw never sees a picture from one change
    // paired with the positions from another. Callers build a fresh Values and move it in.
    std::lock_guard lock(m_mutex);
    m_values = std::move(values);
}

// Runs on the player's thread for each frame. The lock is held for the whole paint, so a set from
// the window's thread waits until the frame is finished.
void FrameOverlays::draw(engine::HookInfo& info)
{
    std::lock_guard lock(m_mutex);
    const Values& v = m_values;
    // An overlay that is switched on but has no loaded picture, or has empty text, counts as off.
    const bool picture = v.pictureOn && !v.picture.isNull();
    const bool text = v.textOn && !v.text.isEmpty();
    // Nothing to draw, or no usable frame: info.update is cleared and the frame's pixels are not
    // touched.
    if (!info.bitmap || info.bitmap->isNull() || (!picture && !text)) {
        info.update = false;
        return;
    }
    engine::Image& frame = *info.bitmap;
    // The QImage wraps the frame's own pixel buffer without copying, so the painter writes
    // straight into the frame. A 32-bit frame is read as RGB32, and any other depth as 24-bit
    // RGB888.
    QImage image(frame.pixels.data(), frame.width, frame.height, frame.stride,
                 frame.bitsPerPixel == 32 ? QImage::Format_RGB32 : QImage::Format_RGB888);
    QPainter painter(&image);
    // The picture goes first, so where the two overlap the text lands on top of it.
    if (picture)
        painter.drawImage(v.picturePos, v.picture);
    if (text) {
        painter.setFont(v.font.font);
        painter.setPen(v.font.color);
        // Translating before rotating turns the text about the offsets' point. The orientation is
        // in tenths of a degree and negated, so 900 turns the text a quarter turn
        // counter-clockwise on screen.
        painter.translate(v.textPos);
        painter.rotate(-v.font.orientation / 10.0);
        // The text's top left corner, not its base line, sits at the offsets.
        painter.drawText(QPointF(0, QFontMetricsF(v.font.font).ascent()), v.text);
    }
}

// Four check box and slider pairs sit two to a row: pair i goes to row i/2, columns (i%2)*2 and
// the one after. Hue (3), for example, takes row 1, columns 2 and 3. Volume and deinterlacing
// share row 2.
QWidget* CropForm::buildAdjustPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);
    static const char* const boxes[4] = {"chBrightness", "chContrast", "chSaturation", "chHue"};
    static const char* const tracks[4] = {"tbBrightness", "tbContrast", "tbSaturation", "tbHue"};
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(page);
        box->setObjectName(QString::fromLatin1(boxes[i]));
        auto* track = new QSlider(Qt::Horizontal, page);
        track->setObjectName(QString::fromLatin1(tracks[i]));
        // The sliders run from -100 to 100, and 0 means no change; loadEffects leaves a box
        // unchecked when its value is 0.
        track->setRange(-kAdjustRange, kAdjustRange);
        track->setValue(0);
        // Each slider move reaches the live value the output filters read every frame, so the
        // picture changes while dragging without the player opening again.
        connect(track, &QSlider::valueChanged, this, [this, i](int value) { adjustmentMoved(i, value); });
        connect(track, &QSlider::sliderPressed, this, [this, i] { adjustmentPressed(i); });
        // Unchecking a box sets its slider back to 0, which in turn zeroes the live value through
        // valueChanged.
        connect(box, &QCheckBox::toggled, this,
                [this, i](bool checked) { adjustmentBoxToggled(i, checked); });
        m_adjustBoxes[size_t(i)] = box;
        m_adjustTracks[size_t(i)] = track;
        grid->addWidget(box, i / 2, (i % 2) * 2);
        grid->addWidget(track, i / 2, (i % 2) * 2 + 1);
    }
    m_volumeLabel = new QLabel(page);
    m_spinVolume = new QSpinBox(page);
    m_spinVolume->setObjectName(QStringLiteral("spinVolume"));
    m_spinVolume->setRange(0, kOffsetMaximum);
    m_spinVolume->setValue(100);
    m_spinVolume->setMinimumWidth(70);
    m_volumeLabel->setBuddy(m_spinVolume);
    m_deinterlace = new QCheckBox(page);
    m_deinterlace->setObjectName(QStringLiteral("chDeinterlace"));
    // Deinterlacing is part of the filter chain, which the player takes only when it opens, so
    // toggling it rebuilds the chain and reopens the output.
    connect(m_deinterlace, &QCheckBox::toggled, this, &CropForm::deinterlaceToggled);
    grid->addWidget(m_volumeLabel, 2, 0);
    grid->addWidget(m_spinVolume, 2, 1, Qt::AlignLeft);
    grid->addWidget(m_deinterlace, 2, 2, 1, 2);
    // Only the slider columns take extra width, so the check boxes keep their natural size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

// The picture row (0) and the text row (1) fill columns 0 to 2. Their offsets follow on the same
// rows, with labels in columns 3 and 5 and boxes in 4 and 6. The landing line spans all seven
// columns on row 2.
QWidget* CropForm::buildOverlayPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);

    m_pictureBox = new QCheckBox(page);
    m_pictureBox->setObjectName(QStringLiteral("chPictureOverlay"));
    // Every overlay control that can change calls overlaysChanged, which pushes a complete fresh
    // set of values to the frame hook.
    connect(m_pictureBox, &QCheckBox::toggled, this, &CropForm::overlaysChanged);
    m_picturePath = new QLineEdit(page);
    m_picturePath->setObjectName(QStringLiteral("edPictureOverlay"));
    // The path cannot be typed; it changes only through setPicturePath, which is also where the
    // picture is loaded.
    m_picturePath->setReadOnly(true);
    m_browse = new QToolButton(page);
    m_browse->setObjectName(QStringLiteral("btnBrowsePicture"));
    m_browse->setText(QStringLiteral("..."));
    connect(m_browse, &QToolButton::clicked, this, &CropForm::browsePicture);

    m_textBox = new QCheckBox(page);
    m_textBox->setObjectName(QStringLiteral("chText"));
    connect(m_textBox, &QCheckBox::toggled, this, &CropForm::overlaysChanged);
    m_text = new QLineEdit(page);
    m_text->setObjectName(QStringLiteral("edTextOverlay"));
    // textEdited fires only on the user's typing, not on setText, so loading an item's text does
    // not tick the box.
    connect(m_text, &QLineEdit::textEdited, this, [this] { m_textBox->setChecked(true); });
    // textChanged also fires for setText and clear, so loaded or reset text reaches the overlays
    // as well.
    connect(m_text, &QLineEdit::textChanged, this, &CropForm::overlaysChanged);
    m_fontButton = new QPushButton(page);
    m_fontButton->setObjectName(QStringLiteral("btnEditFont"));
    // Kept from becoming the dialog's default button when it has focus, so pressing Enter does not
    // open the font dialog.
    m_fontButton->setAutoDefault(false);
    connect(m_fontButton, &QPushButton::clicked, this, &CropForm::editFont);

    static const char* const names[4] = {"PictureOverlayX", "PictureOverlayY", "TextOverlayX",
                                         "TextOverlayY"};
    // Offset i goes to row i/2, beside the overlay it moves: picture X and Y on row 0, text X and
    // Y on row 1.
    for (int i = 0; i < 4; ++i) {
        m_offsetLabels[size_t(i)] = new QLabel(page);
        auto* box = new QSpinBox(page);
        box->setObjectName(QString::fromLatin1(names[i]));
        // Offsets start at 0, so an overlay cannot be placed left of or above the picture's top
        // left corner.
        box->setRange(0, kOffsetMaximum);
        box->setMinimumWidth(70);
        connect(box, &QSpinBox::valueChanged, this, &CropForm::overlaysChanged);
        m_offsets[size_t(i)] = box;
        m_offsetLabels[size_t(i)]->setBuddy(box);
        grid->addWidget(m_offsetLabels[size_t(i)], i / 2, 3 + (i % 2) * 2);
        grid->addWidget(box, i / 2, 4 + (i % 2) * 2);
    }
    grid->addWidget(m_pictureBox, 0, 0);
    grid->addWidget(m_picturePath, 0, 1);
    grid->addWidget(m_browse, 0, 2);
    grid->addWidget(m_textBox, 1, 0);
    grid->addWidget(m_text, 1, 1);
    grid->addWidget(m_fontButton, 1, 2);
    m_landing = new QLabel(page);
    m_landing->setObjectName(QStringLiteral("OverlayLanding"));
    m_landing->setWordWrap(true);
    // Plain text, so nothing in the line is read as rich-text markup.
    m_landing->setTextFormat(Qt::PlainText);
    grid->addWidget(m_landing, 2, 0, 1, 7);
    grid->setColumnStretch(1, 1);
    // The empty row 3 takes any leftover height, keeping the controls at the top of the page.
    grid->setRowStretch(3, 1);
    return page;
}

void CropForm::loadEffects(const MediaEdits& edits)
{
    const int values[4] = {edits.Brightness, edits.Contrast, edits.Saturation, edits.Hue};
    for (size_t i = 0; i < 4; ++i) {
        // A value of 0 leaves its box unchecked. If a box goes from checked to unchecked here,
        // adjustmentBoxToggled zeroes the slider before the value below is set.
        m_adjustBoxes[i]->setChecked(values[i] != 0);
        m_adjustTracks[i]->setValue(values[i] != 0 ? values[i] : 0);
    }
    {
        // Loading the box changes the output player's filters only at the next opening, which follows.
        const QSignalBlocker quiet(m_deinterlace);
        // The box is ticked when the edits ask for deinterlacing or when
        // itemDeinterlacedByItsInput reports true.
        m_deinterlace->setChecked(edits.Deinterlace || itemDeinterlacedByItsInput());
    }
    m_spinVolume->setValue(edits.Volume);

    m_pictureBox->setChecked(edits.PictureOverlay.Enabled);
    setPicturePath(edits.PictureOverlay.Path);
    m_offsets[0]->setValue(edits.PictureOverlay.X);
    m_offsets[1]->setValue(edits.PictureOverlay.Y);
    m_textBox->setChecked(edits.TextOverlay.Enabled);
    m_text->setText(edits.TextOverlay.Text);
    // No widget shows the font, so only m_overlayFont holds it; the last call below is what passes
    // it to the hook.
    m_overlayFont = edits.TextOverlay.Font;
    m_offsets[2]->setValue(edits.TextOverlay.X);
    m_offsets[3]->setValue(edits.TextOverlay.Y);
    // The setters above call overlaysChanged only when a value actually changes. This final call
    // makes sure the hook and the landing line match the loaded item in every case.
    overlaysChanged();
}

// Deinterlacing, volume and the overlay font are left as they are; only the adjustments and both
// overlays go back to empty.
void CropForm::resetEffects()
{
    for (QSlider* track : m_adjustTracks)
        track->setValue(0);
    m_pictureBox->setChecked(false);
    m_picturePath->clear();
    m_overlayPicture = QImage();
    m_textBox->setChecked(false);
    m_text->clear();
    for (QSpinBox* offset : m_offsets)
        offset->setValue(0);
    overlaysChanged();
}

void CropForm::applyEffects(MediaEdits& edits) const
{
    // Slider indices follow buildAdjustPage: 0 brightness, 1 contrast, 2 saturation, 3 hue. An
    // unchecked box always has its slider at 0, so the value written agrees with the box.
    edits.Brightness = m_adjustTracks[0]->value();
    edits.Saturation = m_adjustTracks[2]->value();
    edits.Contrast = m_adjustTracks[1]->value();
    edits.Hue = m_adjustTracks[3]->value();
    edits.PictureOverlay.Enabled = m_pictureBox->isChecked();
    edits.PictureOverlay.Path = m_picturePath->text();
    edits.PictureOverlay.X = m_offsets[0]->value();
    edits.PictureOverlay.Y = m_offsets[1]->value();
    edits.TextOverlay.Enabled = m_textBox->isChecked();
    edits.TextOverlay.Text = m_text->text();
    edits.TextOverlay.X = m_offsets[2]->value();
    edits.TextOverlay.Y = m_offsets[3]->value();
    edits.Deinterlace = m_deinterlace->isChecked();
    edits.Volume = m_spinVolume->value();
    edits.TextOverlay.Font = m_overlayFont;
}

// The chain is only handed to the output player here; it takes effect at the player's next
// opening, which is why callers follow this with reopenOutput.
void CropForm::updateVideoFilters()
{
    // The numbers are the values at opening; the ids let the filters follow the tracks frame by frame.
    QString filters = QStringLiteral("nativeeq=%1:%2:%3:%4,nativehue=%5:%6:%7:%8")
                          .arg(m_live[0]->load())
                          .arg(m_live[1]->load())
                          .arg(m_liveIds[0])
                          .arg(m_liveIds[1])
                          .arg(0)
                          .arg(m_live[2]->load())
                          .arg(m_liveIds[3])
                          .arg(m_liveIds[2]);
    // yadif is appended last, after the colour filters.
    if (m_deinterlace->isChecked())
        filters += QStringLiteral(",yadif");
    m_output->setVideoFilters(filters.toStdString());
}

// Does nothing when the output is closed, because the next opening will pick up the filters
// anyway.
void CropForm::reopenOutput()
{
    if (!m_output->isOpen())
        return;
    // The filters apply from an opening on: open again where the picture is, keeping the pause.
    const int64_t position = m_output->position();
    const bool paused = m_output->paused();
    // If the reopening fails, the saved position and pause state are not restored.
    if (!openPlayer(*m_output, kOutputSlot))
        return;
    // The seek is skipped at position 0.
    if (position > 0)
        m_output->seek(position);
    // Playback resumes only when the output was playing before the reopening.
    if (!paused)
        m_output->resume();
}

void CropForm::adjustmentMoved(int index, int value)
{
    // An atomic store read by the filters on the player's thread, so the change shows on the next
    // frame without reopening.
    m_live[size_t(index)]->store(value);
}

void CropForm::adjustmentPressed(int index)
{
    m_adjustBoxes[size_t(index)]->setChecked(true);
    // The effect is easier to judge on a moving picture.
    if (m_source->isOpen() && m_source->paused())
        play();
}

// Checking a box leaves its slider where it is; only unchecking forces it back to 0.
void CropForm::adjustmentBoxToggled(int index, bool checked)
{
    if (!checked)
        m_adjustTracks[size_t(index)]->setValue(0);
}

void CropForm::deinterlaceToggled(bool)
{
    updateVideoFilters();
    reopenOutput();
}

void CropForm::browsePicture()
{
    const QString filter = Translate(QStringLiteral("Image files")) + QStringLiteral(" (*.jpg *.png *.bmp)");
    const QString path = QFileDialog::getOpenFileName(this, Translate(QStringLiteral("Select picture")),
                                                      m_picturePath->text(), filter);
    // A cancelled dialog returns an empty path, and the current path and picture are kept.
    if (!path.isEmpty())
        setPicturePath(path);
}

// The field always shows the given path. The picture is loaded only when the path names an
// existing file. A file that cannot be read brings up a warning and keeps the previous picture and
// box state. A successful load replaces the picture, ticks the box and refreshes the overlays.
void CropForm::setPicturePath(const QString& path)
{
    m_picturePath->setText(path);
    m_picturePath->setToolTip(path);
    // A path that names nothing leaves the picture and the box as they were.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QImage picture(path);
    if (picture.isNull()) {
        dialogs::message(this, QMessageBox::Warning,
                         Translate(QStringLiteral("The picture could not be loaded.")) + QLatin1Char('\n') +
                             path);
        return;
    }
    m_overlayPicture = picture;
    m_pictureBox->setChecked(true);
    overlaysChanged();
}

void CropForm::editFont()
{
    bool chosen = false;
    const QFont font =
        QFontDialog::getFont(&chosen, m_overlayFont.font, this, Translate(QStringLiteral("Font")));
    // Cancelling the font dialog leaves both the font and the colour unchanged.
    if (!chosen)
        return;
    m_overlayFont.font = font;
    // The font dialog has no colour of its own; the text's colour is chosen right after it.
    const QColor colour =
        QColorDialog::getColor(m_overlayFont.color, this, Translate(QStringLiteral("Font")));
    // A cancelled colour dialog returns an invalid colour; the new font is kept with the old
    // colour.
    if (colour.isValid())
        m_overlayFont.color = colour;
    overlaysChanged();
}

void CropForm::overlaysChanged()
{
    // m_offsets[3] is the last of the controls read here to be created, so once it exists, all the
    // others do too.
    if (!m_offsets[3])
        return; // still being built
    FrameOverlays::Values values;
    values.pictureOn = m_pictureBox->isChecked();
    values.picture = m_overlayPicture;
    values.picturePos = QPoint(m_offsets[0]->value(), m_offsets[1]->value());
    values.textOn = m_textBox->isChecked();
    values.text = m_text->text();
    values.font = m_overlayFont;
    values.textPos = QPoint(m_offsets[2]->value(), m_offsets[3]->value());
    // Moving the values hands the picture and text to set, which swaps them in under the lock.
    m_overlays->set(std::move(values));
    showLanding();
}

// Writes one line for each enabled overlay, placing it with landOverlay on the crop frame under
// the current edits and flip. The line is empty when there is no frame or no enabled overlay.
void CropForm::showLanding()
{
    if (!m_landing || !m_offsets[3])
        return;
    QStringList lines;
    if (m_crop.hasFrame()) {
        const QSize frame(m_crop.frameWidth(), m_crop.frameHeight());
        auto line = [&](const QString& kind, QPoint at, QSize size) {
            const OverlayLanding landing = landOverlay(frame, edits(), m_flip->isChecked(), at, size);
            const QString x = QString::number(landing.at.x()), y = QString::number(landing.at.y());
            const QString width = QString::number(landing.picture.width());
            const QString height = QString::number(landing.picture.height());
            // Whole gives the position, Part gives the position with a note that the overlay is
            // partly outside, and Nothing falls through to a line giving only the cropped size.
            switch (landing.shows) {
            case OverlayLanding::Shows::Whole:
                return Translate(QStringLiteral("%1: at %2, %3 on the %4×%5 cropped picture"))
                    .arg(kind, x, y, width, height);
            case OverlayLanding::Shows::Part:
                return Translate(QStringLiteral("%1: partly outside the %4×%5 cropped picture, at %2, %3"))
                    .arg(kind, x, y, width, height);
            case OverlayLanding::Shows::Nothing:
                break;
            }
            return Translate(QStringLiteral("%1: outside the %2×%3 cropped picture; it will not show"))
                .arg(kind, width, height);
        };
        if (m_pictureBox->isChecked())
            lines << line(Translate(QStringLiteral("Picture")),
                          QPoint(m_offsets[0]->value(), m_offsets[1]->value()), m_overlayPicture.size());
        // Empty text is skipped, just as draw skips it.
        if (m_textBox->isChecked() && !m_text->text().isEmpty()) {
            // Measured on a picture as the frames are, turned as it is drawn: the corner it turns about
            // is the offsets' point.
            const QImage surface(1, 1, QImage::Format_RGB32);
            const QFontMetricsF metrics(m_overlayFont.font, &surface);
            const QRectF upright(QPointF(0, 0), metrics.size(0, m_text->text()));
            // The bounding box of the upright text after rotation; its corner can be negative. For
            // 100×20 text at orientation 900, the box is x 0 to 20 and y -100 to 0, so the overlay
            // starts 100 pixels above the offsets and is 20×100.
            const QRect turned =
                QTransform().rotate(-m_overlayFont.orientation / 10.0).mapRect(upright).toAlignedRect();
            lines << line(Translate(QStringLiteral("Text")),
                          QPoint(m_offsets[2]->value(), m_offsets[3]->value()) + turned.topLeft(),
                          turned.size());
        }
    }
    m_landing->setText(lines.join(QLatin1Char('\n')));
}

} // namespace wavelorn
