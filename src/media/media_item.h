#pragma once

#include "dvd/dvd_title.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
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

// One entry of the list of things to convert. A value: the list copies and swaps items whole;
// the DVD title record is owned by the item and goes with it.
struct MediaFile {
    QString Source;
    int VideoThumbnailIndex = -1;
    bool isSourceAudioFormat = false;
    bool Checked = false;
    QString SourceTitleExt;
    int64_t TrimmedLength = 0;
    double EstimatedSize = 0.0;
    QString DestinationTitle;
    QString Status;
    float StatusS = -1.0f;
    int64_t TimeStart = 0;
    int64_t TimeEnd = 0;
    int SourceWidth = 0;
    int SourceHeight = 0;
    int CropLeft = 0;
    int CropTop = 0;
    int CropRight = 0;
    int CropBottom = 0;
    int AspectRatio = 0;
    bool FlipVertical = false;
    int Volume = 100;
    int Brightness = 0;
    int Saturation = 0;
    int Contrast = 0;
    int Hue = 0;
    bool PictureOverlay = false;
    QString OverlayPicturePath;
    int OverlayPictureX = 0;
    int OverlayPictureY = 0;
    bool TextOverlay = false;
    QString OverlayText;
    int OverlayTextX = 0;
    int OverlayTextY = 0;
    OverlayFont OverlayTextFont;
    int ProfileInd = 0;
    int FormatInd = 0;
    std::unique_ptr<DvdTitle> DVDTitleInfo;
    QStringList AudioTracks;
    QStringList Subtitles;
    int AudioTrackIndex = 0;
    int SubtitleIndex = 0;
    bool Deinterlace = false;
    QString Tag_Artist;
    QString Tag_Album;
    QString Tag_Genre;
    QString Tag_Year;
    QString Tag_Title;
    QString Tag_Track;

    // An item counts as converted once it reached 100 %.
    bool isConverted() const { return StatusS >= 100.0f; }
};

// The list of items and the state that goes with it. User-interface thread only.
class MediaListState {
public:
    std::vector<MediaFile> MediaList;
    std::vector<QImage> Thumbnails;
    bool DVDMode = false;
    bool AllChecked = true;
    bool JoinAllVideos = false;
    bool JoinConvertedFilesNow = false;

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
