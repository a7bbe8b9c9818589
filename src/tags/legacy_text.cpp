// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/legacy_text.h"

#include "tags/tag_files.h"
#include "tags/tags.h"

#include <QStringDecoder>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <map>
#include <vector>

namespace wavelorn::tagfiles {

namespace {

using TagLib::ByteVector;

constexpr unsigned kFlacCommentBlock = 4;
constexpr int kMaxFlacBlocks = 1024;
constexpr char kUtf8Encoding = 3;

unsigned byteAt(const ByteVector& v, unsigned i)
{
    return static_cast<unsigned char>(v[static_cast<int>(i)]);
}

QByteArray toBytes(const ByteVector& v)
{
    return QByteArray(v.data(), static_cast<qsizetype>(v.size()));
}

bool isUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

unsigned synchsafe(const ByteVector& v, unsigned offset)
{
    unsigned value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value = (value << 7) | (byteAt(v, offset + i) & 0x7f);
    return value;
}

// Undoes ID3v2 unsynchronisation: every 0xff 0x00 pair stands for 0xff.
ByteVector resynchronise(const ByteVector& data)
{
    ByteVector out;
    for (unsigned i = 0; i < data.size(); ++i) {
        out.append(data[static_cast<int>(i)]);
        if (byteAt(data, i) == 0xff && i + 1 < data.size() && byteAt(data, i + 1) == 0)
            ++i;
    }
    return out;
}

// The text frames of an ID3v2.3 or 2.4 tag at the start of the file whose UTF-8-flagged text is not
// UTF-8, by frame id in file order. Compressed and encrypted frames are skipped.
std::vector<std::pair<ByteVector, QByteArray>> brokenId3v2Texts(TagLib::File* file)
{
    std::vector<std::pair<ByteVector, QByteArray>> found;
    file->seek(0);
    const ByteVector header = file->readBlock(10);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return found;
    const unsigned major = byteAt(header, 3);
    const unsigned flags = byteAt(header, 5);
    if (major != 3 && major != 4)
        return found;
    ByteVector body = file->readBlock(synchsafe(header, 6));
    if (major == 3 && (flags & 0x80))
        body = resynchronise(body);
    uint64_t pos = 0;
    if (flags & 0x40 && body.size() >= 4)
        pos = major == 3 ? uint64_t{body.toUInt(0U, true)} + 4 : synchsafe(body, 0);
    while (pos + 10 <= body.size() && body[static_cast<int>(pos)] != 0) {
        const auto at = static_cast<unsigned>(pos);
        const ByteVector id = body.mid(at, 4);
        const unsigned size = major == 4 ? synchsafe(body, at + 4) : body.toUInt(at + 4, true);
        const unsigned format = byteAt(body, at + 9);
        ByteVector data = body.mid(at + 10, size);
        pos += 10 + uint64_t{size};
        if (id[0] != 'T' || id == "TXXX")
            continue;
        if (major == 3) {
            if (format & 0xc0) // compressed or encrypted
                continue;
            if (format & 0x20) // grouping identity
                data = data.mid(1);
        } else {
            if (format & 0x0c)
                continue;
            if (format & 0x40)
                data = data.mid(1);
            if (format & 0x01) // data length indicator
                data = data.mid(4);
            if (format & 0x02)
                data = resynchronise(data);
        }
        if (data.isEmpty() || data[0] != kUtf8Encoding)
            continue;
        const QByteArray text = toBytes(data.mid(1));
        if (!isUtf8(text))
            found.emplace_back(id, text);
    }
    return found;
}

void restoreId3v2(TagLib::File* file, TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return;
    std::map<ByteVector, unsigned> seen;
    for (const auto& [id, text] : brokenId3v2Texts(file)) {
        // The n-th raw frame of an id is TagLib's n-th frame of that id.
        const unsigned n = seen[id]++;
        const TagLib::ID3v2::FrameList frames = tag->frameList(id);
        if (n >= frames.size())
            continue;
        auto* frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames[n]);
        if (!frame)
            continue;
        TagLib::StringList values;
        for (const QByteArray& value : text.split('\0'))
            if (!value.isEmpty())
                values.append(toTagString(textFromBytes(value)));
        frame->setText(values);
    }
}

// The Vorbis comment block of a FLAC file: after an optional ID3v2 tag, "fLaC" and metadata blocks
// of a one-byte type and a 24-bit length.
ByteVector flacCommentBlock(TagLib::File* file)
{
    file->seek(0);
    ByteVector head = file->readBlock(10);
    long pos = 0;
    if (head.size() == 10 && head.startsWith("ID3"))
        pos = 10 + static_cast<long>(synchsafe(head, 6)) + ((byteAt(head, 5) & 0x10) ? 10 : 0);
    file->seek(pos);
    if (file->readBlock(4) != "fLaC")
        return {};
    pos += 4;
    for (int block = 0; block < kMaxFlacBlocks && pos < file->length(); ++block) {
        file->seek(pos);
        const ByteVector blockHeader = file->readBlock(4);
        if (blockHeader.size() < 4)
            break;
        const unsigned length = blockHeader.toUInt(1U, 3U, true);
        if ((byteAt(blockHeader, 0) & 0x7f) == kFlacCommentBlock)
            return file->readBlock(length);
        if (byteAt(blockHeader, 0) & 0x80)
            break;
        pos += 4 + static_cast<long>(length);
    }
    return {};
}

// The Vorbis comment of an Ogg stream is its second packet, behind a codec-specific prefix.
ByteVector oggCommentBlock(TagLib::Ogg::File* file)
{
    const ByteVector packet = file->packet(1);
    if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return packet.startsWith("\x03vorbis") ? packet.mid(7) : ByteVector();
    if (dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return packet.startsWith("OpusTags") ? packet.mid(8) : ByteVector();
    if (dynamic_cast<TagLib::Ogg::FLAC::File*>(file))
        return packet.size() >= 4 && (byteAt(packet, 0) & 0x7f) == kFlacCommentBlock ? packet.mid(4)
                                                                                     : ByteVector();
    return packet; // Speex: the comment alone
}

// A Vorbis comment field name: printable ASCII without "=".
bool isFieldName(const QByteArray& name)
{
    for (char c : name)
        if (c < 0x20 || c > 0x7d || c == '=')
            return false;
    return true;
}

// The fields of a Vorbis comment (vendor, count, then length-prefixed "KEY=value" entries, all
// little-endian), values as bytes, keys in upper case; empty when the block is malformed.
std::vector<std::pair<QByteArray, QByteArray>> vorbisFields(const ByteVector& block)
{
    std::vector<std::pair<QByteArray, QByteArray>> fields;
    if (block.size() < 8)
        return fields;
    uint64_t pos = 4 + uint64_t{block.toUInt(0U, false)};
    if (pos + 4 > block.size())
        return fields;
    const unsigned count = block.toUInt(static_cast<unsigned>(pos), false);
    pos += 4;
    for (unsigned i = 0; i < count && pos + 4 <= block.size(); ++i) {
        const unsigned length = block.toUInt(static_cast<unsigned>(pos), false);
        pos += 4;
        if (length > block.size() - pos)
            break;
        const QByteArray entry = toBytes(block.mid(static_cast<unsigned>(pos), length));
        pos += length;
        const qsizetype eq = entry.indexOf('=');
        if (eq > 0 && isFieldName(entry.left(eq)))
            fields.emplace_back(entry.left(eq).toUpper(), entry.mid(eq + 1));
    }
    return fields;
}

void restoreXiph(TagLib::Ogg::XiphComment* xiph, const ByteVector& block)
{
    if (!xiph || block.isEmpty())
        return;
    const auto fields = vorbisFields(block);
    QList<QByteArray> broken;
    for (const auto& [key, value] : fields)
        if (!isUtf8(value) && !broken.contains(key))
            broken << key;
    // Every value of a key with a broken one is set again, so the values keep their order.
    for (const QByteArray& key : broken) {
        const TagLib::String tagKey(key.constData(), TagLib::String::Latin1);
        xiph->removeFields(tagKey);
        for (const auto& [k, value] : fields)
            if (k == key)
                xiph->addField(tagKey, toTagString(textFromBytes(value)), false);
    }
}

} // namespace

void restoreLegacyText(TagLib::File* file)
{
    if (!file || !file->isOpen())
        return;
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (mp3->hasID3v2Tag())
            restoreId3v2(file, mp3->ID3v2Tag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (flac->hasXiphComment())
            restoreXiph(flac->xiphComment(), flacCommentBlock(file));
    } else if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
        restoreXiph(dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag()), oggCommentBlock(ogg));
    }
    file->seek(0);
}

} // namespace wavelorn::tagfiles

namespace wavelorn {

QString textFromBytes(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace wavelorn
