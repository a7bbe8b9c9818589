// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/replay_gain_tags.h"

#include "engine/output/output_file.h"
#include "support/file_names.h"
#include "tags/tag_files.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelorn {

namespace {

TagWriteResult status(TagWriteStatus s)
{
    TagWriteResult r;
    r.status = s;
    if (s == TagWriteStatus::SaveFailed)
        r.error = QString::fromLatin1(kFailedToSaveTags);
    return r;
}

// (name, value) pairs in the upper-case spelling of ID3v2 and Vorbis comments.
std::vector<std::pair<QString, QString>> replayGainFields(const ReplayGainValues& values)
{
    std::vector<std::pair<QString, QString>> fields;
    if (values.trackLufs) {
        fields.emplace_back(QStringLiteral("REPLAYGAIN_TRACK_GAIN"), replayGainText(*values.trackLufs));
        fields.emplace_back(QStringLiteral("REPLAYGAIN_TRACK_PEAK"), replayGainPeakText(values.trackPeak));
    }
    if (values.albumLufs) {
        fields.emplace_back(QStringLiteral("REPLAYGAIN_ALBUM_GAIN"), replayGainText(*values.albumLufs));
        fields.emplace_back(QStringLiteral("REPLAYGAIN_ALBUM_PEAK"), replayGainPeakText(values.albumPeak));
    }
    return fields;
}

void putId3v2(TagLib::ID3v2::Tag* tag, const ReplayGainValues& values)
{
    for (const auto& [name, value] : replayGainFields(values)) {
        const TagLib::String description = tagfiles::toTagString(name);
        // Other taggers write the names in lower case: one frame per name whatever its case.
        const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
        for (TagLib::ID3v2::Frame* frame : frames) {
            auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
            if (txxx && txxx->description().upper() == description)
                tag->removeFrame(frame, true);
        }
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
        frame->setDescription(description);
        frame->setText(tagfiles::toTagString(value));
        tag->addFrame(frame);
    }
}

void putXiph(TagLib::Ogg::XiphComment* comment, const ReplayGainValues& values, bool opus)
{
    if (!opus) {
        for (const auto& [name, value] : replayGainFields(values))
            comment->addField(tagfiles::toTagString(name), tagfiles::toTagString(value), true);
        return;
    }
    // Opus players read only the R128 gains; REPLAYGAIN_* there would be applied twice by some.
    for (const char* stale : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                              "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_REFERENCE_LOUDNESS"})
        comment->removeFields(stale);
    if (values.trackLufs)
        comment->addField("R128_TRACK_GAIN", TagLib::String::number(opusR128Gain(*values.trackLufs)), true);
    if (values.albumLufs)
        comment->addField("R128_ALBUM_GAIN", TagLib::String::number(opusR128Gain(*values.albumLufs)), true);
}

void putMp4(TagLib::MP4::Tag* tag, const ReplayGainValues& values)
{
    for (const auto& [name, value] : replayGainFields(values)) {
        const TagLib::String key =
            tagfiles::toTagString(QStringLiteral("----:com.apple.iTunes:") + name.toLower());
        tag->setItem(key, TagLib::MP4::Item(TagLib::StringList(tagfiles::toTagString(value))));
    }
}

// Copies what is left to read of `from` into `to`.
bool copyAll(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

QString replayGainText(double lufs)
{
    return QString::asprintf("%.2f dB", kReplayGainReferenceLufs - lufs);
}

QString replayGainPeakText(double peak)
{
    return QString::asprintf("%.6f", std::max(0.0, peak));
}

int opusR128Gain(double lufs)
{
    return static_cast<int>(std::clamp(std::lround(256.0 * (kOpusReferenceLufs - lufs)), -32768L, 32767L));
}

TagWriteResult writeReplayGain(const QString& path, const ReplayGainValues& values, const QString& asName)
{
    const QString name = asName.isEmpty() ? path : asName;
    if (path.isEmpty() || (!values.trackLufs && !values.albumLufs))
        return status(TagWriteStatus::Skipped);
    tagfiles::WritableFile file = tagfiles::openForWriting(path, name);
    if (file.stream && !file.stream->isOpen())
        return status(TagWriteStatus::SaveFailed);
    if (file.isNull())
        return status(TagWriteStatus::NotOpened);
    TagLib::File* f = file.ref.file();
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(f))
        putId3v2(mp3->ID3v2Tag(true), values);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(f))
        putId3v2(wav->ID3v2Tag(), values);
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(f))
        putId3v2(aiff->tag(), values);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(f))
        putMp4(mp4->tag(), values);
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(f->tag()))
        putXiph(xiph, values, dynamic_cast<TagLib::Ogg::Opus::File*>(f) != nullptr);
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(f))
        putXiph(flac->xiphComment(true), values, false);
    else
        return status(TagWriteStatus::Unsupported);
    const bool saved = tagfiles::save(f);
    return status(saved && !file.stream->failed() ? TagWriteStatus::Saved : TagWriteStatus::SaveFailed);
}

TagWriteResult rewriteWithReplayGain(const QString& path, const ReplayGainValues& values,
                                     bool keepModifiedTime)
{
    if (path.isEmpty() || (!values.trackLufs && !values.albumLufs))
        return status(TagWriteStatus::Skipped);
    // By the name's bytes: the file may be named in no encoding Qt's file classes would keep.
    const QByteArray target = filenames::toBytes(path);
    Descriptor original(::open(target.constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (original.get() < 0 || ::fstat(original.get(), &info) != 0)
        return status(TagWriteStatus::NotOpened);
    // Hidden, in the same folder, so that the rename stays on one file system and is atomic. The name
    // is short and owes nothing to the file's, which may already be as long as the folder allows. It
    // is removed on every way out but the rename that makes it the file.
    const qsizetype slash = target.lastIndexOf('/');
    const std::string folder =
        slash < 0 ? std::string(".") : target.left(std::max<qsizetype>(slash, 1)).toStdString();
    engine::output::TemporaryFile copy;
    std::string why;
    if (!copy.create(folder, ".gain", why))
        return status(TagWriteStatus::SaveFailed);
    const QByteArray copyName = QByteArray::fromStdString(copy.path());
    const bool copied = copyAll(original.get(), copy.fd());
    // Some file systems (a FAT card) keep no permissions and refuse to set them; the copy is still good.
    (void)::fchmod(copy.fd(), info.st_mode & 07777);
    original.close();
    if (!copied)
        return status(TagWriteStatus::SaveFailed);
    const TagWriteResult written = writeReplayGain(
        filenames::fromBytes(std::string_view(copyName.constData(), size_t(copyName.size()))), values, path);
    if (!written.saved())
        return written;
    if (keepModifiedTime) {
        const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        (void)::futimens(copy.fd(), times);
    }
    // On disk before it replaces the file: a crash after the rename must not leave an empty file.
    if (::fsync(copy.fd()) != 0 || std::rename(copyName.constData(), target.constData()) != 0)
        return status(TagWriteStatus::SaveFailed);
    copy.keep(); // it has become the file
    return written;
}

} // namespace wavelorn
