// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_item.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace wavelorn {

TrimRange TrimRange::wholeSource(int64_t length)
{
    // A negative length is clamped to 0. A length of 90000000 gives a span from 0 to 90000000,
    // with the trimmed and source lengths both 90000000.
    const int64_t known = std::max<int64_t>(length, 0);
    return TrimRange{0, known, known, known};
}

namespace {

int64_t samplesToUs(int64_t samples, int rate)
{
    // Adding half the rate before dividing rounds to the nearest microsecond. 44100 samples at
    // 44100 Hz give 1000000, and 1 sample gives (1000000 + 22050) / 44100 = 23.
    return (samples * 1000000 + rate / 2) / rate;
}

} // namespace

int64_t ImageTrack::startUs() const
{
    // A track with no known rate starts at 0.
    return SampleRate > 0 ? samplesToUs(StartSample, SampleRate) : 0;
}

std::optional<int64_t> ImageTrack::endUs() const
{
    // The -1 end marker or an unknown rate gives nothing, which means the track runs to the
    // image's end.
    if (EndSample < 0 || SampleRate <= 0)
        return std::nullopt;
    return samplesToUs(EndSample, SampleRate);
}

bool SoundOutline::matches(const QString& input, int64_t startUs, int64_t spanUs, int slices) const
{
    // An empty Peaks never matches, so an outline that was never filled is always rebuilt; input,
    // start, span and slice count must all be equal.
    return !Peaks.empty() && Input == input && StartUs == startUs && SpanUs == spanUs &&
           Peaks.size() == static_cast<size_t>(slices);
}

MediaFile MediaFile::copyOfFileItem() const
{
    // Field by field, because DVDTitleInfo is a unique_ptr and cannot be copied; the copy's record
    // stays empty.
    MediaFile copy;
    copy.Source = Source;
    copy.VideoThumbnailIndex = VideoThumbnailIndex;
    copy.isSourceAudioFormat = isSourceAudioFormat;
    copy.Checked = Checked;
    copy.SourceTitleExt = SourceTitleExt;
    copy.RelativePath = RelativePath;
    copy.EstimatedSize = EstimatedSize;
    copy.DestinationTitle = DestinationTitle;
    copy.Progress = Progress;
    copy.Trim = Trim;
    copy.SourceWidth = SourceWidth;
    copy.SourceHeight = SourceHeight;
    copy.Edits = Edits;
    copy.OutputFormat = OutputFormat;
    copy.AudioTracks = AudioTracks;
    copy.AudioTrackSounds = AudioTrackSounds;
    copy.Subtitles = Subtitles;
    copy.AudioTrackIndex = AudioTrackIndex;
    copy.SubtitleIndex = SubtitleIndex;
    copy.Tags = Tags;
    copy.NameTags = NameTags;
    copy.Image = Image;
    copy.Outline = Outline;
    return copy;
}

SourceSound MediaFile::chosenSound() const
{
    // This is also empty when sounds were not probed, or when the index is the "Disable audio"
    // entry, which has no sound of its own.
    if (AudioTrackIndex < 0 || AudioTrackIndex >= AudioTrackSounds.size())
        return {};
    return AudioTrackSounds[AudioTrackIndex];
}

QList<std::pair<QString, QString>> imageTrackProperties(const MediaFile& item)
{
    QList<std::pair<QString, QString>> properties;
    if (!item.Image)
        return properties;
    const ImageTrack& track = *item.Image;
    // The result reads "3/12" only when both parts are present; otherwise it is the number alone,
    // which may be empty.
    auto ofTotal = [](const QString& number, const QString& total) {
        return number.isEmpty() || total.isEmpty() ? number : number + QLatin1Char('/') + total;
    };
    // Always the first entry, with an empty value.
    properties.append({QStringLiteral("CUESHEET"), QString()});
    if (!item.NameTags.AlbumArtist.isEmpty())
        properties.append({QStringLiteral("ALBUMARTIST"), item.NameTags.AlbumArtist});
    if (!track.Disc.isEmpty())
        properties.append({QStringLiteral("DISCNUMBER"), ofTotal(track.Disc, track.TotalDiscs)});
    if (!track.Composer.trimmed().isEmpty())
        properties.append({QStringLiteral("COMPOSER"), track.Composer.trimmed()});
    // The track's number as its tag says it (the user may have changed it), of the album's count.
    const QString number = item.Tags.Track.trimmed();
    // An empty or "0" number is left out, and so is any number when the album's track count is
    // unknown. Tag "3" with 12 tracks gives "3/12".
    if (!number.isEmpty() && number != QLatin1String("0") && track.TrackCount > 0)
        properties.append(
            {QStringLiteral("TRACKNUMBER"), ofTotal(number, QString::number(track.TrackCount))});
    return properties;
}

QString titleFromFileName(const QString& fileName)
{
    const QString title = QFileInfo(fileName).completeBaseName();
    // For a name such as ".mkv", completeBaseName is empty, so the whole name is kept. For
    // "a.b.flac" the title is "a.b".
    return title.isEmpty() ? fileName : title;
}

MediaFile& MediaListState::append()
{
    // The reference stays valid only until the vector next reallocates, so use it before appending
    // again.
    return MediaList.emplace_back();
}

void MediaListState::SwapItems(int a, int b)
{
    // Equal indices and any index out of range are ignored.
    if (a == b || a < 0 || b < 0 || a >= count() || b >= count())
        return;
    // Whole items are exchanged, the unique_ptr included. Thumbnails is untouched, because each
    // item carries its own thumbnail index.
    std::swap(MediaList[static_cast<size_t>(a)], MediaList[static_cast<size_t>(b)]);
}

void MediaListState::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    // Later items move down one place; their thumbnail indices still point at the right pictures.
    MediaList.erase(MediaList.begin() + index);
}

void MediaListState::releaseDvdTitleRecords()
{
    for (MediaFile& item : MediaList)
        item.DVDTitleInfo.reset();
}

void MediaListState::clear()
{
    MediaList.clear();
    // Unlike clearAll in list_operations, which blanks the pictures in place, this removes the
    // Thumbnails entries themselves.
    Thumbnails.clear();
}

bool MediaListState::allChecked() const
{
    // True for an empty list.
    return std::all_of(MediaList.begin(), MediaList.end(),
                       [](const MediaFile& item) { return item.Checked; });
}

const QImage* MediaListState::thumbnail(const MediaFile& item) const
{
    // An index of -1 or one past Thumbnails gives nullptr. A blanked picture still gives a
    // pointer, to a null QImage, which callers check with isNull.
    if (item.VideoThumbnailIndex < 0 || item.VideoThumbnailIndex >= static_cast<int>(Thumbnails.size()))
        return nullptr;
    return &Thumbnails[static_cast<size_t>(item.VideoThumbnailIndex)];
}

} // namespace wavelorn
