// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dvd/dvd_title.h"
#include "media/item_status.h"
#include "profiles/format_id.h"
#include "tags/tag_texts.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace wavelorn {

// The font of a text overlay: the font itself (name, size, height, style, pitch) and its colour.
// Orientation is the text's angle in tenths of a degree.
struct OverlayFont {
    QFont font;
    QColor color = Qt::white;
    int orientation = 0;

    bool operator==(const OverlayFont&) const = default;
};

// A picture drawn over the frames at X, Y (pixels from the top left corner).
struct PictureOverlayEdit {
    bool Enabled = false;
    QString Path;
    int X = 0;
    int Y = 0;

    bool operator==(const PictureOverlayEdit&) const = default;
};

// A text drawn over the frames at X, Y in its font.
struct TextOverlayEdit {
    bool Enabled = false;
    QString Text;
    int X = 0;
    int Y = 0;
    OverlayFont Font;

    bool operator==(const TextOverlayEdit&) const = default;
};

// What the crop and effects window changes in an item's picture and sound. The crop margins are
// kept off each edge; AspectRatio is the list index (0 keep, 1 full screen, 2 4:3, 3 16:9).
struct MediaEdits {
    int CropLeft = 0;
    int CropTop = 0;
    int CropRight = 0;
    int CropBottom = 0;
    int AspectRatio = 0;
    bool FlipVertical = false;
    bool Deinterlace = false;
    int Brightness = 0;
    int Saturation = 0;
    int Contrast = 0;
    int Hue = 0;
    int Volume = 100;
    PictureOverlayEdit PictureOverlay;
    TextOverlayEdit TextOverlay;

    bool operator==(const MediaEdits&) const = default;
};

// The part of the source that is converted, in microseconds. TrimmedLength is always
// TimeEnd - TimeStart; loading sets the span to the whole source. SourceLength is the source's own
// length as loading measured it (0 when the source does not tell it), whatever the trim.
struct TrimRange {
    int64_t TimeStart = 0;
    int64_t TimeEnd = 0;
    int64_t TrimmedLength = 0;
    int64_t SourceLength = 0;

    // The whole of a source of this length (0: unknown), as loading sets it.
    static TrimRange wholeSource(int64_t length);

    bool operator==(const TrimRange&) const = default;
};

// Tags that only output names use: read when an audio file is loaded, never edited or written.
struct NameTagTexts {
    QString AlbumArtist;
    QString Disc;

    bool operator==(const NameTagTexts&) const = default;
};

// The sound of one audio track of a source as probing found it; 0 where it is not known. Bits is the
// precision of lossless integer sound (16, 24) and 0 for lossy or floating-point sound.
struct SourceSound {
    int SampleRate = 0;
    int Channels = 0;
    int Bits = 0;
    // What a lossy source would lose again by another conversion: its codec (FFmpeg's short name,
    // "mp3") and bit rate in bit/s (0: unknown).
    bool Lossy = false;
    QString Codec = QString();
    int64_t BitRate = 0;

    bool operator==(const SourceSound&) const = default;
};

// A track of an album image that a cue sheet divides. The item converts this span of its source
// (Source is the image), and its trim counts from the track's start and stays inside the track.
struct ImageTrack {
    QString Sheet; // the cue sheet; the image itself when the sheet is embedded in it
    int Number = 0;
    int TrackCount = 0;
    int64_t StartSample = 0;
    int64_t EndSample = -1; // -1: to the end of the image
    int SampleRate = 0;
    QString Composer;
    QString Disc;
    QString TotalDiscs;

    // Where the track starts in the image, and ends (nothing: at the image's end), in microseconds
    // rounded to the nearest: a time that maps back to the very sample at the image's rate.
    int64_t startUs() const;
    std::optional<int64_t> endUs() const;

    bool operator==(const ImageTrack&) const = default;
};

// The lowest and highest sample of a slice of sound, full scale -1 to 1.
struct PeakSlice {
    float Low = 0;
    float High = 0;

    bool operator==(const PeakSlice&) const = default;
};

// The outline of an item's sound as the trim window draws it, kept with the item so that the window
// opens again without decoding the sound again. It belongs to the input, part and slices it was made
// for: an item whose source changes no longer matches it.
struct SoundOutline {
    QString Input;
    int64_t StartUs = 0;
    int64_t SpanUs = 0;
    std::vector<PeakSlice> Peaks;

    bool matches(const QString& input, int64_t startUs, int64_t spanUs, int slices) const;
};

// One entry of the list of things to convert. A value: the list copies and swaps items whole;
// the DVD title record is owned by the item and goes with it.
struct MediaFile {
    QString Source;
    int VideoThumbnailIndex = -1;
    bool isSourceAudioFormat = false;
    bool Checked = false;
    QString SourceTitleExt;
    // Where the source lies below the folder it was added with ("Artist/Album/01.flac"); empty for a
    // file added by itself. Keeping the folder structure repeats its folders under the output folder.
    QString RelativePath;
    double EstimatedSize = 0.0;
    QString DestinationTitle;
    ItemStatus Progress;
    TrimRange Trim;
    int SourceWidth = 0;
    int SourceHeight = 0;
    MediaEdits Edits;
    // The catalogue's format to convert to; see Catalogue::formatFor for one that was removed.
    FormatId OutputFormat;
    std::unique_ptr<DvdTitleInfo> DVDTitleInfo;
    QStringList AudioTracks;
    // The sound of each audio track, in the order of AudioTracks (whose last entry, "Disable audio",
    // has none); empty when loading did not probe it (DVD titles).
    QList<SourceSound> AudioTrackSounds;
    QStringList Subtitles;
    int AudioTrackIndex = 0;
    int SubtitleIndex = 0;
    TagTexts Tags;
    NameTagTexts NameTags;
    // Set when the item is one track of an album image.
    std::optional<ImageTrack> Image;
    // Not an edit: filled by the trim window, which checks that it still fits the item.
    SoundOutline Outline;

    // An item counts as converted once it reached 100 %.
    bool isConverted() const { return Progress.isConverted(); }
    // The sound of the chosen audio track; all unknown when there is none or it was not probed.
    SourceSound chosenSound() const;
    // A copy of an item that has no DVD title record (a file's item).
    MediaFile copyOfFileItem() const;
};

// The tags an output of an album image's track carries beyond the six texts: the album artist, the
// disc, the composer and the track among the album's tracks, by their common names (see TagSet);
// and no "CUESHEET", which describes the whole image, not the track. Empty for other items.
QList<std::pair<QString, QString>> imageTrackProperties(const MediaFile& item);

// The title of an item converted on its own: the file's name without its extension, as loading and
// unjoining set it.
QString titleFromFileName(const QString& fileName);

// The list of items and the state that goes with it. User-interface thread only.
class MediaListState {
public:
    std::vector<MediaFile> MediaList;
    std::vector<QImage> Thumbnails;
    bool DVDMode = false;
    // The DVD the titles were loaded from, as chosen: a device or a folder holding VIDEO_TS.
    QString DVDPath;
    bool JoinAllVideos = false;
    bool JoinConvertedFilesNow = false;

    // The header's check box: every item checked (an empty list counts as checked, as the items
    // added to it will be). Worked out each time, so no run, removal or addition can leave it stale.
    bool allChecked() const;

    static QString joinedTitle() { return QStringLiteral("All Media Joined in One"); }

    MediaFile& append();
    int count() const { return static_cast<int>(MediaList.size()); }
    // Exchanges every field of two items, their thumbnails, fonts and DVD records included.
    void SwapItems(int a, int b);
    // Removes one item; its thumbnail picture stays in Thumbnails.
    void remove(int index);
    // Frees every DVD title record; the items stay.
    void releaseDvdTitleRecords();
    // Empties the list and its thumbnails, as replacing the media by the other kind does.
    void clear();
    const QImage* thumbnail(const MediaFile& item) const;
};

} // namespace wavelorn
