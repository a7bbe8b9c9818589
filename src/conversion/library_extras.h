// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files a run writes besides its conversions when it keeps a copy of a library: companion files
// copied from the source folders, a cover written from a song's picture, playlists and lossy sources
// copied unchanged. Everything is planned first as a list of files, then each is written atomically
// (a hidden temporary file in its destination folder renamed at the end) and reported, and never
// outside the output folder.

#include "conversion/library_options.h"
#include "media/media_item.h"
#include "tags/tags.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace wavelorn {

struct Format;

// One song of the run and the file it has in the output folder: converted now, kept because it was
// up to date, or copied as it was (a lossy source).
struct PlacedSong {
    int item = -1;
    QString source;
    QString output;
    int64_t lengthUs = 0;
    QString artist;
    QString title;
};

enum class ExtraKind { Companion, Cover, Playlist, LossyCopy };

struct ExtraFile {
    ExtraKind kind = ExtraKind::Companion;
    QString source; // the file copied, or the song whose picture a cover is; empty for a playlist
    QString destination;
    int item = -1;      // the list index of a lossy copy's song
    QByteArray content; // a playlist's text

    bool operator==(const ExtraFile&) const = default;
};

// Written now; kept as it was (there already and up to date, or --no-clobber); or not written.
enum class ExtraOutcome { Written, Kept, Failed };

struct ExtraResult {
    ExtraFile file;
    ExtraOutcome outcome = ExtraOutcome::Failed;
    QString error; // why it failed, for a person
};

// What the files of a run obey, as the outputs do.
struct ExtrasRules {
    QString outputFolder;
    bool skipExisting = false; // a copy at least as new as its source is kept
    bool noClobber = false;    // a file that exists is kept
    int coverSize = 0;         // longest side of a written cover; 0 keeps the picture's size
};

// "cover.*, *.pdf" as a list, and back; blanks around each pattern go.
QStringList parseExtrasPatterns(const QString& text);
QString extrasPatternText(const QStringList& patterns);
// True when the file name matches one of the shell patterns (*, ?, [...]), whatever the case.
bool matchesExtrasPattern(const QString& fileName, const QStringList& patterns);

// True when the sound is lossy and converting it to `target` would only lose more: a lossy target of
// the same codec, or one of a higher bit rate than the source's.
bool losesMore(const SourceSound& source, const Format& target);
// The name a lossy source is copied under: the output's name with the source's own extension.
QString lossyCopyPath(const QString& output, const QString& source);

// Companion files: the files of each source folder that match `patterns` and are not sources of the
// list (`listSources`), into the folder where the first song of that source folder went. Songs in
// list order.
// The companion files of a folder: its regular, visible files whose names match `patterns`, sorted.
QStringList companionNames(const QString& folder, const QStringList& patterns);

QList<ExtraFile> planCompanions(const QList<PlacedSong>& songs, const QStringList& patterns,
                                const QSet<QString>& listSources);
// A cover.jpg for each output folder of the songs that has no cover.* or folder.* file and gets none
// from `planned`, from the first song of that folder holding a picture (see readCoverArt).
QList<ExtraFile> planCovers(const QList<PlacedSong>& songs, const QList<ExtraFile>& planned);
// The playlists of the songs: per output folder "<folder name>.m3u8" in that folder, or one
// "playlist.m3u8" in the output folder; UTF-8, paths relative to the playlist, #EXTINF lines.
QList<ExtraFile> planPlaylists(const QList<PlacedSong>& songs, PlaylistMode mode,
                               const QString& outputFolder);

// A picture at most `maxSide` pixels on its long side, as a JPEG, keeping its shape; a smaller one,
// or one that cannot be read, is given back as it is.
Picture scaledPicture(const Picture& picture, int maxSide);

// Writes one planned file as the rules say. Nothing is written outside the output folder.
ExtraResult performExtra(const ExtraFile& file, const ExtrasRules& rules);

} // namespace wavelorn
