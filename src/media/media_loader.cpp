// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader.h"

#include "engine/probe/decoder.h"
#include "media/cue_sheet.h"
#include "media/media_loader_work.h"
#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/history.h"
#include "support/translation.h"

#include <QFileInfo>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

void fillFromProbe(QString& field, const std::string& probed)
{
    if (field.isEmpty() && !probed.empty())
        field = textFromBytes(QByteArray::fromStdString(probed)).trimmed();
}

int defaultWorkerCount()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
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

QImage thumbnailOf(engine::Decoder& decoder, int videoStream, int64_t length)
{
    QImage thumbnail =
        toQImage(engine::makeThumbnail(decoder, videoStream, length, ThumbnailWidth, ThumbnailHeight));
    if (thumbnail.isNull()) {
        thumbnail = QImage(ThumbnailWidth, ThumbnailHeight, QImage::Format_RGB888);
        thumbnail.fill(Qt::black);
    }
    return thumbnail;
}

ProbedPart probeMediaFile(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                          const ItemDefaults& defaults, QString& embeddedSheet)
{
    ProbedPart part;
    part.file = name;
    embeddedSheet.clear();
    if (!decoder.loadFile(filenames::toStd(name))) {
        part.failed = true;
        part.error = filenames::fromBytes(decoder.lastErrMsg());
        return part;
    }
    if (defaults.splitImages && decoder.context())
        if (const AVDictionaryEntry* cue = av_dict_get(decoder.context()->metadata, "CUESHEET", nullptr, 0))
            embeddedSheet = textFromBytes(QByteArray(cue->value));

    MediaFile& item = part.items.emplace_back();
    const QString fileName = QFileInfo(name).fileName();
    item.Source = name;
    item.SourceTitleExt = fileName;
    item.RelativePath = relativePath;
    item.DestinationTitle = defaults.joined ? MediaListState::joinedTitle() : titleFromFileName(fileName);
    item.Progress = ItemStatus::ready();
    const engine::FileStreamInfo info = decoder.fileStreamInfo();
    item.Trim = TrimRange::wholeSource(info.Duration);

    int videoStream = -1;
    for (int s = 0; s < decoder.streamCount(); ++s) {
        if (decoder.isAudioStream(s)) {
            item.AudioTracks.append(defaults.audioTrack + QString::asprintf(" #%d", s));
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
        item.AudioTrackSounds[0].BitRate = info.BitRate;
    if (!item.isSourceAudioFormat) {
        const engine::VideoStreamInfo video = decoder.videoStreamInfo(videoStream);
        item.SourceWidth = video.Width;
        item.SourceHeight = video.Height;
    }
    item.AudioTracks.append(defaults.disableAudio);
    item.AudioTrackIndex = 0;
    item.Subtitles.append(defaults.notAvailable);
    item.SubtitleIndex = 0;

    item.Edits = MediaEdits{};
    item.OutputFormat = defaults.outputFormat;
    item.Checked = true;
    item.VideoThumbnailIndex = -1;
    item.Edits.TextOverlay.Font = defaults.overlayFont;

    if (item.SourceWidth >= 1 && item.SourceHeight >= 1) {
        part.videoStream = videoStream;
        if (defaults.format)
            EstimateItemSize(item, *defaults.format);
    } else {
        decoder.closeFile();
    }
    if (item.isSourceAudioFormat) {
        if (defaults.format)
            EstimateItemSize(item, *defaults.format);
        if (const std::optional<TagSet> tags = defaults.readTags(name)) {
            item.Tags = *tags; // the texts; the cover stays in the source
            item.NameTags = {tags->AlbumArtist.trimmed(), tags->Disc.trimmed()};
        }
        // Some containers keep tags where the tag library does not look (a WAV's INFO list, an
        // AIFF's NAME chunk); the texts the engine read fill the gaps, so converting never drops them.
        fillFromProbe(item.Tags.Title, info.Title);
        fillFromProbe(item.Tags.Artist, info.Author);
        fillFromProbe(item.Tags.Album, info.Album);
        fillFromProbe(item.Tags.Genre, info.Genre);
    }
    return part;
}

ProbedFile probeName(engine::Decoder& decoder, const QString& name, const QString& relativePath,
                     const ItemDefaults& defaults)
{
    if (defaults.splitImages && isCueSheetName(name))
        return probeCueSheet(decoder, name, relativePath, defaults);
    ProbedFile probed;
    QString embeddedSheet;
    ProbedPart& part =
        probed.parts.emplace_back(probeMediaFile(decoder, name, relativePath, defaults, embeddedSheet));
    if (part.failed || embeddedSheet.isEmpty())
        return probed;
    // A sheet inside the image that cannot be read leaves the image whole, as it loaded before.
    const Result<CueSheet> sheet = parseCueSheet(embeddedSheet);
    if (sheet && sheet->Files.size() == 1) {
        std::vector<MediaFile> tracks = splitImage(part.items.front(), *sheet, 0, name, defaults);
        if (!tracks.empty())
            part.items = std::move(tracks);
    } else {
        part.notes << QStringLiteral("Cue sheet in ") + name + QStringLiteral(" not used: ") +
                          (sheet ? QStringLiteral("it names several files") : sheet.error());
    }
    return probed;
}

namespace {

// The names of one batch, read by worker threads into slots that the calling thread takes in order.
// Each worker takes the next name not yet taken, so the files are read about in their order and the
// calling thread seldom waits long for the one it needs.
class ParallelReader {
public:
    struct Slot {
        std::optional<ProbedFile> probed;
        // A video file's thumbnail, made after its slot is filled so that its row shows first.
        std::optional<QImage> thumbnail;
    };

    // `skipped`: the images that sheets of the batch name, by canonical name; they become no items.
    ParallelReader(const QStringList& names, const QStringList& relativePaths, ItemDefaults defaults,
                   QSet<QString> skipped, int workers)
        : m_names(names), m_relativePaths(relativePaths), m_defaults(std::move(defaults)),
          m_skipped(std::move(skipped)), m_slots(static_cast<size_t>(names.size()))
    {
        workers = std::min(workers, static_cast<int>(names.size()));
        for (int w = 0; w < workers; ++w)
            m_threads.emplace_back([this] { work(); });
    }
    // Cancelled or done: the files being read are finished, none more is started.
    ~ParallelReader() { stop(); }
    ParallelReader(const ParallelReader&) = delete;
    ParallelReader& operator=(const ParallelReader&) = delete;

    void stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }

    // Waits for name `index` to be read, calling `idle` between short waits; the slot stays the
    // reader's, its thumbnail may still come.
    Slot& waitFor(size_t index, const std::function<void()>& idle)
    {
        std::unique_lock lock(m_mutex);
        while (!m_slots[index].probed) {
            if (!m_cv.wait_for(lock, std::chrono::milliseconds(25),
                               [&] { return m_slots[index].probed.has_value(); })) {
                lock.unlock();
                idle();
                lock.lock();
            }
        }
        return m_slots[index];
    }

    // The thumbnail made for name `index` once it is made, or nothing yet; `wait` blocks until it is.
    std::optional<QImage> takeThumbnail(size_t index, bool wait)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[index];
        if (wait)
            m_cv.wait(lock, [&] { return slot.thumbnail.has_value(); });
        std::optional<QImage> picture = std::move(slot.thumbnail);
        slot.thumbnail.reset();
        return picture;
    }

private:
    void work()
    {
        engine::Decoder decoder;
        for (;;) {
            const size_t index = m_next.fetch_add(1);
            if (m_stop || index >= m_slots.size())
                return;
            const int i = static_cast<int>(index);
            ProbedFile probed;
            if (m_skipped.isEmpty() || !m_skipped.contains(filenames::canonical(m_names[i]))) {
                const QString relative = i < m_relativePaths.size() ? m_relativePaths[i] : QString();
                probed = probeName(decoder, m_names[i], relative, m_defaults);
            }
            // Only a file read by itself waits for its picture: a sheet's images have theirs.
            int videoStream = -1;
            int64_t length = 0;
            if (probed.parts.size() == 1 && probed.parts[0].videoStream >= 0) {
                videoStream = probed.parts[0].videoStream;
                length = probed.parts[0].items.front().Trim.SourceLength;
            }
            {
                std::lock_guard lock(m_mutex);
                m_slots[index].probed = std::move(probed);
            }
            m_cv.notify_all();
            if (videoStream < 0)
                continue;
            QImage thumbnail = thumbnailOf(decoder, videoStream, length);
            decoder.closeFile();
            {
                std::lock_guard lock(m_mutex);
                m_slots[index].thumbnail = std::move(thumbnail);
            }
            m_cv.notify_all();
        }
    }

    const QStringList m_names;
    const QStringList m_relativePaths;
    const ItemDefaults m_defaults;
    const QSet<QString> m_skipped;
    std::vector<Slot> m_slots;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_threads; // last: started when everything they use is made
};

} // namespace

LoadResult MediaLoader::load(const QStringList& names, LoadingView& view, const QStringList& relativePaths)
{
    LoadResult result;
    const int n = static_cast<int>(names.size());
    if (n == 0)
        return result;
    ItemDefaults defaults;
    defaults.audioTrack = Translate(QStringLiteral("Audio Track"));
    defaults.disableAudio = Translate(QStringLiteral("Disable audio"));
    defaults.notAvailable = Translate(QStringLiteral("Not available"));
    defaults.joined = m_list.JoinAllVideos;
    defaults.splitImages = m_splitImages;
    defaults.outputFormat = m_catalogue.current();
    defaults.format = m_catalogue.formatFor(defaults.outputFormat);
    defaults.overlayFont = m_overlayFont;
    defaults.readTags = m_readTags;
    ParallelReader reader(names, relativePaths, std::move(defaults),
                          m_splitImages ? imagesNamedBySheets(names) : QSet<QString>(),
                          m_workerCount > 0 ? m_workerCount : defaultWorkerCount());

    // Video items waiting for their thumbnails, in list order, with the picture when it came made.
    // Pictures are attached in this order, so the thumbnails keep the order of their items.
    struct WaitingPicture {
        size_t name;
        int item;
        std::optional<QImage> picture;
    };
    std::deque<WaitingPicture> waitingPictures;
    auto attachPictures = [&](bool wait) {
        while (!waitingPictures.empty()) {
            WaitingPicture& front = waitingPictures.front();
            std::optional<QImage> picture =
                front.picture ? std::move(front.picture) : reader.takeThumbnail(front.name, wait);
            if (!picture)
                return;
            MediaFile& item = m_list.MediaList[static_cast<size_t>(front.item)];
            item.VideoThumbnailIndex = static_cast<int>(m_list.Thumbnails.size());
            m_list.Thumbnails.push_back(std::move(*picture));
            waitingPictures.pop_front();
        }
    };
    const auto idle = [&view] { view.waiting(); };

    for (int i = 1; i <= n; ++i) {
        if (view.cancelRequested()) {
            result.cancelled = true;
            break;
        }
        const QString& name = names[i - 1];
        view.showProgress(loadingLabel(name), gaugeValue(i, n));
        ParallelReader::Slot& slot = reader.waitFor(static_cast<size_t>(i - 1), idle);
        for (ProbedPart& part : slot.probed->parts) {
            const int first = m_list.count();
            const int added = addPart(part, view, result);
            result.added += added;
            if (added == 1 && (part.thumbnail || part.videoStream >= 0))
                waitingPictures.push_back({static_cast<size_t>(i - 1), first, std::move(part.thumbnail)});
        }
        slot.probed->parts.clear(); // the list holds the items now
        attachPictures(false);
    }
    reader.stop();
    attachPictures(true);
    return result;
}

void MediaLoader::reportFailure(const QString& name, const QString& error, const QString& message,
                                LoadingView& view, LoadResult& result)
{
    m_history.appendLine(QString());
    m_history.addEntry(Translate(QStringLiteral("File load error")) + QStringLiteral(": ") + error);
    m_history.appendLine(QString());
    result.failures.append({name, error});
    view.showLoadError(message);
}

int MediaLoader::addPart(ProbedPart& part, LoadingView& view, LoadResult& result)
{
    if (part.failed) {
        reportFailure(part.file, part.error,
                      part.sheetFailed ? cueErrorMessage(part.file, part.error) : loadErrorMessage(part.file),
                      view, result);
        return 0;
    }
    m_history.addEntry(QStringLiteral("File added: ") + part.file);
    for (const QString& note : part.notes)
        m_history.addEntry(note);
    const int first = m_list.count();
    for (MediaFile& item : part.items)
        m_list.append() = std::move(item);
    const int added = static_cast<int>(part.items.size());
    part.items.clear();
    for (int k = first; k < first + added; ++k)
        view.itemAppended(k);
    return added;
}

void appendThumbnail(MediaListState& list, MediaFile& item, engine::Decoder& decoder, int videoStream)
{
    item.VideoThumbnailIndex = static_cast<int>(list.Thumbnails.size());
    list.Thumbnails.push_back(thumbnailOf(decoder, videoStream, item.Trim.SourceLength));
}

} // namespace wavelorn
