// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace wavelorn {

// The interface language: the translation table of "transl.dat" and the dialog texts of
// "resource<N>.dat". Read once at start-up; read-only afterwards, so any thread may translate.
class Translation {
public:
    // Files bigger than this are not translation data; refusing them keeps a broken or hostile
    // file from costing start-up its memory.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Reads both files of `language` from `folder`. Missing or unreadable files leave English.
    void load(const QString& folder, int language);
    void loadTable(const QByteArray& data);
    void loadResourceStrings(const QByteArray& data);

    void setLanguage(int language) { m_language = language; }
    int language() const { return m_language; }

    // The counterpart of an English text in the current language, or the text itself.
    QString translate(const QString& text) const;

    int languageCount() const { return m_languageCount; }
    // The first group of the table: each language's own name.
    QStringList languageNames() const;

    // A dialog text such as "MSG_BTN_YES"; `fallback` when the resource file lacks it.
    QString resourceString(const QString& name, const QString& fallback) const;

private:
    QString entry(int column, int row) const;

    QStringList m_lines; // the table file's lines after the count line
    int m_languageCount = 0;
    int m_rows = 0;
    QHash<QString, int> m_firstRow; // English text -> its first row
    QMap<QString, QString> m_resources;
    int m_language = 0;
};

// The translation the whole program uses; set once at start-up.
void setCurrentTranslation(const Translation* translation);
const Translation* currentTranslation();

// Shorthand for currentTranslation()->translate(text); the text itself before one is set.
QString Translate(const QString& text);

// A caption as shown without its Alt key: "Add F&older..." gives "Add Folder...", "&&" gives "&".
QString withoutMnemonic(const QString& caption);

// A command's caption as the title of the window it opens: no Alt key, and no "..." (which says in a
// menu that a window follows, and is noise once the window is there).
QString dialogTitle(const QString& caption);

} // namespace wavelorn
