// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/tag_texts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The program's one door to TagLib: the six text tags of an audio file and its cover picture.
// Every call opens the file by path (no shell), works on it and closes it again; a file that is
// missing, empty, truncated or not media gives a clean failure, never an exception.

namespace wavelorn {

// An embedded picture. `type` follows the ID3v2 / FLAC picture types (3 = front cover).
struct Picture {
    QString mimeType;
    QByteArray data;
    int type = 3;
    QString description;

    bool operator==(const Picture&) const = default;
};

// The six text tags and the cover picture of a file. textEmpty() does not count the picture or the
// two read-only texts.
struct TagSet : TagTexts {
    std::optional<Picture> cover;
    // Read, never written: only output names use them. Disc as stored ("1/2" or "1").
    QString AlbumArtist;
    QString Disc;
    // Written only: further tags by their common names ("ALBUMARTIST", "DISCNUMBER", "COMPOSER",
    // "TRACKNUMBER" as "3/12"), stored as each format stores that name. An empty value removes the
    // tag.
    QList<std::pair<QString, QString>> Properties;
};

enum class CoverArt { Skip, Read };

// Extensions (lower case, without the dot) whose tags can be read.
QStringList tagFileExtensions();
// True when the path's extension is one of tagFileExtensions().
bool hasTagExtension(const QString& path);

// Reads the tags of a file. Year and Track are the decimal texts of TagLib's numbers, so a file
// without a year reads "0". Returns nothing when the name is empty, its extension is not a tag
// format, or TagLib cannot open the file: the caller then keeps six empty tags.
std::optional<TagSet> readTags(const QString& path, CoverArt cover = CoverArt::Read);

// The first front cover of the file, else its first picture of any kind.
std::optional<Picture> readCoverArt(const QString& path);

enum class TagWriteStatus {
    Saved,
    Skipped,     // empty name, or a format that is read but never written (".wma")
    NotOpened,   // not a tag format, or TagLib cannot open the file; nothing was changed
    NoCover,     // copyCoverArt only: the source holds no picture
    Unsupported, // the output's format holds no picture of this kind
    SaveFailed,  // TagLib could not write the file
};

struct TagWriteResult {
    TagWriteStatus status = TagWriteStatus::Skipped;
    QString error; // kFailedToSaveTags when status is SaveFailed, else empty

    bool saved() const { return status == TagWriteStatus::Saved; }
};

// The error text of a failed save. After a conversion it is ignored: the output keeps whatever
// tags TagLib found in it.
inline constexpr const char* kFailedToSaveTags = "Failed to save tags";

// Writes the four text tags (an empty text removes the tag), then Year and Track when each is a
// decimal integer from 0 to 2147483647 (0 removes it; empty or other text leaves the file's value
// untouched). When `tags.cover` is set it replaces the file's picture of the same type where the
// format holds pictures. ".wma" files are never written (Skipped).
//
// `asName` is the name the file will take when it is still under another one (a conversion's output
// under its temporary name); its extension tells the format. Every write is checked, so a full disk
// gives SaveFailed rather than a truncated file.
TagWriteResult writeTags(const QString& path, const TagSet& tags, const QString& asName = {});

// Writes only the picture into `path` (same rules as writeTags for the picture).
TagWriteResult writeCoverArt(const QString& path, const Picture& picture, const QString& asName = {});

// Carries the source's cover picture into an output file: NoCover when the source has none.
TagWriteResult copyCoverArt(const QString& fromSource, const QString& toOutput, const QString& asName = {});

// The text of tag bytes meant as UTF-8: decoded as UTF-8 when they are valid, as Latin-1 otherwise
// (old taggers wrote Latin-1 where the format promises UTF-8).
QString textFromBytes(const QByteArray& bytes);

} // namespace wavelorn
