// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue_files.h"

#include <QFile>
#include <QSaveFile>

namespace wavelorn {

namespace {

// Reads and writes the catalogue's text files: the profiles file, the byte-complemented formats
// file and the custom profiles file, all made of lines of attributes written as name="value". A
// fixed table pairs each row attribute with a Format field, so one loop fills a format from a row.
// Lines come from splitLines after a byte-order mark is dropped, and the parsers start at the
// fourth line (index 3), skipping a three-line head. Writing assembles the same head, one row per
// format and a two-line tail, and replaces the file through QSaveFile. Failures carry the path or
// the cause as text.
constexpr QChar kByteOrderMark(0xFEFF);

// The member pointer lets parseFormatRow assign each attribute's value to its field without naming
// any field itself.
struct RowAttribute {
    const char16_t* needle; // name, equals sign and opening quote
    QString Format::*field;
};

// frame_rate carries a leading blank: keep_ori_frame_rate ends in the same name.
const RowAttribute kRowAttributes[] = {
    {u"id=\"", &Format::Category},
    {u"name=\"", &Format::Title},
    {u"description=\"", &Format::Description},
    {u"icon=\"", &Format::Icon},
    {u"format_ext=\"", &Format::FormatExt},
    {u"audio_format=\"", &Format::IsAudioFormat},
    {u"video_codec_name=\"", &Format::VideoCodecName},
    {u"width=\"", &Format::Width},
    {u"height=\"", &Format::Height},
    {u"keep_ori_frame_rate=\"", &Format::KeepOriFrameRate},
    {u" frame_rate=\"", &Format::FrameRate},
    {u"video_bitrate=\"", &Format::VideoBitRate},
    {u"audio_codec_name=\"", &Format::AudioCodecName},
    {u"sample_rate=\"", &Format::SampleRate},
    {u"channel=\"", &Format::Channel},
    {u"audio_bitrate=\"", &Format::AudioBitRate},
    {u"extra_param=\"", &Format::ExtraParam},
    {u"video_codecs=\"", &Format::VideoCodecs},
    {u"resolutions=\"", &Format::Resolutions},
    {u"frame_rates=\"", &Format::FrameRates},
    {u"video_bitrates=\"", &Format::VideoBitRates},
    {u"audio_codecs=\"", &Format::AudioCodecs},
    {u"sample_rates=\"", &Format::SampleRates},
    {u"channels=\"", &Format::Channels},
    {u"audio_bitrates=\"", &Format::AudioBitRates},
};

// The value that starts right after an opening quote at `start`: up to the next quote, or empty
// when there is none.
QString valueFrom(QStringView line, qsizetype start, qsizetype* end)
{
    // Example: for name="Foo" with start just past the opening quote (6), close is 9, the result
    // is "Foo" and *end is 9.
    const qsizetype close = line.indexOf(u'"', start);
    if (close < 0) {
        if (end)
            *end = start;
        return {};
    }
    if (end)
        *end = close;
    return line.mid(start, close - start).toString();
}

QString valueAfter(QStringView line, QStringView needle, qsizetype from, qsizetype* end)
{
    // On a miss *end stays at `from`, so a caller chaining searches carries on from the same
    // place.
    const qsizetype at = line.indexOf(needle, from);
    if (at < 0) {
        if (end)
            *end = from;
        return {};
    }
    return valueFrom(line, at + needle.size(), end);
}

QStringView withoutByteOrderMark(QStringView text)
{
    // Only one leading mark is dropped; this works on decoded text, while decodeUtf8 strips the
    // mark's byte form.
    return text.startsWith(kByteOrderMark) ? text.mid(1) : text;
}

// These three lines are the ones both readers skip by starting at index 3.
const QString kFileHead[] = {
    QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?>"),
    QStringLiteral("<DATAPACKET Version=\"2.0\">"),
    QStringLiteral("<ROWDATA>"),
};
// formatsFromLines expects exactly two trailing lines like these after the rows.
const QString kFileTail[] = {
    QStringLiteral("</ROWDATA>"),
    QStringLiteral("</DATAPACKET>"),
};

} // namespace

// Example: "a\r\nb" gives "a" at i=1, the LF is skipped so start becomes 3, and the tail "b" is
// appended after the loop.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

QString decodeUtf8(const QByteArray& bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return QString::fromUtf8(view);
}

QString attributeValue(QStringView line, QStringView name, qsizetype from, qsizetype* end)
{
    // The needle ends with the equals sign and opening quote, so the value starts right after the
    // match.
    const QString needle = name.toString() + QStringLiteral("=\"");
    return valueAfter(line, needle, from, end);
}

void parseFormatRow(QStringView line, Format& target)
{
    // Every search starts at 0, so attribute order within a row does not matter and the first
    // occurrence of a name wins.
    for (const RowAttribute& a : kRowAttributes)
        target.*a.field = valueAfter(line, QStringView(a.needle), 0, nullptr);
}

Format parseFormatRow(QStringView line)
{
    Format f;
    parseFormatRow(line, f);
    return f;
}

QByteArray scrambleBytes(QByteArray bytes)
{
    // Complementing each byte is its own inverse, so the same function both scrambles and
    // unscrambles.
    for (char& b : bytes)
        b = char(~static_cast<unsigned char>(b));
    return bytes;
}

Result<QStringList> readScrambledList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{path + QStringLiteral(": ") + file.errorString()};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failure{path + QStringLiteral(": ") + file.errorString()};
    // The bytes are unscrambled before decoding, so decodeUtf8 sees and drops a mark in the plain
    // bytes.
    return splitLines(decodeUtf8(scrambleBytes(bytes)));
}

QList<Format> formatsFromLines(const QStringList& lines)
{
    QList<Format> formats;
    for (qsizetype i = 3; i + 2 < lines.size(); ++i)
        formats.append(parseFormatRow(lines[i]));
    return formats;
}

Status parseProfilesText(QStringView text, ProfilesFileContent& out)
{
    const QStringList lines = splitLines(withoutByteOrderMark(text));
    auto fail = [](const QString& why) { return Failure{why}; };
    // The chooser height is read from the second line, index 1.
    if (lines.size() < 2)
        return fail(QStringLiteral("line 2 with the chooser height is missing"));

    const QString heightText = attributeValue(lines[1], u"height");
    bool ok = false;
    const int height = heightText.toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("line 2: height \"%1\" is not a number").arg(heightText.left(40)));
    out.height = height;
    const QString itemHeightText = attributeValue(lines[1], u"itemheight");
    // A missing itemheight leaves out.itemHeight at whatever it held before.
    if (!itemHeightText.isEmpty()) {
        const int itemHeight = itemHeightText.toInt(&ok);
        if (!ok)
            return fail(
                QStringLiteral("line 2: itemheight \"%1\" is not a number").arg(itemHeightText.left(40)));
        out.itemHeight = itemHeight;
    }

    static const QString marker = QStringLiteral("<category id=\"");
    // Title is searched from the id's closing quote and icon from the title's, so each value is
    // looked for after the one before it.
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const qsizetype at = line.indexOf(marker);
        if (at >= 0) {
            Profile p;
            qsizetype end = 0;
            p.ID = valueFrom(line, at + marker.size(), &end);
            p.Title = attributeValue(line, u"title", end, &end);
            p.Icon = attributeValue(line, u"icon", end);
            out.profiles.append(p);
        } else if (line.contains(QStringLiteral("</profile>"))) {
            // Success means reaching "</profile>"; lines after it are never read.
            return {};
        }
    }
    return fail(QStringLiteral("the closing \"</profile>\" line is missing"));
}

QString customProfileRow(const Format& f)
{
    // The template of the file's rows; every %s takes one field, written as it stands.
    static const QStringList pieces =
        QStringLiteral("<ROW id=\"-1\" name=\"%s\" description=\"%s\" icon=\"%s\" icon_large=\"%s\" "
                       "format_ext=\"%s\" format_name=\"%s\" audio_format=\"%s\" video_codec_name=\"%s\" "
                       "width=\"%s\" height=\"%s\" keep_ori_frame_rate=\"%s\" frame_rate=\"%s\" "
                       "video_bitrate=\"%s\" audio_codec_name=\"%s\" sample_rate=\"%s\" channel=\"%s\" "
                       "audio_bitrate=\"%s\" extra_param=\"%s\" video_codecs=\"%s\" resolutions=\"%s\" "
                       "frame_rates=\"%s\" video_bitrates=\"%s\" audio_codecs=\"%s\" sample_rates=\"%s\" "
                       "channels=\"%s\" audio_bitrates=\"%s\"/>")
            .split(QStringLiteral("%s"));
    // Entries follow the template's 26 slots in order; the null slot leaves format_name empty, and
    // Icon fills both icon and icon_large.
    const QString* values[] = {
        &f.Title,         &f.Description,      &f.Icon,
        &f.Icon,          &f.FormatExt,        nullptr,
        &f.IsAudioFormat, &f.VideoCodecName,   &f.Width,
        &f.Height,        &f.KeepOriFrameRate, &f.FrameRate,
        &f.VideoBitRate,  &f.AudioCodecName,   &f.SampleRate,
        &f.Channel,       &f.AudioBitRate,     &f.ExtraParam,
        &f.VideoCodecs,   &f.Resolutions,      &f.FrameRates,
        &f.VideoBitRates, &f.AudioCodecs,      &f.SampleRates,
        &f.Channels,      &f.AudioBitRates,
    };
    static_assert(std::size(values) == 26);
    Q_ASSERT(pieces.size() == 27);
    // Splitting on "%s" gives 27 pieces, and each value is written between two of them.
    QString row = pieces[0];
    for (qsizetype i = 0; i < 26; ++i) {
        if (values[i])
            row += *values[i];
        row += pieces[i + 1];
    }
    return row;
}

QByteArray customProfilesFileBytes(const QList<Format>& formats)
{
    // No byte-order mark and no scrambling are applied when writing, and every line ends in CR LF.
    QString text;
    for (const QString& line : kFileHead)
        text += line + QStringLiteral("\r\n");
    for (const Format& f : formats)
        text += customProfileRow(f) + QStringLiteral("\r\n");
    for (const QString& line : kFileTail)
        text += line + QStringLiteral("\r\n");
    return text.toUtf8();
}

QList<Format> parseCustomProfilesText(QStringView text)
{
    const QStringList lines = splitLines(withoutByteOrderMark(text));
    QList<Format> formats;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Lines are trimmed before the check, so indented closing tags still end the rows.
        if (line.contains(QStringLiteral("</ROWDATA>")))
            break;
        formats.append(parseFormatRow(line));
    }
    return formats;
}

Status writeCustomProfilesFile(const QString& path, const QList<Format>& formats)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{path + QStringLiteral(": ") + file.errorString()};
    const QByteArray bytes = customProfilesFileBytes(formats);
    // A short write or a failed commit both report the file's error; the previous file is replaced
    // only once commit succeeds.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Failure{path + QStringLiteral(": ") + file.errorString()};
    return {};
}

} // namespace wavelorn
