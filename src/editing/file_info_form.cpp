// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/file_info_form.h"

#include "engine/probe/decoder.h"
#include "media/media_item.h"
#include "support/file_names.h"
#include "support/timetext.h"
#include "support/translation.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace wavelorn {

namespace {

// Passes a UTF-8 literal through Translate, so every caption below goes through the same lookup.
QString t(const char* text)
{
    return Translate(QString::fromUtf8(text));
}

// Integer division truncates to whole kilobits: 128999 bits per second shows as 128 Kb. Zero or a
// negative rate reads as unknown.
QString bitRateText(int64_t bitsPerSecond)
{
    return bitsPerSecond > 0 ? QString::number(bitsPerSecond / 1000) + t(" Kb") : t("unknown");
}

} // namespace

// Fills the properties from an opened decoder, visiting every stream; each video or audio stream
// overwrites the fields of the one before, so with several the last of each kind is shown. Fields
// of a kind with no stream keep their FileProperties defaults. A negative duration shows as zero.
FileProperties describeFile(const engine::Decoder& decoder, const QString& source)
{
    FileProperties p;
    p.fileName = filenames::forDisplay(QFileInfo(source).fileName());
    p.length = MicrosecondsToTimeText(std::max<int64_t>(0, decoder.fileStreamInfo().Duration));
    for (int i = 0; i < decoder.streamCount(); ++i) {
        if (decoder.isVideoStream(i)) {
            const engine::VideoStreamInfo v = decoder.videoStreamInfo(i);
            // nearbyint rounds halves to even in the default rounding mode.
            const double rate = v.FrameRate.den != 0 ? double(v.FrameRate.num) / v.FrameRate.den : 0.0;
            // A zero denominator gives 0 fps, and 29.97 shows as 30.
            p.frameRate = QString::number(static_cast<qint64>(std::nearbyint(rate))) + t(" fps");
            p.videoBitRate = bitRateText(v.BitRate);
            p.resolution = QStringLiteral("%1x%2").arg(v.Width).arg(v.Height);
        } else if (decoder.isAudioStream(i)) {
            const engine::AudioStreamInfo a = decoder.audioStreamInfo(i);
            p.channels = QString::number(a.Channels) + t(" channel");
            p.sampleRate = QString::number(a.SampleRate) + t(" Hz");
            p.audioBitRate = bitRateText(a.BitRate);
        }
    }
    p.details = filenames::fromBytes(decoder.fileInfoText());
    return p;
}

// For an item with an image track only: appends the track number and its start and end to the
// name, and replaces the length with the trimmed source length, taking a negative length as zero.
// Call it after describeFile, whose name it extends.
void describeImageTrack(FileProperties& properties, const MediaFile& item)
{
    if (!item.Image)
        return;
    const ImageTrack& track = *item.Image;
    const int64_t start = track.startUs();
    const int64_t end = start + std::max<int64_t>(0, item.Trim.SourceLength);
    properties.fileName += QStringLiteral("  #%1  %2 - %3")
                               .arg(track.Number)
                               .arg(MicrosecondsToTimeText(start), MicrosecondsToTimeText(end));
    properties.length = MicrosecondsToTimeText(std::max<int64_t>(0, item.Trim.SourceLength));
}

// Builds the grids row by row through addRow, which registers each value box in m_fields so field
// can find it afterwards.
FileInfoForm::FileInfoForm(const FileProperties& properties, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FileInfoForm"));
    setWindowTitle(t("Properties"));

    auto* top = new QGridLayout;
    // An empty grid counts one row, so rows are placed by the caption's own count.
    auto addRow = [&](QGridLayout* grid, QString FileProperties::*which, const QString& caption) {
        // Each row adds two widgets, a caption and its box, so the widget count halved is the next
        // free row.
        const int row = grid->count() / 2;
        auto* label = new QLabel(caption, this);
        QLineEdit* value = addField(which, properties.*which);
        label->setBuddy(value);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
    };
    addRow(top, &FileProperties::fileName, t("File name:"));
    addRow(top, &FileProperties::length, t("Length") + QLatin1Char(':'));
    // A long name scrolls inside its box rather than widening the window; the tip shows it whole.
    if (QLineEdit* name = field(&FileProperties::fileName)) {
        name->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
        name->setToolTip(properties.fileName);
    }
    top->setColumnStretch(1, 1);

    auto* video = new QGroupBox(t("Video"), this);
    auto* videoGrid = new QGridLayout(video);
    addRow(videoGrid, &FileProperties::resolution, t("Resolution:"));
    addRow(videoGrid, &FileProperties::videoBitRate, t("Bit Rate:"));
    addRow(videoGrid, &FileProperties::frameRate, t("Frame Rate:"));
    videoGrid->setColumnStretch(1, 1);
    auto* audio = new QGroupBox(t("Audio"), this);
    auto* audioGrid = new QGridLayout(audio);
    addRow(audioGrid, &FileProperties::sampleRate, t("Sample Rate:"));
    addRow(audioGrid, &FileProperties::channels, t("Channels:"));
    addRow(audioGrid, &FileProperties::audioBitRate, t("Bit Rate:"));
    audioGrid->setColumnStretch(1, 1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(video);
    groups->addWidget(audio);

    m_details = new QPlainTextEdit(properties.details, this);
    m_details->setObjectName(QStringLiteral("DetailsBox"));
    m_details->setReadOnly(true);
    m_details->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_details->setMinimumHeight(fontMetrics().lineSpacing() * 12);
    // Hidden until the Details button is checked; the button stays disabled when there is no text
    // to show.
    m_details->hide();

    m_detailsButton = new QPushButton(t("Details"), this);
    m_detailsButton->setObjectName(QStringLiteral("DetailsButton"));
    m_detailsButton->setCheckable(true);
    m_detailsButton->setAutoDefault(false);
    m_detailsButton->setEnabled(!properties.details.isEmpty());
    connect(m_detailsButton, &QPushButton::toggled, m_details, &QWidget::setVisible);
    m_okButton = new QPushButton(t("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_detailsButton);
    buttons->addStretch();
    buttons->addWidget(m_okButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(groups);
    layout->addWidget(m_details);
    layout->addLayout(buttons);
    layout->setContentsMargins(15, 15, 15, 15);
    // A fixed size makes the dialog grow and shrink as the details box is shown or hidden, and
    // keeps the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // OK takes the focus, since the value boxes only take focus by click.
    m_okButton->setFocus();
}

QLineEdit* FileInfoForm::addField(QString FileProperties::*which, const QString& text)
{
    // A read-only box, framed like every other field, whose text can still be selected and copied.
    auto* value = new QLineEdit(text, this);
    value->setReadOnly(true);
    // Click focus keeps the boxes out of the Tab order while their text can still be selected.
    value->setFocusPolicy(Qt::ClickFocus);
    // Room for a long file name or "48000 Hz" without the window changing its width per file.
    value->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000 channel")));
    // Starts the view at the text's beginning, so a long name shows its start.
    value->setCursorPosition(0);
    m_fields.append({which, value});
    return value;
}

// Linear search by member pointer; nullptr for a member never given a box.
QLineEdit* FileInfoForm::field(QString FileProperties::*which) const
{
    for (const auto& [member, label] : m_fields) {
        if (member == which)
            return label;
    }
    return nullptr;
}

} // namespace wavelorn
