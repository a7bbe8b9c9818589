// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_info_text.h"

#include "dvd/dvd_plugin.h"
#include "support/file_names.h"

#include <algorithm>
#include <iterator>

namespace wavelorn {

namespace {

// Two decimals, no group separators, the locale's decimal separator.
QString seconds(double value, const QLocale& locale)
{
    // QString::number with 'f' always writes '.', and never groups digits, so only that one
    // character is swapped: 83.5 gives "83.50", and then "83,50" under a locale whose decimal
    // separator is a comma.
    return QString::number(value, 'f', 2).replace(QLatin1Char('.'), locale.decimalPoint());
}

// Upper-case hexadecimal of the 32-bit value, as a negative number's bits.
QString hex(int32_t value)
{
    // The cast to quint32 keeps the bit pattern, so -1 prints as "FFFFFFFF" rather than "-1", and
    // 189 prints as "BD".
    return QString::number(static_cast<quint32>(value), 16).toUpper();
}

} // namespace

QString dvdTitleCountLine(int count, const QString& path)
{
    return QStringLiteral("There are %1 title(s) in %2").arg(count).arg(filenames::forDisplay(path));
}

QStringList dvdTitleInfoLines(const DvdTitle& t, int index, const QLocale& locale)
{
    QStringList lines;
    // Titles are counted from one here although `index` is zero-based: index 0 is written "Title
    // #1".
    lines << QStringLiteral("Title #%1 Length: %2").arg(index + 1).arg(seconds(t.Length, locale));
    // An arg() call with two strings fills the two lowest remaining markers at once, so these five
    // calls fill %1 to %6 in order.
    lines << QStringLiteral("  Video Type[%1], ID[0x%2], Frame Size[%3x%4], Norm[%5], Aspect[%6]")
                 .arg(DVDStreamTypeName(t.VideoType), hex(t.VideoID))
                 .arg(t.FrameWidth)
                 .arg(t.FrameHeight)
                 .arg(DVDNormName(t.Norm), DVDAspectName(t.Aspect));

    lines << QStringLiteral("  AudioCount: %1").arg(t.AudioCount);
    // The count is printed as the plug-in gave it, but the loop runs only over slots the record
    // holds: a count of 12 lists 8 streams, and a negative count lists none.
    const int audio = std::clamp(t.AudioCount, 0, static_cast<int>(std::size(t.Audio)));
    for (int i = 0; i < audio; ++i) {
        const DvdAudioStream& a = t.Audio[i];
        // Audio and subtitle streams are numbered from zero, unlike titles and chapters.
        lines << QStringLiteral(
                     "    Audio #%1 Type[%2], ID[0x%3], SampleRate[%4], Channels[%5], Language[%6, %7]")
                     .arg(i)
                     .arg(DVDStreamTypeName(a.StreamType), hex(a.StreamID))
                     .arg(a.SampleRate)
                     .arg(a.Channels)
                     .arg(dvdFieldText(a.LanguageCode), dvdFieldText(a.LanguageName));
    }

    lines << QStringLiteral("  SubtitleCount: %1").arg(t.SubtitleCount);
    // The same limit for the 32 subtitle slots: a count above 32 lists 32, and a negative count
    // lists none.
    const int subtitles = std::clamp(t.SubtitleCount, 0, static_cast<int>(std::size(t.Subtitles)));
    for (int i = 0; i < subtitles; ++i) {
        const DvdSubtitleStream& s = t.Subtitles[i];
        lines << QStringLiteral("    Subtitle #%1 Type[%2], ID[0x%3], Language[%4, %5]")
                     .arg(i)
                     .arg(DVDStreamTypeName(s.StreamType), hex(s.StreamID), dvdFieldText(s.LanguageCode),
                          dvdFieldText(s.LanguageName));
    }

    lines << QStringLiteral("  ChapterCount: %1").arg(t.ChapterCount);
    // The record holds 100 chapter lengths; a title with more lists none rather than some.
    if (t.ChapterCount < 100)
        for (int c = 0; c < t.ChapterCount; ++c)
            lines << QStringLiteral("    Chapter #%1 Length: %2")
                         .arg(c + 1)
                         .arg(seconds(t.ChapterLength[c], locale));
    // Any non-zero IsValid reads as True.
    lines << (t.IsValid ? QStringLiteral("  IsValid: True") : QStringLiteral("  IsValid: False"));
    return lines;
}

} // namespace wavelorn
