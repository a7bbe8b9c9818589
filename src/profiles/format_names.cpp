// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/format_names.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace wavelorn {

namespace {

// Other words people use for a type, each naming the same formats.
const std::pair<const char*, const char*> kOtherWords[] = {
    {"m4a", "aac"}, {"ogg", "vorbis"}, {"aiff", "aif"}, {"mkv", "matroska"}, {"mpg", "mpeg"}, {"mpg", "dvd"},
};

// Lower case with one leading dot dropped, so ".MP3" gives "mp3". An empty extension gives an
// empty type, and fullFormatName then names no format.
QString typeOf(const Format& format)
{
    QString ext = format.FormatExt.trimmed().toLower();
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    // Apple Lossless shares the M4A file with AAC but is a type of its own to anyone choosing it.
    if (format.AudioCodecName.trimmed().compare(QLatin1String("alac"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("alac");
    return ext;
}

// An unknown encoder is returned in lower case as it stands. An empty codec gives an empty
// quality, so the name is the type alone.
QString videoQuality(const Format& format)
{
    const QString codec = format.VideoCodecName.trimmed().toLower();
    if (codec == QLatin1String("mpeg2video")) {
        // DVD video is PAL or NTSC, told apart by the height of its picture.
        const QString height = format.Height.trimmed();
        if (height == QLatin1String("576"))
            return QStringLiteral("pal");
        if (height == QLatin1String("480"))
            return QStringLiteral("ntsc");
        return QStringLiteral("mpeg2");
    }
    if (codec == QLatin1String("mpeg4"))
        return format.isDivX() ? QStringLiteral("divx") : QStringLiteral("mpeg4");
    // Two encoders both give "av1". The second format of the same type then repeats a full name,
    // and formatNames keeps it only for the first.
    static const std::pair<const char*, const char*> known[] = {
        {"libx264", "h264"}, {"libx265", "h265"},   {"libvpx", "vp8"},    {"libvpx-vp9", "vp9"},
        {"libxvid", "xvid"}, {"libaom-av1", "av1"}, {"libsvtav1", "av1"},
    };
    for (const auto& [name, word] : known)
        if (codec == QLatin1String(name))
            return QString::fromLatin1(word);
    return codec;
}

// Checked in order: an encoder quality option, then the PCM sample depth, then the lossless codecs
// (no quality), then the bit rate.
QString audioQuality(const Format& format)
{
    // A variable bit rate is named after the encoder's quality setting, as MP3 users know it ("v0").
    const QStringList extra = format.ExtraParam.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype q = extra.indexOf(QLatin1String("-q:a"));
    // "-q:a" as the last word has no value, so the checks fall through to the codec. Example:
    // "-q:a 0" gives "v0".
    if (q >= 0 && q + 1 < extra.size())
        return QLatin1Char('v') + extra.at(q + 1);
    const QString codec = format.AudioCodecName.trimmed().toLower();
    // Signed or unsigned PCM of either byte order. Example: "pcm_s24le" gives "24".
    static const QRegularExpression pcm(QStringLiteral("^pcm_[su](\\d+)[lb]e$"));
    if (const QRegularExpressionMatch m = pcm.match(codec); m.hasMatch())
        return m.captured(1);
    if (codec == QLatin1String("flac") || codec == QLatin1String("alac"))
        return {};
    bool ok = false;
    const int bitRate = format.AudioBitRate.trimmed().toInt(&ok);
    // Rounded to the nearest thousand. Example: 320000 gives 320 and 127600 gives 128. A zero,
    // negative or non-numeric bit rate gives no quality.
    return ok && bitRate > 0 ? QString::number((bitRate + 500) / 1000) : QString();
}

// Damerau-Levenshtein distance with adjacent swaps counted once, enough for typing slips.
int typingDistance(const QString& a, const QString& b)
{
    const qsizetype n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i characters of `a` and the first j of `b`. Row 0
    // and column 0 count pure insertions or deletions.
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const size_t si = size_t(i), sj = size_t(j);
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[si][sj] = std::min({d[si - 1][sj] + 1, d[si][sj - 1] + 1, d[si - 1][sj - 1] + cost});
            // An adjacent swap costs 1 instead of 2. Example: "mp3" against "pm3" gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[si][sj] = std::min(d[si][sj], d[si - 2][sj - 2] + 1);
        }
    return d[size_t(n)][size_t(m)];
}

// "mp3:320k" is "mp3:320".
QString normalized(const QString& text)
{
    // The "k" is dropped only after a colon and digits. "mp3:320k" gives "mp3:320", while "mp3k"
    // stays as it is.
    static const QRegularExpression kilo(QStringLiteral("^(.+:\\d+)k$"));
    const QString lower = text.trimmed().toLower();
    const QRegularExpressionMatch m = kilo.match(lower);
    return m.hasMatch() ? m.captured(1) : lower;
}

} // namespace

QString fullFormatName(const Format& format)
{
    const QString type = typeOf(format);
    if (type.isEmpty())
        return {};
    // The audio flag picks the quality reading. A video format's bit rate never names it.
    const QString quality = format.isAudio() ? audioQuality(format) : videoQuality(format);
    return quality.isEmpty() ? type : type + QLatin1Char(':') + quality;
}

QList<FormatName> formatNames(const QList<Profile>& profiles, int customProfilesIndex)
{
    QList<FormatName> names;
    // The first format to add a name keeps it, so a type alone names the first format of that type
    // in profile and format order.
    const auto add = [&](const QString& name, int p, int f, bool otherWord = false) {
        const bool taken =
            std::any_of(names.begin(), names.end(), [&](const FormatName& n) { return n.name == name; });
        if (!taken)
            names.append({name, p, f, otherWord});
    };
    for (int p = 0; p < profiles.size(); ++p) {
        if (p == customProfilesIndex)
            continue;
        // Formats of a type with no name of its own still get their full name if it is unused.
        for (int f = 0; f < profiles[p].Formats.size(); ++f) {
            const Format& format = profiles[p].Formats[f];
            const QString full = fullFormatName(format);
            if (full.isEmpty())
                continue;
            const QString type = typeOf(format);
            // This works because the full name is the type, optionally followed by ":" and the
            // quality.
            const QString quality = full.mid(type.size()); // ":320" or empty
            add(full, p, f);
            add(type, p, f);
            // "mpg" has two entries, so its formats answer to both "mpeg…" and "dvd…". Example:
            // "m4a:256" also adds "aac:256" and "aac".
            for (const auto& [of, word] : kOtherWords)
                if (type == QLatin1String(of)) {
                    add(QString::fromLatin1(word) + quality, p, f, true);
                    add(QString::fromLatin1(word), p, f, true);
                }
        }
    }
    return names;
}

QString shortFormatName(const QList<FormatName>& names, int profileIndex, int formatIndex)
{
    QString best;
    // Strict "<" keeps the earlier of two names of equal length. The result is empty when both the
    // type and the full name went to earlier formats.
    for (const FormatName& n : names)
        if (n.profileIndex == profileIndex && n.formatIndex == formatIndex && !n.otherWord &&
            (best.isEmpty() || n.name.size() < best.size()))
            best = n.name;
    return best;
}

std::optional<std::pair<int, int>> findFormatByName(const QList<Profile>& profiles, int customProfilesIndex,
                                                    const QString& text)
{
    const QString wanted = normalized(text);
    // Blank text matches nothing, not even a title.
    if (wanted.isEmpty())
        return std::nullopt;
    for (const FormatName& n : formatNames(profiles, customProfilesIndex))
        if (n.name == wanted)
            return std::make_pair(n.profileIndex, n.formatIndex);
    // The title pass compares the text as given, only trimmed, with no "k" dropped. It covers
    // every profile, the custom group included.
    for (int p = 0; p < profiles.size(); ++p)
        for (int f = 0; f < profiles[p].Formats.size(); ++f)
            if (profiles[p].Formats[f].Title.trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0)
                return std::make_pair(p, f);
    return std::nullopt;
}

QStringList similarFormatNames(const QList<Profile>& profiles, int customProfilesIndex, const QString& text,
                               int count)
{
    const QString wanted = normalized(text);
    const QList<FormatName> names = formatNames(profiles, customProfilesIndex);
    QStringList found;
    // The type was right and the quality not: every quality of the type.
    const QString type = wanted.section(QLatin1Char(':'), 0, 0);
    // Every name starting with "type:" is returned, the other words included, in catalogue order
    // and not limited by `count`. Example: "mp3:999" lists each mp3 quality.
    if (wanted.contains(QLatin1Char(':')))
        for (const FormatName& n : names)
            if (n.name.startsWith(type + QLatin1Char(':')))
                found << n.name;
    if (!found.isEmpty())
        return found;
    struct Near {
        int distance;
        qsizetype order;
        QString name;
    };
    std::vector<Near> near;
    // Short texts allow one slip, longer ones two. A prefix of at least 2 characters also matches.
    // Example: "fl" gives "flac".
    const int slips = wanted.size() <= 4 ? 1 : 2;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i].name;
        const int distance = typingDistance(wanted, name);
        if (distance <= slips || (wanted.size() >= 2 && name.startsWith(wanted)))
            near.push_back({distance, i, name});
    }
    std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
        // Ties keep catalogue order.
        return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
    });
    for (const Near& n : near)
        if (found.size() < count)
            found << n.name;
    return found;
}

} // namespace wavelorn
