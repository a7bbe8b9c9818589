// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/tags.h"

#include "tags/tag_files.h"

#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

namespace wavelorn {

namespace {

TagWriteResult result(TagWriteStatus status)
{
    TagWriteResult r;
    r.status = status;
    // Only SaveFailed carries an error text; every other status leaves it empty.
    if (status == TagWriteStatus::SaveFailed)
        r.error = QString::fromLatin1(kFailedToSaveTags);
    return r;
}

// WMA files are read but never written back.
bool neverWritten(const QString& path)
{
    // An empty name counts as never written, so it gives Skipped rather than an attempt to open
    // nothing.
    return path.isEmpty() || tagfiles::extensionOf(path) == QLatin1String("wma");
}

// Saves and tells whether every byte reached the file.
TagWriteResult saveChecked(tagfiles::WritableFile& file)
{
    const bool saved = tagfiles::save(file.ref.file());
    // Saved needs both TagLib's answer and a stream that saw no failed write; either one failing
    // gives SaveFailed.
    return result(saved && !file.stream->failed() ? TagWriteStatus::Saved : TagWriteStatus::SaveFailed);
}

} // namespace

QStringList tagFileExtensions()
{
    // Built on the first call and kept in a static, so later calls return the same list without
    // asking TagLib again.
    static const QStringList list = [] {
        // Amiga modules have no mark TagLib checks: it would take any file under those names.
        const QStringList unmarked{QStringLiteral("mod"), QStringLiteral("module"), QStringLiteral("nst"),
                                   QStringLiteral("wow")};
        QStringList out;
        for (const TagLib::String& ext : TagLib::FileRef::defaultFileExtensions()) {
            // Lower-cased so that the later comparisons with extensionOf() match.
            const QString e = tagfiles::toQString(ext).toLower();
            if (!unmarked.contains(e))
                out << e;
        }
        // The few TagLib opens by content but does not list; an MP2 file carries ID3 tags as an MP3 does.
        for (const char* more : {"m4r", "opus", "spx", "oga", "mp2"})
            if (!out.contains(QLatin1String(more)))
                out << QString::fromLatin1(more);
        return out;
    }();
    return list;
}

bool hasTagExtension(const QString& path)
{
    const QString ext = tagfiles::extensionOf(path);
    // An empty extension is refused first, so a path with no extension never matches.
    return !ext.isEmpty() && tagFileExtensions().contains(ext);
}

std::optional<TagSet> readTags(const QString& path, CoverArt cover)
{
    const tagfiles::ReadOnlyFile ref(path);
    if (ref.isNull())
        return std::nullopt;
    TagLib::Tag* tag = ref.file()->tag();
    TagSet tags;
    tags.Title = tagfiles::toQString(tag->title());
    tags.Artist = tagfiles::toQString(tag->artist());
    tags.Album = tagfiles::toQString(tag->album());
    tags.Genre = tagfiles::toQString(tag->genre());
    // An absent year or track reads as "0"; writing that text back gives 0, which removes the tag.
    tags.Year = QString::number(tag->year());
    tags.Track = QString::number(tag->track());
    // One property map serves the album-artist and disc lookups; the isEmpty check keeps the first
    // spelling found with a non-empty value from being replaced by a later one.
    const TagLib::PropertyMap properties = ref.file()->properties();
    // Taggers disagree on the album artist's key in free-form tags; the common spellings are read.
    for (const char* key : {"ALBUMARTIST", "ALBUM ARTIST", "ALBUM_ARTIST"})
        if (tags.AlbumArtist.isEmpty() && properties.contains(key))
            tags.AlbumArtist = tagfiles::toQString(properties[key].toString());
    if (properties.contains("DISCNUMBER"))
        tags.Disc = tagfiles::toQString(properties["DISCNUMBER"].toString());
    if (cover == CoverArt::Read)
        tags.cover = tagfiles::readPicture(ref.file());
    return tags;
}

std::optional<Picture> readCoverArt(const QString& path)
{
    const tagfiles::ReadOnlyFile ref(path);
    if (ref.isNull())
        return std::nullopt;
    return tagfiles::readPicture(ref.file());
}

TagWriteResult writeTags(const QString& path, const TagSet& tags, const QString& asName)
{
    // The name decides the format and the skip rule, while path is what is opened: writing a
    // temporary file as "out.wma" gives Skipped.
    const QString name = asName.isEmpty() ? path : asName;
    if (path.isEmpty() || neverWritten(name))
        return result(TagWriteStatus::Skipped);
    tagfiles::WritableFile file = tagfiles::openForWriting(path, name);
    // A stream that exists but is not open means the file could not be opened for writing; this is
    // reported as SaveFailed before the null check, which would call it NotOpened.
    if (file.stream && !file.stream->isOpen())
        return result(TagWriteStatus::SaveFailed); // there, but not ours to write (read-only)
    if (file.isNull())
        return result(TagWriteStatus::NotOpened);
    TagLib::FileRef& ref = file.ref;
    // Parsed once before the loop; a text that is no number leaves year or track unset in every
    // tag.
    const std::optional<unsigned> year = tagNumber(tags.Year);
    const std::optional<unsigned> track = tagNumber(tags.Track);
    // Each tag of textTags() gets the same values; an empty text clears that field.
    for (TagLib::Tag* tag : tagfiles::textTags(ref.file())) {
        tag->setTitle(tagfiles::toTagString(tags.Title));
        tag->setArtist(tagfiles::toTagString(tags.Artist));
        tag->setAlbum(tagfiles::toTagString(tags.Album));
        tag->setGenre(tagfiles::toTagString(tags.Genre));
        if (year)
            tag->setYear(*year);
        if (track)
            tag->setTrack(*track);
    }
    // The map is read, edited and written back whole, so keys not named in Properties keep their
    // values; it comes after the six texts, so an entry such as TRACKNUMBER wins over Track.
    if (!tags.Properties.isEmpty()) {
        TagLib::PropertyMap properties = ref.file()->properties();
        for (const auto& [key, value] : tags.Properties) {
            const TagLib::String name = tagfiles::toTagString(key);
            if (value.isEmpty())
                properties.erase(name);
            else
                properties.replace(name, TagLib::StringList(tagfiles::toTagString(value)));
        }
        ref.file()->setProperties(properties);
    }
    // False from writePicture (no picture support) is ignored here: the texts are still saved.
    if (tags.cover)
        tagfiles::writePicture(ref.file(), *tags.cover);
    return saveChecked(file);
}

TagWriteResult writeCoverArt(const QString& path, const Picture& picture, const QString& asName)
{
    const QString name = asName.isEmpty() ? path : asName;
    if (path.isEmpty() || neverWritten(name))
        return result(TagWriteStatus::Skipped);
    tagfiles::WritableFile file = tagfiles::openForWriting(path, name);
    if (file.stream && !file.stream->isOpen())
        return result(TagWriteStatus::SaveFailed); // there, but not ours to write (read-only)
    if (file.isNull())
        return result(TagWriteStatus::NotOpened);
    // Here a format without pictures is reported as Unsupported and the file is not saved.
    if (!tagfiles::writePicture(file.ref.file(), picture))
        return result(TagWriteStatus::Unsupported);
    return saveChecked(file);
}

TagWriteResult copyCoverArt(const QString& fromSource, const QString& toOutput, const QString& asName)
{
    // The skip check comes first, so a WMA output never causes the source to be read.
    if (neverWritten(asName.isEmpty() ? toOutput : asName))
        return result(TagWriteStatus::Skipped);
    // A source that cannot be opened and one without a picture both give NoCover.
    const std::optional<Picture> picture = readCoverArt(fromSource);
    if (!picture)
        return result(TagWriteStatus::NoCover);
    return writeCoverArt(toOutput, *picture, asName);
}

} // namespace wavelorn
