// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace engine {
class Decoder;
}

namespace wavelorn {

struct MediaFile;

// The value fields of the properties window. A file without video leaves the three video fields
// empty, one without sound the three audio fields; a later stream of a kind overwrites an earlier one.
struct FileProperties {
    QString fileName;
    QString length;
    QString resolution;
    QString videoBitRate;
    QString frameRate;
    QString sampleRate;
    QString channels;
    QString audioBitRate;
    // The engine's own description of the file, every stream and tag included.
    QString details;
};

// The properties of the file open in `decoder`, whose source is `source`.
FileProperties describeFile(const engine::Decoder& decoder, const QString& source);

// For a track of an album image: the image's name with the track's number and span, and the
// track's length. Other items are left as they are.
void describeImageTrack(FileProperties& properties, const MediaFile& item);

// The properties window: the fields of one source file and, on request, the engine's description.
class FileInfoForm : public QDialog {
    Q_OBJECT
public:
    explicit FileInfoForm(const FileProperties& properties, QWidget* parent = nullptr);

    // The value field that shows `which` (the member of FileProperties), for tests and screenshots.
    QLineEdit* field(QString FileProperties::*which) const;
    QPlainTextEdit* detailsBox() const { return m_details; }
    QPushButton* detailsButton() const { return m_detailsButton; }
    QPushButton* OKButton() const { return m_okButton; }

private:
    QLineEdit* addField(QString FileProperties::*which, const QString& text);

    QList<std::pair<QString FileProperties::*, QLineEdit*>> m_fields;
    QPlainTextEdit* m_details = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_okButton = nullptr;
};

} // namespace wavelorn
