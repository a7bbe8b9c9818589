// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/translation.h"

#include <QFile>
#include <QStringDecoder>

#include <atomic>

namespace wavelorn {

namespace {

std::atomic<const Translation*> g_current{nullptr};

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > Translation::MaxFileSize)
        return {};
    return file.read(Translation::MaxFileSize);
}

// Lines of a UTF-8 text without its byte-order mark; CR LF, CR and LF all end a line.
QStringList splitLines(const QByteArray& data)
{
    QString text = QString::fromUtf8(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break ending the last line opens no new line
    return lines;
}

} // namespace

void Translation::load(const QString& folder, int language)
{
    m_language = language;
    const QString resourcePath = folder + QStringLiteral("/resource%1.dat").arg(language);
    if (QFile::exists(resourcePath))
        loadResourceStrings(readSmallFile(resourcePath));
    const QString tablePath = folder + QStringLiteral("/transl.dat");
    if (QFile::exists(tablePath))
        loadTable(readSmallFile(tablePath));
}

void Translation::loadTable(const QByteArray& data)
{
    m_lines.clear();
    m_firstRow.clear();
    m_languageCount = 0;
    m_rows = 0;

    QStringList lines = splitLines(data);
    if (lines.isEmpty())
        return;
    bool ok = false;
    const int count = lines.first().trimmed().toInt(&ok);
    if (!ok || count <= 0)
        return;
    lines.removeFirst();
    // The columns are not materialised: a count far beyond the lines would otherwise ask for
    // that many empty columns.
    m_languageCount = count;
    m_rows = static_cast<int>(lines.size() / count);
    m_lines = std::move(lines);
    m_firstRow.reserve(m_rows);
    // Walking backwards leaves each text at its first row: the first occurrence wins.
    for (int row = m_rows - 1; row >= 0; --row)
        m_firstRow[entry(0, row)] = row;
}

void Translation::loadResourceStrings(const QByteArray& data)
{
    m_resources.clear();
    for (const QString& line : splitLines(data)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            m_resources.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
}

QString Translation::entry(int column, int row) const
{
    return m_lines.at(column + row * m_languageCount);
}

QString Translation::translate(const QString& text) const
{
    if (m_rows == 0 || m_language < 0 || m_language >= m_languageCount)
        return text;
    const auto it = m_firstRow.constFind(text);
    if (it == m_firstRow.constEnd())
        return text;
    return entry(m_language, it.value());
}

QStringList Translation::languageNames() const
{
    QStringList names;
    if (m_rows == 0)
        return names;
    for (int column = 0; column < m_languageCount; ++column)
        names << entry(column, 0);
    return names;
}

QString Translation::resourceString(const QString& name, const QString& fallback) const
{
    return m_resources.value(name, fallback);
}

void setCurrentTranslation(const Translation* translation)
{
    g_current.store(translation);
}

const Translation* currentTranslation()
{
    return g_current.load();
}

QString Translate(const QString& text)
{
    const Translation* t = g_current.load();
    return t ? t->translate(text) : text;
}

QString withoutMnemonic(const QString& caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" stands for one ampersand; a single one marks the key and is not shown.
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        plain += caption[i];
    }
    return plain;
}

QString dialogTitle(const QString& caption)
{
    QString title = withoutMnemonic(caption).trimmed();
    if (title.endsWith(QStringLiteral("...")))
        title.chop(3);
    else if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    return title.trimmed();
}

} // namespace wavelorn
