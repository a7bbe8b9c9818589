// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/cue_sheet.h"

#include "profiles/media_types.h"
#include "support/file_names.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <langinfo.h>

namespace wavelorn {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F; the five holes stay as Latin-1 has them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString fromCp1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 to 0x9F are looked up in the table; every other byte keeps its own
        // value, as in Latin-1.
        text += QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

bool isUtf8(const QByteArray& bytes)
{
    // Stateless: the whole buffer is checked on its own, and any invalid sequence in it sets
    // hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens only when the text is taken
    return !decoder.hasError();
}

QString localeCodeset()
{
    const char* codeset = ::nl_langinfo(CODESET);
    // A null answer gives an empty name, which decodeCueText treats as not Latin-1.
    return codeset ? QString::fromLatin1(codeset) : QString();
}

// A failure naming the line.
Failure lineFailure(int line, const QString& reason)
{
    return Failure{QStringLiteral("line %1: %2").arg(line).arg(reason)};
}

// The words of a line: a quoted word runs to its closing quote and may hold blanks.
struct Words {
    QStringList list;
    bool unterminated = false;
};

Words splitWords(QStringView line)
{
    Words words;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        QString word;
        // A quote counts only at the start of a word: `ab"c` stays one plain word with its quote.
        if (line[i] == u'"') {
            const qsizetype close = line.indexOf(u'"', i + 1);
            if (close < 0) {
                // An open quote takes the rest of the line as its word; parseCueSheet rejects such
                // a line.
                words.unterminated = true;
                word = line.mid(i + 1).toString();
                i = n;
            } else {
                word = line.mid(i + 1, close - i - 1).toString();
                i = close + 1;
            }
        } else {
            const qsizetype start = i;
            while (i < n && !line[i].isSpace())
                ++i;
            word = line.mid(start, i - start).toString();
        }
        // `FILE "a b.wav" WAVE` gives three words: FILE, a b.wav and WAVE.
        words.list << word;
    }
    return words;
}

// The text after the keyword (and after `skip` more words): the quoted text, or without quotes the
// rest of the line as written, so that "TITLE My Song" keeps its blanks.
QString textAfter(QStringView line, int skip)
{
    QStringView rest = line.trimmed();
    // Skips the keyword and `skip` more words, quoted or not: `REM GENRE "Rock Pop"` with skip 1
    // leaves `"Rock Pop"`.
    for (int k = 0; k <= skip; ++k) {
        qsizetype i = 0;
        if (!rest.isEmpty() && rest[0] == u'"') {
            const qsizetype close = rest.indexOf(u'"', 1);
            i = close < 0 ? rest.size() : close + 1;
        } else {
            while (i < rest.size() && !rest[i].isSpace())
                ++i;
        }
        rest = rest.mid(i).trimmed();
    }
    // Only the outer quotes go, so `"A" and "B"` gives `A" and "B`.
    if (rest.size() >= 2 && rest.front() == u'"' && rest.back() == u'"')
        return rest.mid(1, rest.size() - 2).toString();
    if (rest.startsWith(u'"'))
        return rest.mid(1).toString();
    return rest.toString();
}

// "mm:ss:ff" in frames, -1 when the text is no such time; minutes may run past 99 on long images.
int64_t parseTime(const QString& text)
{
    // At 75 frames a second, as the INDEX message states, "03:25:40" gives (3 × 60 + 25) × 75 + 40
    // = 15415 frames.
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return -1;
    int64_t values[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        // At most six digits per part, so the sum below cannot overflow.
        if (parts[k].isEmpty() || parts[k].size() > 6)
            return -1;
        // QChar::isDigit also accepts digits of other scripts, all above '9'; the second test
        // keeps only 0 to 9 and also refuses the signs that toLongLong would take.
        for (const QChar c : parts[k])
            if (!c.isDigit() || c.unicode() > '9')
                return -1;
        values[k] = parts[k].toLongLong(&ok);
        if (!ok)
            return -1;
    }
    // Seconds stop at 59 and frames below one second's worth; minutes have no bound of their own.
    if (values[1] > 59 || values[2] >= kCueFramesPerSecond)
        return -1;
    return (values[0] * 60 + values[1]) * kCueFramesPerSecond + values[2];
}

} // namespace

QString decodeCueText(const QByteArray& bytes, const QByteArray& legacyCodeset)
{
    // The UTF-8 byte order mark is dropped, not kept as text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The UTF-16 mark picks the byte order and is dropped before decoding.
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    // Without a mark, bytes that are valid UTF-8 are read as UTF-8; plain ASCII passes this test
    // too.
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    const QByteArray codeset = legacyCodeset.toUpper();
    // The locale names for Latin-1 take Latin-1; any other name takes Windows-1252.
    if (codeset == "ISO-8859-1" || codeset == "ISO8859-1" || codeset == "LATIN1")
        return QString::fromLatin1(bytes);
    return fromCp1252(bytes);
}

Result<CueSheet> parseCueSheet(const QString& text)
{
    CueSheet sheet;
    QString normalised = text;
    // CR LF is replaced before lone CRs, which would otherwise turn each CR LF into two breaks and
    // a blank line that shifts every later line number.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(u'\r', u'\n');
    const QStringList lines = normalised.split(u'\n');
    // Points into sheet.Tracks; it is set again after each emplace_back, which may move the
    // vector's elements.
    CueTrack* track = nullptr;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const int lineNumber = static_cast<int>(k + 1);
        const QString& line = lines[k];
        const Words words = splitWords(line);
        if (words.list.isEmpty())
            continue;
        // One unclosed quote fails the whole sheet, naming its line.
        if (words.unterminated)
            return lineFailure(lineNumber, QStringLiteral("a quote is not closed"));
        // Keywords are matched whatever their case.
        const QString keyword = words.list.first().toUpper();
        const qsizetype argc = words.list.size() - 1;
        auto fail = [&](const QString& reason) -> Result<CueSheet> {
            return lineFailure(lineNumber, reason);
        };

        if (keyword == QLatin1String("REM")) {
            // A bare REM and REM fields not listed here are ignored.
            if (argc < 1)
                continue;
            const QString field = words.list[1].toUpper();
            const QString value = textAfter(line, 1);
            QString* target = nullptr;
            if (field == QLatin1String("GENRE"))
                target = &sheet.Genre;
            else if (field == QLatin1String("DATE"))
                target = &sheet.Date;
            else if (field == QLatin1String("DISCNUMBER"))
                target = &sheet.DiscNumber;
            else if (field == QLatin1String("TOTALDISCS"))
                target = &sheet.TotalDiscs;
            else if (field == QLatin1String("COMMENT"))
                target = &sheet.Comment;
            else if (field == QLatin1String("COMPOSER"))
                target = track ? &track->Composer : &sheet.Composer;
            if (target)
                *target = value;
        } else if (keyword == QLatin1String("FILE")) {
            if (argc < 1)
                return fail(QStringLiteral("FILE names no file"));
            // Without quotes the name may hold blanks: it runs to the last word, the file's type.
            const QString rest = line.trimmed().mid(4).trimmed();
            QString name = words.list[1];
            if (!rest.startsWith(u'"') && argc >= 2)
                name = rest.left(rest.lastIndexOf(words.list.last())).trimmed();
            if (name.isEmpty())
                return fail(QStringLiteral("FILE names no file"));
            sheet.Files << name;
        } else if (keyword == QLatin1String("TRACK")) {
            // Each track belongs to the file named last before it.
            if (sheet.Files.isEmpty())
                return fail(QStringLiteral("TRACK before any FILE"));
            bool ok = false;
            const int number = argc >= 1 ? words.list[1].toInt(&ok) : 0;
            // Text that is no number fails here too, since toInt then clears `ok`.
            if (!ok || number < 1 || number > 99)
                return fail(QStringLiteral("TRACK needs a number from 1 to 99"));
            if (argc < 2 || words.list[2].toUpper() != QLatin1String("AUDIO"))
                return fail(QStringLiteral("track %1 is not an AUDIO track").arg(number));
            // Track numbers must rise strictly, so a repeated number fails.
            if (!sheet.Tracks.empty() && number <= sheet.Tracks.back().Number)
                return fail(
                    QStringLiteral("track %1 follows track %2").arg(number).arg(sheet.Tracks.back().Number));
            // A track is complete only with its INDEX 01, checked when the next track begins.
            if (!sheet.Tracks.empty() && sheet.Tracks.back().Index01 < 0)
                return fail(QStringLiteral("track %1 has no INDEX 01").arg(sheet.Tracks.back().Number));
            CueTrack& added = sheet.Tracks.emplace_back();
            added.Number = number;
            // Provisional: each INDEX moves the track to the file named last.
            added.FileIndex = static_cast<int>(sheet.Files.size() - 1);
            added.Line = lineNumber;
            track = &added;
        } else if (keyword == QLatin1String("INDEX")) {
            if (!track)
                return fail(QStringLiteral("INDEX outside a track"));
            bool ok = false;
            const int number = argc >= 1 ? words.list[1].toInt(&ok) : -1;
            const int64_t time = argc >= 2 ? parseTime(words.list[2]) : -1;
            if (!ok || number < 0 || number > 99 || time < 0)
                return fail(QStringLiteral("INDEX needs a number and a time mm:ss:ff (75 frames a second)"));
            // The image that holds the track is the one named last; an INDEX 00 may stand in the
            // file before it.
            const int file = static_cast<int>(sheet.Files.size() - 1);
            if (number == 0) {
                track->Index00 = time;
                track->FileIndex = file;
            } else if (number == 1) {
                // An INDEX 01 earlier than the INDEX 00 fails only when the track still lies in
                // the same file; INDEX 00 in the file before is allowed.
                if (track->Index00 > time && track->FileIndex == file)
                    return fail(
                        QStringLiteral("INDEX 01 of track %1 comes before its INDEX 00").arg(track->Number));
                track->Index01 = time;
                track->FileIndex = file;
                const std::vector<CueTrack>& all = sheet.Tracks;
                if (all.size() >= 2) {
                    const CueTrack& previous = all[all.size() - 2];
                    // Each track must start strictly after the one before it in the same file;
                    // tracks in other files are not compared. INDEX numbers above 1 pass the check
                    // but are not stored.
                    if (previous.FileIndex == file && previous.Index01 >= time)
                        return fail(QStringLiteral("track %1 starts before the end of track %2")
                                        .arg(track->Number)
                                        .arg(previous.Number));
                }
            }
        } else if (keyword == QLatin1String("TITLE") || keyword == QLatin1String("PERFORMER") ||
                   keyword == QLatin1String("SONGWRITER")) {
            const QString value = textAfter(line, 0);
            const bool title = keyword == QLatin1String("TITLE");
            const bool performer = keyword == QLatin1String("PERFORMER");
            // Before the first TRACK the text belongs to the sheet, after it to the current track.
            QString& target = track ? (title       ? track->Title
                                       : performer ? track->Performer
                                                   : track->Songwriter)
                                    : (title       ? sheet.Title
                                       : performer ? sheet.Performer
                                                   : sheet.Songwriter);
            target = value;
        } else if (keyword == QLatin1String("CATALOG")) {
            sheet.Catalog = textAfter(line, 0);
        } else if (keyword == QLatin1String("ISRC") || keyword == QLatin1String("FLAGS")) {
            // ISRC and FLAGS have no sheet-wide place, so outside a track they fail.
            if (!track)
                return fail(QStringLiteral("%1 outside a track").arg(keyword));
            (keyword == QLatin1String("ISRC") ? track->Isrc : track->Flags) = textAfter(line, 0);
        } else if (keyword == QLatin1String("PREGAP") || keyword == QLatin1String("POSTGAP")) {
            if (!track)
                return fail(QStringLiteral("%1 outside a track").arg(keyword));
            const int64_t time = argc >= 1 ? parseTime(words.list[1]) : -1;
            if (time < 0)
                return fail(QStringLiteral("%1 needs a time mm:ss:ff").arg(keyword));
            (keyword == QLatin1String("PREGAP") ? track->Pregap : track->Postgap) = time;
        }
        // Other commands (CDTEXTFILE, a ripper's own words) say nothing about where tracks lie.
    }
    // A sheet with no track fails without a line number.
    if (sheet.Tracks.empty())
        return Failure{QStringLiteral("the sheet holds no track")};
    // The loop checks a track's INDEX 01 only when the next track begins, so the last track is
    // checked here, naming its own TRACK line.
    if (sheet.Tracks.back().Index01 < 0)
        return lineFailure(sheet.Tracks.back().Line,
                           QStringLiteral("track %1 has no INDEX 01").arg(sheet.Tracks.back().Number));
    return sheet;
}

Result<CueSheet> readCueSheet(const QString& path)
{
    // A sheet is a few kilobytes; anything far larger is no sheet.
    constexpr qsizetype kLargest = 1 << 20;
    std::ifstream file(filenames::toPath(path), std::ios::binary);
    if (!file)
        return Failure{QStringLiteral("cannot read it: ") + QString::fromLocal8Bit(std::strerror(errno))};
    // One byte past the limit is read, so a file of exactly 1 MiB passes and anything larger is
    // caught.
    QByteArray bytes(kLargest + 1, Qt::Uninitialized);
    file.read(bytes.data(), bytes.size());
    bytes.resize(file.gcount());
    if (bytes.size() > kLargest)
        return Failure{QStringLiteral("it is too large for a cue sheet")};
    const QString codeset = localeCodeset();
    // The locale's codeset is used only for bytes that carry no mark and are no valid UTF-8.
    return parseCueSheet(decodeCueText(bytes, codeset.toLatin1()));
}

Result<QString> resolveCueFile(const QString& sheetPath, const QString& entry)
{
    // Sheets written on Windows separate folders with backslashes.
    QString relative = entry;
    // So a name written as sub\a.wav is found as sub/a.wav.
    relative.replace(u'\\', u'/');
    // A name like "C:..." counts as absolute.
    const bool drive = relative.size() >= 2 && relative[1] == u':';
    if (relative.startsWith(u'/') || drive)
        return Failure{
            QStringLiteral("\"%1\" is an absolute path; a sheet names files beside it").arg(entry)};
    // Every ".." part is refused, even one like sub/../a.wav that would end up inside the folder.
    for (const QString& part : relative.split(u'/'))
        if (part == QLatin1String(".."))
            return Failure{QStringLiteral("\"%1\" leaves the sheet's folder").arg(entry)};
    const QString folder = QFileInfo(sheetPath).path();
    // QFileInfo gives "." for a bare sheet name, so the path is relative to the working folder.
    const QString path = folder + QLatin1Char('/') + relative;
    if (filenames::exists(path))
        return path;
    // The same base name with another extension that the program reads, sound files first.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // Only a dot after the last slash starts an extension, so "v2.0/album" keeps its whole path as
    // the base.
    const QString base = dot > slash ? path.left(dot) : path;
    // Sound types are tried before video types, each group in the order mediaTypeGroups lists it;
    // the first existing file wins.
    for (const bool video : {false, true})
        for (const MediaTypeGroup& group : mediaTypeGroups())
            if (group.video == video)
                for (const QString& ext : group.extensions)
                    if (filenames::exists(base + ext))
                        return base + ext;
    return Failure{QStringLiteral("the file \"%1\" it names is missing").arg(entry)};
}

std::vector<CueSpan> spansOf(const CueSheet& sheet, int fileIndex, int sampleRate)
{
    std::vector<CueSpan> spans;
    // Whole frames to samples, truncated: 15415 frames at 44100 Hz give 15415 × 44100 / 75 =
    // 9064020.
    auto samples = [sampleRate](int64_t frames) { return frames * sampleRate / kCueFramesPerSecond; };
    for (size_t k = 0; k < sheet.Tracks.size(); ++k) {
        const CueTrack& track = sheet.Tracks[k];
        if (track.FileIndex != fileIndex)
            continue;
        // A span starts at INDEX 01; the track's INDEX 00 and gaps are not used, and the time up
        // to the next track's INDEX 01 belongs to this span.
        CueSpan span{samples(track.Index01), -1};
        // The last track, and one followed by a track in another file, keep End −1 and run to the
        // end of the file.
        if (k + 1 < sheet.Tracks.size() && sheet.Tracks[k + 1].FileIndex == fileIndex)
            span.End = samples(sheet.Tracks[k + 1].Index01);
        spans.push_back(span);
    }
    return spans;
}

bool isCueSheetName(const QString& fileName)
{
    // The name must be longer than ".cue" itself, whatever the case of the extension.
    return fileName.size() > 4 && fileName.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

} // namespace wavelorn
