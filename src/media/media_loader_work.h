// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The part of loading that runs on the loader's worker threads: reading one name of a batch into the
// items it becomes (a file's item, or the tracks of a cue sheet's images). Private to the loader. The
// functions read the files and the defaults handed to them, and nothing the user-interface thread
// changes, so they may run on any thread.

#include "media/media_item.h"
#include "media/media_loader.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {
class Decoder;
}

namespace wavelorn {

struct CueSheet;
struct Format;

// What every item of a batch starts from. Made on the calling thread: the translations and the
// catalogue are read there alone.
struct ItemDefaults {
    QString audioTrack;
    QString disableAudio;
    QString notAvailable;
    bool joined = false;
    bool splitImages = true;
    FormatId outputFormat;
    const Format* format = nullptr;
    OverlayFont overlayFont;
    TagReader readTags;
};

// One file a name made the loader read: its items, or why it could not be read.
struct ProbedPart {
    QString file; // the file read (a sheet's image), or the sheet that could not be used
    bool failed = false;
    bool sheetFailed = false; // the sheet is at fault (unreadable, or names no usable image), not a file
    QString error;
    std::vector<MediaFile> items;
    QStringList notes; // history lines that follow the file's "File added"
    // A video file's item gets a thumbnail: made already (`thumbnail`), or still to be made from
    // `videoStream` of the file the worker's decoder holds open (-1: no such stream).
    int videoStream = -1;
    std::optional<QImage> thumbnail;
};

// All one name of the batch became, in the order its items go into the list. Empty for an image that a
// sheet of the batch names: the sheet adds it.
struct ProbedFile {
    std::vector<ProbedPart> parts;
};

// Reads `name` (a media file, or a cue sheet when splitting) into what it becomes. A video file is left
// open in `decoder` with the part's videoStream set, for its thumbnail; every other file is closed.
ProbedFile probeName(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                     const ItemDefaults& defaults);

// Reads one media file into its item. `embeddedSheet` receives the cue sheet the file carries inside
// it, as text, when the defaults split images (empty when none). Left open as probeName says.
ProbedPart probeMediaFile(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                          const ItemDefaults& defaults, QString& embeddedSheet);

// The cue sheet at `name`: one part per file of the sheet that holds tracks.
ProbedFile probeCueSheet(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                         const ItemDefaults& defaults);

// One item per track of `sheet` that lies in its file `fileIndex`, cut from `image`, the item of that
// file; nothing when the image stays whole (no sound, or no known rate).
std::vector<MediaFile> splitImage(const MediaFile& image, const CueSheet& sheet, int fileIndex,
                                  const QString& sheetName, const ItemDefaults& defaults);

// The thumbnail of a video stream of the decoder's open file: its key frame at the middle of
// `length`, fitted into 50 x 37 on black; all black when no frame can be decoded.
QImage thumbnailOf(engine::Decoder& decoder, int videoStream, int64_t length);

} // namespace wavelorn
