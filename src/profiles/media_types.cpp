// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/media_types.h"

namespace wavelorn {

namespace {

// A display text and its extensions as literals. buildGroups copies them into MediaTypeGroup
// values.
struct Row {
    const char* display;
    std::initializer_list<const char*> extensions;
};

// The add-files dialog lists the groups in the order of these rows.
const Row kVideoRows[] = {
    {"MOD files", {".mod"}},
    {"High-definition files", {".mts", ".ts", ".m2ts", ".tp"}},
    {"AVI files", {".avi"}},
    {"MPEG-4 files", {".mp4", ".m4v"}},
    {"MPEG files", {".mpg", ".mpeg"}},
    {"3GP files", {".3gp", ".3g2"}},
    {"Windows Media Video", {".wmv", ".asf"}},
    {"Real Media files", {".rm", ".rmvb"}},
    {"Video CD files", {".dat"}},
    {"Quick Time files", {".mov"}},
    {"Flash Video files", {".flv", ".f4v"}},
    {"Matroska files", {".mkv"}},
    {"WebM files", {".webm"}},
    {"Ogg Video files", {".ogv"}},
    {"Digital Video files", {".dv"}},
    {"NUT files", {".nut"}},
    {"Raw h.264 video files", {".h.264"}},
    {"Nullsoft Stream Video", {".nsv"}},
    {"Video Object files", {".vob"}},
};

const Row kAudioRows[] = {
    {"Advanced Audio Coding", {".aac"}},
    {"Dolby-digital AC-3", {".ac3"}},
    {"Audio Interchange File Format", {".aiff", ".aif", ".aifc"}},
    {"Adaptive Multi-Rate", {".amr"}},
    {"Monkey's Audio", {".ape"}},
    {"Core Audio Format", {".caf"}},
    {"Direct Stream Digital", {".dsf", ".dff"}},
    {"Digital Theater System", {".dts"}},
    {"Free Lossless Audio", {".flac"}},
    {"Matroska Audio", {".mka"}},
    {"MPEG Audio", {".mpa"}},
    {"MP2 MPEG-1 layer 2 audio", {".mp2"}},
    {"MP3 MPEG-1 layer 3 audio", {".mp3"}},
    {"MPEG-4 Audio", {".m4a", ".m4b", ".m4r"}},
    {"Musepack", {".mpc"}},
    {"OptimFROG Audio", {".ofr"}},
    {"OGG Vorbis Audio", {".ogg", ".oga"}},
    {"Opus Audio", {".opus"}},
    {"RealAudio files", {".ra", ".ram", ".rmm"}},
    {"The True Audio", {".tta"}},
    {"Waveform files", {".wav", ".w64"}},
    {"WavPack", {".wv"}},
    {"Windows Media Audio", {".wma"}},
};

// Video rows come first, then audio, each marked by the table it came from.
QList<MediaTypeGroup> buildGroups()
{
    QList<MediaTypeGroup> groups;
    auto add = [&groups](const Row& row, bool video) {
        MediaTypeGroup group{QString::fromLatin1(row.display), {}, video};
        for (const char* ext : row.extensions)
            group.extensions << QString::fromLatin1(ext);
        groups << group;
    };
    for (const Row& row : kVideoRows)
        add(row, true);
    for (const Row& row : kAudioRows)
        add(row, false);
    return groups;
}

} // namespace

const QList<MediaTypeGroup>& mediaTypeGroups()
{
    // Built once on the first call. A function-local static's initialisation is guarded by the
    // language, and the list lives until the program ends.
    static const QList<MediaTypeGroup> groups = buildGroups();
    return groups;
}

const QStringList& readableExtensions()
{
    static const QStringList extensions = [] {
        QStringList all;
        for (const MediaTypeGroup& group : mediaTypeGroups())
            for (const QString& ext : group.extensions)
                if (!all.contains(ext))
                    all << ext;
        return all;
    }();
    return extensions;
}

bool isReadableMediaName(const QString& fileName)
{
    // No regular expression: one refuses a name that holds the stand-ins of bytes that are not text.
    for (const QString& ext : readableExtensions())
        if (fileName.size() > ext.size() && fileName.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace wavelorn
