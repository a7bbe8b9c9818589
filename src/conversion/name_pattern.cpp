// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/name_pattern.h"

#include "support/file_names.h"
#include "support/translation.h"

#include <QFileInfo>

namespace wavelorn {

namespace {

struct Field {
    QString name;
    int width = 0; // zeros to pad to; 0 for none
};

// Reads "{name}" or "{name:0N}" starting after the opening brace at `open`; nothing when the text
// there is not one. `end` is set to the position after the closing brace.
std::optional<Field> readField(const QString& pattern, qsizetype open, qsizetype& end)
{
    const qsizetype close = pattern.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        return std::nullopt;
    const QString inner = pattern.mid(open + 1, close - open - 1);
    Field field;
    field.name = inner.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (inner.contains(QLatin1Char(':'))) {
        const QString width = inner.section(QLatin1Char(':'), 1);
        bool ok = false;
        field.width = width.toInt(&ok);
        if (!ok || !width.startsWith(QLatin1Char('0')) || field.width < 1 || field.width > 9 ||
            (field.name != QLatin1String("track") && field.name != QLatin1String("disc")))
            return std::nullopt;
    }
    if (!namePatternFields().contains(field.name))
        return std::nullopt;
    end = close + 1;
    return field;
}

// "3/12" and "03" are track 3; nothing when the text holds no number. A stored 0 means none.
QString leadingNumber(const QString& text, int width)
{
    qsizetype n = 0;
    const QString trimmed = text.trimmed();
    while (n < trimmed.size() && trimmed[n].isDigit())
        ++n;
    bool ok = false;
    const qulonglong value = trimmed.left(n).toULongLong(&ok);
    if (!ok || value == 0)
        return {};
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString orWord(const QString& value, const char* word)
{
    return value.isEmpty() ? Translate(QString::fromLatin1(word)) : value;
}

QString sourceBaseName(const MediaFile& item)
{
    const QString name =
        item.SourceTitleExt.isEmpty() ? QFileInfo(item.Source).fileName() : item.SourceTitleExt;
    return titleFromFileName(name);
}

// Each value is cleaned on its own first, so a tag of dots or blanks only counts as empty.
QString fieldValue(const Field& field, const MediaFile& item)
{
    const TagTexts& tags = item.Tags;
    if (field.name == QLatin1String("title")) {
        const QString title = cleanNameComponent(tags.Title);
        return title.isEmpty() ? sourceBaseName(item) : title;
    }
    if (field.name == QLatin1String("artist"))
        return orWord(cleanNameComponent(tags.Artist), "Unknown Artist");
    if (field.name == QLatin1String("albumartist")) {
        const QString albumArtist = cleanNameComponent(item.NameTags.AlbumArtist);
        return orWord(albumArtist.isEmpty() ? cleanNameComponent(tags.Artist) : albumArtist,
                      "Unknown Artist");
    }
    if (field.name == QLatin1String("album"))
        return orWord(cleanNameComponent(tags.Album), "Unknown Album");
    if (field.name == QLatin1String("genre"))
        return orWord(cleanNameComponent(tags.Genre), "Unknown Genre");
    if (field.name == QLatin1String("year"))
        return leadingNumber(tags.Year, 0);
    if (field.name == QLatin1String("track"))
        return leadingNumber(tags.Track, field.width);
    if (field.name == QLatin1String("disc"))
        return leadingNumber(item.NameTags.Disc, field.width);
    return sourceBaseName(item); // filename
}

bool refused(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

QString trimSeparators(const QString& text)
{
    auto isSeparator = [](QChar c) { return c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSeparator(text[start]))
        ++start;
    while (end > start && isSeparator(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

const QStringList& namePatternFields()
{
    static const QStringList fields{
        QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("albumartist"),
        QStringLiteral("album"), QStringLiteral("disc"),   QStringLiteral("genre"),
        QStringLiteral("year"),  QStringLiteral("track"),  QStringLiteral("filename")};
    return fields;
}

Status checkNamePattern(const QString& pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('}'))
            return Failure{QStringLiteral("a \"}\" without its \"{\" at position %1").arg(i + 1)};
        if (pattern[i] != QLatin1Char('{'))
            continue;
        qsizetype end = 0;
        if (!readField(pattern, i, end)) {
            const qsizetype close = pattern.indexOf(QLatin1Char('}'), i);
            if (close < 0)
                return Failure{QStringLiteral("a \"{\" without its \"}\" at position %1").arg(i + 1)};
            return Failure{
                QStringLiteral("unknown field %1 (known: {%2}, and {track:02} or {disc:02} for a width)")
                    .arg(pattern.mid(i, close - i + 1), namePatternFields().join(QStringLiteral("} {")))};
        }
        i = end - 1;
    }
    return {};
}

QString cleanNameComponent(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            out += QLatin1Char('-');
        else if (refused(c.unicode()))
            out += QLatin1Char('_');
        else
            out += c;
    }
    qsizetype start = 0;
    while (start < out.size() && (out[start] == QLatin1Char('.') || out[start].isSpace()))
        ++start;
    qsizetype end = out.size();
    while (end > start && (out[end - 1] == QLatin1Char('.') || out[end - 1].isSpace()))
        --end;
    return out.mid(start, end - start);
}

QString fitNameComponent(const QString& base, const QString& ext, int maxBytes)
{
    const qsizetype room = maxBytes - filenames::toBytes(ext).size();
    if (filenames::toBytes(base).size() <= room)
        return base + ext;
    QString kept;
    qsizetype used = 0;
    for (qsizetype i = 0; i < base.size();) {
        // A character is one code point: a surrogate pair is never split.
        const qsizetype length =
            base[i].isHighSurrogate() && i + 1 < base.size() && base[i + 1].isLowSurrogate() ? 2 : 1;
        const QString character = base.mid(i, length);
        const qsizetype bytes = filenames::toBytes(character).size();
        if (used + bytes > room)
            break;
        kept += character;
        used += bytes;
        i += length;
    }
    // The cut may leave a blank or a dot at the end, which some file systems refuse.
    while (!kept.isEmpty() && (kept.back() == QLatin1Char('.') || kept.back().isSpace()))
        kept.chop(1);
    return kept + ext;
}

QStringList namePatternPath(const QString& pattern, const MediaFile& item)
{
    // The pattern's own text and the tags are cut into names at the pattern's "/" only: a "/" inside
    // a tag is part of the value and never makes a folder.
    QStringList components{QString()};
    // Components where a field came out empty: the separators written around it stand alone.
    QList<bool> holed{false};
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        qsizetype end = 0;
        if (c == QLatin1Char('/')) {
            components << QString();
            holed << false;
        } else if (c == QLatin1Char('{')) {
            if (const std::optional<Field> field = readField(pattern, i, end)) {
                QString value = fieldValue(*field, item);
                value.replace(QLatin1Char('/'), QLatin1Char('-'));
                value.replace(QLatin1Char('\\'), QLatin1Char('-'));
                components.back() += value;
                holed.back() = holed.back() || value.isEmpty();
                i = end - 1;
            } else {
                components.back() += c;
            }
        } else {
            components.back() += c;
        }
    }
    QStringList path;
    for (qsizetype n = 0; n < components.size(); ++n) {
        QString name = cleanNameComponent(components[n]);
        // "{track:02} - {title}" without a track is "Title", not "- Title".
        if (holed[n])
            name = cleanNameComponent(trimSeparators(name));
        const bool last = n + 1 == components.size();
        if (!last) {
            if (!name.isEmpty())
                path << fitNameComponent(name);
            continue;
        }
        // A pattern that ends in "/" or gives a name of dots or blanks only still names a file.
        QString file = name.isEmpty() ? cleanNameComponent(sourceBaseName(item)) : name;
        path << (file.isEmpty() ? QStringLiteral("Untitled") : file);
    }
    return path;
}

} // namespace wavelorn
