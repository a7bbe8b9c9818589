// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader.h"

#include "engine/probe/decoder.h"
#include "media/cue_sheet.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>

extern "C" {
#include <libavformat/avformat.h>
}

namespace wavelorn {

namespace {

constexpr int ThumbnailWidth = 50;
constexpr int ThumbnailHeight = 37;

std::optional<TagSet> readFileTags(const QString& path)
{
    // The cover stays in the source; conversion copies it from there.
    return readTags(path, CoverArt::Skip);
}

// A cover picture in an audio file reaches FFmpeg as a one-picture video stream. It is no video:
// counting it would load a tagged song as a video clip, without its tags.
bool isAttachedPicture(const engine::Decoder& decoder, int stream)
{
    const AVFormatContext* ctx = decoder.context();
    if (!ctx || stream < 0 || stream >= static_cast<int>(ctx->nb_streams))
        return false;
    return (ctx->streams[stream]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

QImage toQImage(const engine::Image& image)
{
    if (image.isNull())
        return {};
    const QImage::Format format = image.bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB888;
    return QImage(image.pixels.data(), image.width, image.height, image.stride, format).copy();
}

// The images the cue sheets among `names` name, by their canonical names.
QSet<QString> imagesNamedBySheets(const QStringList& names)
{
    QSet<QString> images;
    for (const QString& name : names) {
        if (!isCueSheetName(name))
            continue;
        const Result<CueSheet> sheet = readCueSheet(name);
        if (!sheet)
            continue;
        for (const QString& entry : sheet->Files)
            if (const Result<QString> image = resolveCueFile(name, entry))
                images.insert(filenames::canonical(*image));
    }
    return images;
}

} // namespace

MediaLoader::MediaLoader(MediaListState& list, const Catalogue& catalogue, ActionHistory& history)
    : m_list(list), m_catalogue(catalogue), m_history(history), m_readTags(readFileTags)
{
}

void MediaLoader::setTagReader(TagReader reader)
{
    m_readTags = reader ? std::move(reader) : TagReader(readFileTags);
}

QStringList MediaLoader::namesToLoad(QString& recordingFileName, const QStringList& downloadList,
                                     const QStringList& dialogFiles)
{
    if (!recordingFileName.isEmpty()) {
        const QStringList names{recordingFileName};
        recordingFileName.clear();
        return names;
    }
    if (!downloadList.isEmpty())
        return downloadList;
    return dialogFiles;
}

int MediaLoader::gaugeValue(int i, int n)
{
    if (n < 1)
        return 0;
    // Whole hundredths per file while there are at most a hundred files; past that each file's
    // share rounds to nothing, and the gauge would stand at 0 for the whole batch.
    if (n <= 100)
        return (100 / n) * i;
    return static_cast<int>(static_cast<long long>(i) * 100 / n);
}

QString MediaLoader::loadingLabel(const QString& name)
{
    return Translate(QStringLiteral("Loading")) + QLatin1Char(' ') + filenames::forDisplay(name);
}

QString MediaLoader::loadErrorMessage(const QString& name)
{
    return Translate(QStringLiteral("File")) + QLatin1Char(' ') +
           filenames::forDisplay(QFileInfo(name).fileName()) + QLatin1Char(' ') +
           Translate(QStringLiteral("is not a valid media file or its format is not supported."));
}

QString MediaLoader::audioTrackText(int streamIndex)
{
    return Translate(QStringLiteral("Audio Track")) + QString::asprintf(" #%d", streamIndex);
}

LoadResult MediaLoader::load(const QStringList& names, LoadingView& view, const QStringList& relativePaths)
{
    LoadResult result;
    const int n = static_cast<int>(names.size());
    engine::Decoder decoder;
    const QSet<QString> imagesOfSheets = m_splitImages ? imagesNamedBySheets(names) : QSet<QString>();
    for (int i = 1; i <= n; ++i) {
        if (view.cancelRequested()) {
            result.cancelled = true;
            break;
        }
        const QString& name = names[i - 1];
        view.showProgress(loadingLabel(name), gaugeValue(i, n));
        const QString relative = i - 1 < relativePaths.size() ? relativePaths[i - 1] : QString();
        if (m_splitImages && isCueSheetName(name))
            result.added += loadCueSheet(decoder, name, relative, view, result);
        else if (imagesOfSheets.isEmpty() || !imagesOfSheets.contains(filenames::canonical(name)))
            result.added += loadOne(decoder, name, relative, view, result);
    }
    return result;
}

namespace {

void fillFromProbe(QString& field, const std::string& probed)
{
    if (field.isEmpty() && !probed.empty())
        field = textFromBytes(QByteArray::fromStdString(probed)).trimmed();
}

} // namespace

void MediaLoader::reportFailure(const QString& name, const QString& error, const QString& message,
                                LoadingView& view, LoadResult& result)
{
    m_history.appendLine(QString());
    m_history.addEntry(Translate(QStringLiteral("File load error")) + QStringLiteral(": ") + error);
    m_history.appendLine(QString());
    result.failures.append({name, error});
    view.showLoadError(message);
}

int MediaLoader::loadOne(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                         LoadingView& view, LoadResult& result)
{
    const int index = m_list.count();
    if (!appendFile(decoder, name, relativePath, view, result))
        return 0;
    int added = 1;
    if (!m_embeddedSheet.isEmpty()) {
        // A sheet inside the image that cannot be read leaves the image whole, as it loaded before.
        const Result<CueSheet> sheet = parseCueSheet(m_embeddedSheet);
        if (sheet && sheet->Files.size() == 1)
            added = splitImage(index, *sheet, 0, name);
        else
            m_history.addEntry(QStringLiteral("Cue sheet in ") + name + QStringLiteral(" not used: ") +
                               (sheet ? QStringLiteral("it names several files") : sheet.error()));
    }
    for (int k = index; k < index + added; ++k)
        view.itemAppended(k);
    return added;
}

bool MediaLoader::appendFile(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                             LoadingView& view, LoadResult& result)
{
    m_embeddedSheet.clear();
    if (!decoder.loadFile(filenames::toStd(name))) {
        reportFailure(name, filenames::fromBytes(decoder.lastErrMsg()), loadErrorMessage(name), view, result);
        return false;
    }
    if (m_splitImages && decoder.context())
        if (const AVDictionaryEntry* cue = av_dict_get(decoder.context()->metadata, "CUESHEET", nullptr, 0))
            m_embeddedSheet = textFromBytes(QByteArray(cue->value));

    const int index = m_list.count();
    m_list.append();
    MediaFile& item = m_list.MediaList[static_cast<size_t>(index)];

    const QString fileName = QFileInfo(name).fileName();
    item.Source = name;
    m_history.addEntry(QStringLiteral("File added: ") + name);
    item.SourceTitleExt = fileName;
    item.RelativePath = relativePath;
    item.DestinationTitle =
        m_list.JoinAllVideos ? MediaListState::joinedTitle() : titleFromFileName(fileName);
    item.Progress = ItemStatus::ready();
    const engine::FileStreamInfo probed = decoder.fileStreamInfo();
    item.Trim = TrimRange::wholeSource(probed.Duration);

    int videoStream = -1;
    for (int s = 0; s < decoder.streamCount(); ++s) {
        if (decoder.isAudioStream(s)) {
            item.AudioTracks.append(audioTrackText(s));
            const engine::AudioStreamInfo sound = decoder.audioStreamInfo(s);
            item.AudioTrackSounds.append({sound.SampleRate, sound.Channels, sound.Bits, sound.Lossy,
                                          QString::fromStdString(sound.CodecName), sound.BitRate});
        } else if (!decoder.isSubtitleStream(s) && decoder.isVideoStream(s) && !isAttachedPicture(decoder, s))
            videoStream = s;
    }
    item.isSourceAudioFormat = videoStream < 0;
    // Opus and some Ogg files state no bit rate of their stream; a sound file's own is as good.
    if (item.isSourceAudioFormat && item.AudioTrackSounds.size() == 1 &&
        item.AudioTrackSounds[0].BitRate <= 0)
        item.AudioTrackSounds[0].BitRate = probed.BitRate;
    if (!item.isSourceAudioFormat) {
        const engine::VideoStreamInfo video = decoder.videoStreamInfo(videoStream);
        item.SourceWidth = video.Width;
        item.SourceHeight = video.Height;
    }
    item.AudioTracks.append(Translate(QStringLiteral("Disable audio")));
    item.AudioTrackIndex = 0;
    item.Subtitles.append(Translate(QStringLiteral("Not available")));
    item.SubtitleIndex = 0;

    item.Edits = MediaEdits{};
    item.OutputFormat = m_catalogue.current();
    item.Checked = true;
    item.VideoThumbnailIndex = -1;
    item.Edits.TextOverlay.Font = m_overlayFont;

    const Format* format = m_catalogue.formatFor(item.OutputFormat);
    if (item.SourceWidth >= 1 && item.SourceHeight >= 1) {
        appendThumbnail(m_list, item, decoder, videoStream);
        if (format)
            EstimateItemSize(item, *format);
    }
    decoder.closeFile();

    if (item.isSourceAudioFormat) {
        if (format)
            EstimateItemSize(item, *format);
        if (const std::optional<TagSet> tags = m_readTags(name)) {
            item.Tags = *tags; // the texts; the cover stays in the source
            item.NameTags = {tags->AlbumArtist.trimmed(), tags->Disc.trimmed()};
        }
        // Some containers keep tags where the tag library does not look (a WAV's INFO list, an
        // AIFF's NAME chunk); the texts the engine read fill the gaps, so converting never drops them.
        fillFromProbe(item.Tags.Title, probed.Title);
        fillFromProbe(item.Tags.Artist, probed.Author);
        fillFromProbe(item.Tags.Album, probed.Album);
        fillFromProbe(item.Tags.Genre, probed.Genre);
    }
    return true;
}

void appendThumbnail(MediaListState& list, MediaFile& item, engine::Decoder& decoder, int videoStream)
{
    item.VideoThumbnailIndex = static_cast<int>(list.Thumbnails.size());
    QImage thumbnail = toQImage(
        engine::makeThumbnail(decoder, videoStream, item.Trim.SourceLength, ThumbnailWidth, ThumbnailHeight));
    if (thumbnail.isNull()) {
        thumbnail = QImage(ThumbnailWidth, ThumbnailHeight, QImage::Format_RGB888);
        thumbnail.fill(Qt::black);
    }
    list.Thumbnails.push_back(std::move(thumbnail));
}

} // namespace wavelorn
