// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tags/tags.h"

#include "tags/checked_file_stream.h"

#include <taglib/fileref.h>

#include <memory>
#include <optional>
#include <vector>

namespace TagLib {
class IOStream;
}

// TagLib-facing helpers of the tag reader/writer; nothing outside src/tags includes this.

namespace wavelorn::tagfiles {

// Opens a tag file by path for writing, choosing its TagLib type by extension (and, for Ogg, by
// content). Null when the extension is not a tag format or the file is not a usable media file.
TagLib::FileRef open(const QString& path);

// A file opened for writing tags through a CheckedFileStream; the stream outlives the file's TagLib
// object (members go in reverse order).
struct WritableFile {
    std::unique_ptr<CheckedFileStream> stream;
    TagLib::FileRef ref;
    bool isNull() const { return ref.isNull(); }
};

// Opens `path` for writing, taking its format from `asName` (its extension, and for Ogg its content);
// a null file when it is not a usable media file of a tag format.
WritableFile openForWriting(const QString& path, const QString& asName);

// A tag file opened for reading only, on a stream opened read-only: reading the tags of a source
// never opens the user's file for writing, which file watchers and sync tools would take for a
// change. Same choice of type and same null cases as open().
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isNull() const { return m_ref.isNull(); }
    TagLib::File* file() const { return m_ref.file(); }

private:
    std::unique_ptr<TagLib::IOStream> m_stream; // outlives the file read from it
    TagLib::FileRef m_ref;
};

// Lower-case extension without the dot.
QString extensionOf(const QString& path);

// The tags the six texts are written into: the file's own, plus the RIFF INFO list of a WAV file,
// which other readers prefer to its ID3v2 chunk.
std::vector<TagLib::Tag*> textTags(TagLib::File* file);

// Writes the file back in the form players read most widely (ID3v2.3 for ID3v2 formats).
bool save(TagLib::File* file);

std::optional<Picture> readPicture(TagLib::File* file);
// False when the format holds no picture of this kind; the file is then unchanged.
bool writePicture(TagLib::File* file, const Picture& picture);

QString toQString(const TagLib::String& text);
TagLib::String toTagString(const QString& text);

} // namespace wavelorn::tagfiles
