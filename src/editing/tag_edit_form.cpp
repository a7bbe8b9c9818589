// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/tag_edit_form.h"

#include "support/translation.h"

#include <QFormLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavelorn {

namespace {

QString t(const char* text)
{
    // Turns a UTF-8 literal into the translated text.
    return Translate(QString::fromUtf8(text));
}

QLineEdit* box(QWidget* parent, const char* name, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    // The object name lets tests and the style sheet find each box.
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

TagEditForm::TagEditForm(const TagTexts& tags, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TagEditForm"));
    setWindowTitle(t("Edit Tags"));

    m_edTitle = box(this, "edTitle", tags.Title);
    m_edArtist = box(this, "edArtist", tags.Artist);
    m_edAlbum = box(this, "edAlbum", tags.Album);
    m_edGenre = box(this, "edGenre", tags.Genre);
    m_edYear = box(this, "edYear", tags.Year);
    m_edTrack = box(this, "edTrack", tags.Track);
    // Room for about forty characters in the dialog's font, however short the current title is.
    m_edTitle->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);

    auto* form = new QFormLayout;
    form->addRow(t("&Title:"), m_edTitle);
    form->addRow(t("&Artist:"), m_edArtist);
    form->addRow(t("Al&bum:"), m_edAlbum);
    form->addRow(t("&Genre:"), m_edGenre);
    form->addRow(t("&Year:"), m_edYear);
    form->addRow(t("T&rack:"), m_edTrack);

    m_lblNumberNote = new QLabel(this);
    m_lblNumberNote->setObjectName(QStringLiteral("lblNumberNote"));
    m_lblNumberNote->setWordWrap(true);
    // The note takes the placeholder colour, so it reads as a hint and not as an error.
    QPalette quiet = m_lblNumberNote->palette();
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
    m_lblNumberNote->setPalette(quiet);
    connect(m_edYear, &QLineEdit::textChanged, this, &TagEditForm::numbersChanged);
    connect(m_edTrack, &QLineEdit::textChanged, this, &TagEditForm::numbersChanged);
    // Run once here so that a year or track already carried by the item that is no number shows
    // the note as soon as the window opens.
    numbersChanged();

    m_okButton = new QPushButton(t("OK"), this);
    m_okButton->setObjectName(QStringLiteral("OKButton"));
    // As the default button, OK is pressed by Enter in any box.
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(t("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("spSkinButton1"));
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_lblNumberNote);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    layout->setContentsMargins(15, 15, 15, 15);
    // With a fixed size the dialog always takes its layout's size hint and cannot be resized, so
    // it grows and shrinks as the note shows and hides.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TagEditForm::numbersChanged()
{
    // An empty box leaves the file's number alone, so only typed text that is no number is news.
    QStringList notes;
    // Only text that tagNumber does not accept adds a note; the text itself stays in the box and
    // goes back to the item through tags().
    if (!m_edYear->text().isEmpty() && !tagNumber(m_edYear->text()))
        notes.append(t("Year is not a whole number; it stays here but is not written into the file."));
    if (!m_edTrack->text().isEmpty() && !tagNumber(m_edTrack->text()))
        notes.append(t("Track is not a whole number; it stays here but is not written into the file."));
    // Both notes, one per line; with no notes the label is empty and hidden.
    m_lblNumberNote->setText(notes.join(QLatin1Char('\n')));
    m_lblNumberNote->setVisible(!notes.isEmpty());
}

TagTexts TagEditForm::tags() const
{
    // The boxes are returned as typed, a year or track that is no number included.
    return TagTexts{m_edTitle->text(), m_edArtist->text(), m_edAlbum->text(),
                    m_edGenre->text(), m_edYear->text(),   m_edTrack->text()};
}

} // namespace wavelorn
