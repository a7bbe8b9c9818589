// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cue sheets: the text beside (or inside) an album image that says where each track of the image
// begins. Reading is plain text work, no media: the loader probes the images and turns the sheet's
// times into sample spans with spansOf(). Any thread.

#include "support/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace wavelorn {

// Times of a sheet count frames: 75 to the second, as on a compact disc.
inline constexpr int64_t kCueFramesPerSecond = 75;

struct CueTrack {
    int Number = 0;
    int FileIndex = 0;    // into CueSheet::Files
    int64_t Index00 = -1; // frames into its file; -1 when the track has no gap before it
    int64_t Index01 = -1; // frames into its file
    int Line = 0;         // where the TRACK line stands, for messages
    QString Title;
    QString Performer;
    QString Songwriter;
    QString Composer;
    QString Isrc;
    QString Flags;
    int64_t Pregap = 0; // frames of silence the disc adds, not in the image
    int64_t Postgap = 0;
};

struct CueSheet {
    QStringList Files; // as the sheet writes them, in order
    QString Title;
    QString Performer;
    QString Songwriter;
    QString Composer;
    QString Genre;
    QString Date;
    QString Comment;
    QString DiscNumber;
    QString TotalDiscs;
    QString Catalog;
    std::vector<CueTrack> Tracks;
};

// The text of a sheet's bytes: UTF-16 or UTF-8 by their byte-order mark, UTF-8 when the bytes are
// valid UTF-8, else the 8-bit code page `legacyCodeset` names when it is one this reader knows
// ("ISO-8859-1", "CP1252"; the locale's codeset is the hint), else Windows-1252, which old rippers
// wrote on most machines.
QString decodeCueText(const QByteArray& bytes, const QByteArray& legacyCodeset = {});

// Parses the text of a sheet. A line that cannot be read, a track without INDEX 01, indexes out of
// order, or a sheet without tracks fails with the line's number and the reason.
Result<CueSheet> parseCueSheet(const QString& text);

// Reads the sheet at `path` (decoded by the locale's hint) and parses it.
Result<CueSheet> readCueSheet(const QString& path);

// The file a sheet's FILE entry names, inside the sheet's folder: a name that is absolute or goes
// up a folder is refused, and a missing file is looked for under the same base name with another
// media extension (a sheet written for ".wav" beside the ".flac" it was compressed to).
Result<QString> resolveCueFile(const QString& sheetPath, const QString& entry);

// One track as a span of samples of its file: from its INDEX 01 to the next track's INDEX 01 in the
// same file (the gap before a track ends the one before it), or to the file's end (End -1).
struct CueSpan {
    int64_t Start = 0;
    int64_t End = -1;
};

// The spans of the tracks of `sheet` that lie in file `fileIndex`, in the sheet's order, at
// `sampleRate` samples a second.
std::vector<CueSpan> spansOf(const CueSheet& sheet, int fileIndex, int sampleRate);

// True when the name ends in ".cue", in any case.
bool isCueSheetName(const QString& fileName);

} // namespace wavelorn
