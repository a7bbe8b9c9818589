// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_item.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace wavelorn {

TrimRange TrimRange::wholeSource(int64_t length)
{
    const int64_t known = std::max<int64_t>(length, 0);
    return TrimRange{0, known, known, known};
}

SourceSound MediaFile::chosenSound() const
{
    if (AudioTrackIndex < 0 || AudioTrackIndex >= AudioTrackSounds.size())
        return {};
    return AudioTrackSounds[AudioTrackIndex];
}

QString titleFromFileName(const QString& fileName)
{
    const QString title = QFileInfo(fileName).completeBaseName();
    return title.isEmpty() ? fileName : title;
}

MediaFile& MediaListState::append()
{
    return MediaList.emplace_back();
}

void MediaListState::SwapItems(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= count() || b >= count())
        return;
    std::swap(MediaList[static_cast<size_t>(a)], MediaList[static_cast<size_t>(b)]);
}

void MediaListState::remove(int index)
{
    if (index < 0 || index >= count())
        return;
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
    Thumbnails.clear();
}

bool MediaListState::allChecked() const
{
    return std::all_of(MediaList.begin(), MediaList.end(),
                       [](const MediaFile& item) { return item.Checked; });
}

const QImage* MediaListState::thumbnail(const MediaFile& item) const
{
    if (item.VideoThumbnailIndex < 0 || item.VideoThumbnailIndex >= static_cast<int>(Thumbnails.size()))
        return nullptr;
    return &Thumbnails[static_cast<size_t>(item.VideoThumbnailIndex)];
}

} // namespace wavelorn
