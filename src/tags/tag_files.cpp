// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/tag_files.h"

#include "tags/legacy_text.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <memory>
#include <mutex>

#include "support/file_names.h"

namespace wavelorn::tagfiles {

namespace {

// The picture type choose prefers, and the type every MP4 cover is given, since "covr" entries
// carry no type of their own.
constexpr int kFrontCover = 3;
constexpr int kLastPictureType = 20; // "publisher logo", the last ID3v2/FLAC picture type

// Called by openable and openForWriting before any file is opened, so the encoding is set before
// TagLib builds a frame; call_once keeps it to one setting even when threads open files at once.
void setUpOnce()
{
    static std::once_flag once;
    // ID3v2 frames are written in UTF-16 so that every script survives, also in ID3v2.3.
    std::call_once(
        once, [] { TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF16); });
}

// An Ogg stream's codec is not told by its extension: ".ogg" may hold Opus or FLAC too.
// `source` is a file name or a stream, as TagLib's constructors take either.
template <typename Source> TagLib::FileRef openOgg(Source source, const QString& ext)
{
    using Maker = TagLib::File* (*)(Source);
    // One constructor per Ogg codec, indexed 0 Vorbis, 1 Opus, 2 FLAC, 3 Speex; `order` holds
    // indexes into this array.
    const std::array<Maker, 4> makers{
        [](Source s) -> TagLib::File* { return new TagLib::Ogg::Vorbis::File(s, true); },
        [](Source s) -> TagLib::File* { return new TagLib::Ogg::Opus::File(s, true); },
        [](Source s) -> TagLib::File* { return new TagLib::Ogg::FLAC::File(s, true); },
        [](Source s) -> TagLib::File* { return new TagLib::Ogg::Speex::File(s, true); },
    };
    // Vorbis is tried first unless the extension names another codec, which then goes first while
    // the rest are still tried: "spx" gives Speex, Vorbis, Opus, FLAC.
    std::array<int, 4> order{0, 1, 2, 3};
    if (ext == QLatin1String("opus"))
        order = {1, 0, 2, 3};
    else if (ext == QLatin1String("spx"))
        order = {3, 0, 1, 2};
    for (int i : order) {
        // A rejected attempt is deleted here before the next codec is tried; ownership passes to
        // the FileRef only for the first valid one.
        std::unique_ptr<TagLib::File> file(makers[static_cast<size_t>(i)](source));
        if (file->isValid())
            return TagLib::FileRef(file.release());
    }
    // A null FileRef when no codec accepts the stream; openSource then reports the file as not
    // openable.
    return {};
}

// TagLib calls many files valid on their name alone (an empty ".wav", noise named ".mp3"); a file
// whose audio TagLib cannot describe is not one we should read or, worse, write a tag into.
bool looksUsable(TagLib::File* file)
{
    // Works because every constructor here is asked to read audio properties; an empty ".wav" has
    // none or a zero sample rate and is rejected.
    const TagLib::AudioProperties* audio = file->audioProperties();
    return file->tag() && audio && audio->sampleRate() > 0;
}

// Recognises PNG, JPEG, GIF and BMP by their leading signature bytes; anything else gives an empty
// string, which callers take as an unknown kind.
QString sniffMime(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("image/png");
    if (data.startsWith("\xff\xd8\xff"))
        return QStringLiteral("image/jpeg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    if (data.startsWith("BM"))
        return QStringLiteral("image/bmp");
    return {};
}

// Both conversions copy raw bytes and decode no text.
QByteArray toBytes(const TagLib::ByteVector& v)
{
    return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
}

TagLib::ByteVector toVector(const QByteArray& a)
{
    return TagLib::ByteVector(a.constData(), static_cast<unsigned int>(a.size()));
}

// Keeps the ID3v2/FLAC range 0..20 and maps anything else to 0: 25 and -1 both become 0, 3 stays
// 3.
int pictureType(int type)
{
    return type >= 0 && type <= kLastPictureType ? type : 0;
}

// Front cover first, else the first picture; `pictures` are (type, picture) pairs in file order.
std::optional<Picture> choose(const std::vector<Picture>& pictures)
{
    // The first front cover wins even when other pictures come before it; an empty list gives
    // nullopt.
    for (const Picture& p : pictures)
        if (p.type == kFrontCover)
            return p;
    if (!pictures.empty())
        return pictures.front();
    return std::nullopt;
}

// A MIME type declared in the tag wins; the data is sniffed only when none is declared, so an
// unknown image kind ends with an empty MIME type.
Picture makePicture(const QString& mime, const TagLib::ByteVector& data, int type,
                    const TagLib::String& description)
{
    Picture p;
    p.data = toBytes(data);
    p.mimeType = mime.isEmpty() ? sniffMime(p.data) : mime;
    p.type = pictureType(type);
    p.description = toQString(description);
    return p;
}

// A null tag (an MP3 without ID3v2) gives no picture rather than an error.
std::optional<Picture> fromId3v2(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    std::vector<Picture> found;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // "-->" marks a link to a picture elsewhere, not a picture.
        if (!apic || apic->picture().isEmpty() || apic->mimeType() == "-->")
            continue;
        found.push_back(
            makePicture(toQString(apic->mimeType()), apic->picture(), apic->type(), apic->description()));
    }
    return choose(found);
}

// Serves both native FLAC picture blocks and pictures in a Xiph comment; null entries and empty
// data are skipped.
std::optional<Picture> fromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    std::vector<Picture> found;
    for (TagLib::FLAC::Picture* pic : list)
        if (pic && !pic->data().isEmpty())
            found.push_back(
                makePicture(toQString(pic->mimeType()), pic->data(), pic->type(), pic->description()));
    return choose(found);
}

// Every cover gets kFrontCover, so choose returns the first cover with data.
std::optional<Picture> fromMp4(TagLib::MP4::Tag* tag)
{
    if (!tag || !tag->contains("covr"))
        return std::nullopt;
    std::vector<Picture> found;
    for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
        QString mime;
        switch (art.format()) {
        case TagLib::MP4::CoverArt::JPEG:
            mime = QStringLiteral("image/jpeg");
            break;
        case TagLib::MP4::CoverArt::PNG:
            mime = QStringLiteral("image/png");
            break;
        case TagLib::MP4::CoverArt::BMP:
            mime = QStringLiteral("image/bmp");
            break;
        case TagLib::MP4::CoverArt::GIF:
            mime = QStringLiteral("image/gif");
            break;
        // A format outside the four leaves the MIME type empty, so makePicture sniffs it from the
        // data.
        default:
            break;
        }
        if (!art.data().isEmpty())
            found.push_back(makePicture(mime, art.data(), kFrontCover, TagLib::String()));
    }
    return choose(found);
}

// Invalid or empty WM/Picture attributes are skipped; reading is supported here although
// writePicture never writes ASF.
std::optional<Picture> fromAsf(TagLib::ASF::Tag* tag)
{
    if (!tag || !tag->contains("WM/Picture"))
        return std::nullopt;
    std::vector<Picture> found;
    for (const TagLib::ASF::Attribute& attr : tag->attribute("WM/Picture")) {
        const TagLib::ASF::Picture pic = attr.toPicture();
        if (pic.isValid() && !pic.picture().isEmpty())
            found.push_back(
                makePicture(toQString(pic.mimeType()), pic.picture(), pic.type(), pic.description()));
    }
    return choose(found);
}

// Only frames of the new picture's type are removed, so writing a front cover keeps a back cover.
// `frames` is a local copy of the pointer list, so removing and deleting frames in the tag does
// not disturb the loop.
void putId3v2(TagLib::ID3v2::Tag* tag, const Picture& picture)
{
    const TagLib::ID3v2::FrameList frames = tag->frameList("APIC");
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic && apic->type() == picture.type)
            tag->removeFrame(frame, true);
    }
    // addFrame hands the frame to the tag, which owns it from then on.
    auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
    apic->setMimeType(toTagString(picture.mimeType));
    apic->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
    apic->setDescription(toTagString(picture.description));
    apic->setPicture(toVector(picture.data));
    tag->addFrame(apic);
}

// Both callers pass the result straight to addPicture.
TagLib::FLAC::Picture* newFlacPicture(const Picture& picture)
{
    auto* pic = new TagLib::FLAC::Picture;
    pic->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
    pic->setMimeType(toTagString(picture.mimeType));
    pic->setDescription(toTagString(picture.description));
    pic->setData(toVector(picture.data));
    return pic;
}

// The sniffed kind beats the declared MIME type, because "covr" stores the format apart from the
// data: PNG bytes labelled "image/jpeg" are stored as PNG. The declared type is lower-cased and
// "image/jpg" is accepted as JPEG.
bool putMp4(TagLib::MP4::Tag* tag, const Picture& picture)
{
    const QString mime =
        sniffMime(picture.data).isEmpty() ? picture.mimeType.toLower() : sniffMime(picture.data);
    TagLib::MP4::CoverArt::Format format;
    if (mime == QLatin1String("image/jpeg") || mime == QLatin1String("image/jpg"))
        format = TagLib::MP4::CoverArt::JPEG;
    else if (mime == QLatin1String("image/png"))
        format = TagLib::MP4::CoverArt::PNG;
    else if (mime == QLatin1String("image/bmp"))
        format = TagLib::MP4::CoverArt::BMP;
    else if (mime == QLatin1String("image/gif"))
        format = TagLib::MP4::CoverArt::GIF;
    else
        return false; // "covr" knows no other picture kinds
    // An MP4 cover has no picture type: the one we carry replaces whatever covers were there.
    TagLib::MP4::CoverArtList list;
    // One cover replaces the whole list, so every earlier cover is dropped; on a false return the
    // old covers stay.
    list.append(TagLib::MP4::CoverArt(format, toVector(picture.data)));
    tag->setItem("covr", TagLib::MP4::Item(list));
    return true;
}

// Extensions whose codec openOgg finds by trying each constructor in turn.
bool isOgg(const QString& ext)
{
    return ext == QLatin1String("ogg") || ext == QLatin1String("oga") || ext == QLatin1String("opus") ||
           ext == QLatin1String("spx");
}

// `source` is a file name or an IOStream*; `path` only supplies the extension, which for
// openForWriting is that of the final name. Null, invalid and unusable files are rejected first,
// and legacy text is repaired in memory before any caller reads the tag.
template <typename Source> TagLib::FileRef openSource(Source source, const QString& path)
{
    const QString ext = extensionOf(path);
    TagLib::FileRef ref = isOgg(ext) ? openOgg(source, ext) : TagLib::FileRef(source, true);
    if (ref.isNull() || !ref.file()->isValid() || !looksUsable(ref.file()))
        return {};
    restoreLegacyText(ref.file());
    return ref;
}

// Runs setUpOnce before the checks, so even a rejected path has the encoding set.
bool openable(const QString& path)
{
    setUpOnce();
    return !path.isEmpty() && hasTagExtension(path) && filenames::isFile(path);
}

} // namespace

// to8Bit(true) yields UTF-8, which fromStdString decodes as UTF-8; toTagString goes the other way,
// so text round-trips.
QString toQString(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

TagLib::String toTagString(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Only the last suffix, lower-cased: "Song.Live.FLAC" gives "flac".
QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// The name goes to TagLib as bytes, so a file named in no encoding Qt keeps can still be opened;
// TagLib opens its own stream, owned through the returned FileRef.
TagLib::FileRef open(const QString& path)
{
    if (!openable(path))
        return {};
    const QByteArray name = filenames::toBytes(path);
    return openSource(name.constData(), path);
}

// The stream is opened read-only and owned by m_stream, which m_ref reads through; if it fails to
// open, m_ref stays null.
ReadOnlyFile::ReadOnlyFile(const QString& path)
{
    if (!openable(path))
        return;
    m_stream = std::make_unique<TagLib::FileStream>(filenames::toBytes(path).constData(), true);
    if (m_stream->isOpen())
        m_ref = openSource(m_stream.get(), path);
}

ReadOnlyFile::~ReadOnlyFile() = default;

// The extension is checked on `asName`, not `path`, so a temporary file is handled as the format
// of its final name. The stream stays in the result even when it fails to open, which lets
// writeReplayGain tell a failed save from a file that was not opened.
WritableFile openForWriting(const QString& path, const QString& asName)
{
    setUpOnce();
    WritableFile result;
    if (path.isEmpty() || !hasTagExtension(asName) || !filenames::isFile(path))
        return result;
    result.stream = std::make_unique<CheckedFileStream>(filenames::toBytes(path), filenames::toBytes(asName));
    // The cast makes Source an IOStream*, so TagLib's stream constructors are chosen instead of
    // the file-name ones.
    if (result.stream->isOpen())
        result.ref = openSource(static_cast<TagLib::IOStream*>(result.stream.get()), asName);
    return result;
}

// WAV files get their INFO tag as well, so text set through this list reaches both tags; other
// formats give just the main tag.
std::vector<TagLib::Tag*> textTags(TagLib::File* file)
{
    std::vector<TagLib::Tag*> tags{file->tag()};
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        tags.push_back(wav->InfoTag());
    return tags;
}

bool save(TagLib::File* file)
{
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // ID3v2.3 is read by more players than 2.4. A Latin-1 ID3v1 or an APE tag already in the
        // file is kept and updated so that no reader sees stale values; none is added.
        int tags = TagLib::MPEG::File::ID3v2;
        if (mp3->hasID3v1Tag())
            tags |= TagLib::MPEG::File::ID3v1;
        if (mp3->hasAPETag())
            tags |= TagLib::MPEG::File::APE;
        // StripOthers removes any tag not in `tags`, so an MP3 keeps exactly ID3v2 plus whichever
        // of ID3v1 and APE it already had.
        return mp3->save(tags, TagLib::File::StripOthers, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate);
    }
    // WAV keeps all its tag kinds, with ID3v2 written as version 2.3 like MP3.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripOthers, TagLib::ID3v2::v3);
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->save(TagLib::ID3v2::v3);
    // Every other format uses TagLib's own default save.
    return file->save();
}

// FLAC is checked before the generic Xiph comment case, so a FLAC file's native picture blocks are
// read instead of pictures in its comment.
std::optional<Picture> readPicture(TagLib::File* file)
{
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file))
        return fromId3v2(mp3->ID3v2Tag(false));
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? fromId3v2(wav->ID3v2Tag()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? fromId3v2(aiff->tag()) : std::nullopt;
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return fromMp4(mp4->tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return fromFlacPictures(flac->pictureList());
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file))
        return fromAsf(asf->tag());
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
        return fromFlacPictures(xiph->pictureList());
    return std::nullopt;
}

// True means the tag was changed in memory only; the caller still has to save. False for empty
// data, for ASF, for an MP4 picture of an unknown kind and for formats with no known place for
// pictures.
bool writePicture(TagLib::File* file, const Picture& given)
{
    if (given.data.isEmpty())
        return false;
    Picture picture = given;
    // Normalised first, so the removal loops compare and the casts use a type within 0..20.
    picture.type = pictureType(picture.type);
    if (picture.mimeType.isEmpty())
        picture.mimeType = sniffMime(picture.data);

    // An MP3 without ID3v2 gets one created (the true argument) to hold the picture.
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
        putId3v2(mp3->ID3v2Tag(true), picture);
        return true;
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        putId3v2(wav->ID3v2Tag(), picture);
        return true;
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        putId3v2(aiff->tag(), picture);
        return true;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return putMp4(mp4->tag(), picture);
    // As with ID3v2, only old pictures of the same type are replaced.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        for (TagLib::FLAC::Picture* old : flac->pictureList())
            if (old->type() == picture.type)
                flac->removePicture(old, true);
        flac->addPicture(newFlacPicture(picture));
        return true;
    }
    // Checked before the Xiph case, so ASF is refused explicitly even though its pictures can be
    // read.
    if (dynamic_cast<TagLib::ASF::File*>(file))
        return false;
    // Ogg files keep pictures in the Xiph comment as FLAC picture blocks, replaced by type just as
    // for FLAC.
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        for (TagLib::FLAC::Picture* old : xiph->pictureList())
            if (old->type() == picture.type)
                xiph->removePicture(old, true);
        xiph->addPicture(newFlacPicture(picture));
        return true;
    }
    return false;
}

} // namespace wavelorn::tagfiles
