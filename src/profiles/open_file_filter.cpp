#include "profiles/catalogue.h"

#include <QRegularExpression>

namespace wavelorn {

namespace {

struct FilterRow {
    const char* display;
    const char* patterns;
};

// The pattern texts stand as they always have; "*m2ts" has no dot.
const FilterRow kVideoRows[] = {
    {"MOD files", "*.mod"},
    {"High-definition files", "*.mts;*.ts;*m2ts;*.tp"},
    {"AVI files", "*.avi"},
    {"MPEG-4 files", "*.mp4;*.m4v"},
    {"MPEG files", "*.mpg;*.mpeg"},
    {"3GP files", "*.3gp;*.3g2"},
    {"Windows Media Video", "*.wmv;*.asf"},
    {"Real Media files", "*.rm;*.rmvb"},
    {"Video CD files", "*.dat"},
    {"Quick Time files", "*.mov"},
    {"Flash Video files", "*.flv;*.f4v"},
    {"Matroska files", "*.mkv"},
    {"Digital Video files", "*.dv"},
    {"NUT files", "*.nut"},
    {"Raw h.264 video files", "*.h.264"},
    {"Nullsoft Stream Video", "*.nsv"},
    {"Video Object files", "*.vob"},
};

const FilterRow kAudioRows[] = {
    {"Advanced Audio Coding", "*.aac"},
    {"Dolby-digital AC-3", "*.ac3"},
    {"Adaptive Multi-Rate", "*.amr"},
    {"Monkey's Audio", "*.ape"},
    {"Digital Theater System", "*.dts"},
    {"Free Lossless Audio", "*.flac"},
    {"Matroska Audio", "*.mka"},
    {"MPEG Audio", "*.mpa"},
    {"MP2 MPEG-1 layer 2 audio", "*.mp2"},
    {"MP3 MPEG-1 layer 3 audio", "*.mp3"},
    {"MPEG-4 Audio", "*.m4a"},
    {"Musepack", "*.mpc"},
    {"OptimFROG Audio", "*.ofr"},
    {"OGG Vorbis Audio", "*.ogg"},
    {"RealAudio files", "*.ra;*.ram;*.rmm"},
    {"The True Audio", "*.tta"},
    {"Waveform files", "*.wav"},
    {"Windows Media Audio", "*.wma"},
};

template <std::size_t N> QString allPatterns(const FilterRow (&rows)[N])
{
    QString text;
    for (const FilterRow& row : rows)
        text += QString::fromLatin1(row.patterns) + u';';
    return text;
}

template <std::size_t N> QString eachRow(const FilterRow (&rows)[N])
{
    QString text;
    for (const FilterRow& row : rows) {
        const QString patterns = QString::fromLatin1(row.patterns);
        text += u'|' + QString::fromLatin1(row.display) + QStringLiteral(" (") + patterns +
                QStringLiteral(")|") + patterns + u';';
    }
    return text;
}

} // namespace

QString Catalogue::buildOpenFileFilter(const Translator& tr)
{
    QString filter = translated(tr, QStringLiteral("All Video & Audio Formats")) + u'|' +
                     allPatterns(kVideoRows) + allPatterns(kAudioRows);
    filter += u'|' + translated(tr, QStringLiteral("Video Formats")) + u'|' + allPatterns(kVideoRows);
    filter += u'|' + translated(tr, QStringLiteral("Audio Formats")) + u'|' + allPatterns(kAudioRows);
    filter += eachRow(kVideoRows);
    filter += eachRow(kAudioRows);
    return filter;
}

QStringList Catalogue::qtNameFilters(const QString& openFileFilter)
{
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
    const QStringList parts = openFileFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString display = parts[i];
        display.remove(trailingPatterns);
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        filters.append(display + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

} // namespace wavelorn
