// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/tag_texts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace wavelorn {

// The tag window: the six tags of one media item as plain texts. It writes no file: the tags go
// into the item on OK and into the converted file after the conversion.
class TagEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TagEditForm(const TagTexts& tags, QWidget* parent = nullptr);

    // The six boxes as typed; what OK hands to the item.
    TagTexts tags() const;

    QLineEdit* edTitle() const { return m_edTitle; }
    QLineEdit* edArtist() const { return m_edArtist; }
    QLineEdit* edAlbum() const { return m_edAlbum; }
    QLineEdit* edGenre() const { return m_edGenre; }
    QLineEdit* edYear() const { return m_edYear; }
    QLineEdit* edTrack() const { return m_edTrack; }
    QPushButton* OKButton() const { return m_okButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    // Says when the year or the track is kept in the item but will not reach the file.
    QLabel* lblNumberNote() const { return m_lblNumberNote; }

private:
    void numbersChanged();

    QLineEdit* m_edTitle;
    QLineEdit* m_edArtist;
    QLineEdit* m_edAlbum;
    QLineEdit* m_edGenre;
    QLineEdit* m_edYear;
    QLineEdit* m_edTrack;
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QLabel* m_lblNumberNote;
};

} // namespace wavelorn
