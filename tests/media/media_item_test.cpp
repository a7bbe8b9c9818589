// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_item.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

TEST(MediaList, MovingAnItemUpAndBackLeavesEveryFieldAsItWas)
{
    MediaListState list;
    MediaFile& a = list.append();
    a.Source = QStringLiteral("/m/a.mp4");
    a.VideoThumbnailIndex = 0;
    a.AudioTracks = {QStringLiteral("Audio Track #1"), QStringLiteral("Disable audio")};
    a.Subtitles = {QStringLiteral("Not available")};
    a.Edits.TextOverlay.Font.font.setFamily(QStringLiteral("DejaVu Sans"));
    a.Edits.TextOverlay.Font.color = Qt::red;
    // The title record is owned through the item, so swapping items must move ownership and never
    // copy or free the record.
    a.DVDTitleInfo = std::make_unique<DvdTitleInfo>();
    a.DVDTitleInfo->Info.FrameWidth = 720;
    a.Edits.CropLeft = 8;
    a.Edits.Volume = 150;
    a.Edits.PictureOverlay = {true, QStringLiteral("/m/logo.png"), 4, 2};
    a.Trim = {1000000, 3000000, 2000000};
    a.Tags.Title = QStringLiteral("Canción");
    const MediaEdits edits = a.Edits;
    const TrimRange trim = a.Trim;
    const TagTexts tags = a.Tags;
    MediaFile& b = list.append();
    b.Source = QStringLiteral("/m/b.mp3");
    b.isSourceAudioFormat = true;
    // Only one thumbnail exists, at index 0 for a; b keeps its default index, and thumbnail() is
    // expected to give null for it.
    list.Thumbnails.emplace_back(50, 37, QImage::Format_RGB32);

    // The raw pointer shows that the same record travels with the item, not a copy of it.
    const DvdTitleInfo* record = list.MediaList[0].DVDTitleInfo.get();
    list.SwapItems(0, 1);
    EXPECT_EQ(list.MediaList[1].Source, QStringLiteral("/m/a.mp4"));
    EXPECT_EQ(list.MediaList[1].DVDTitleInfo.get(), record);
    EXPECT_EQ(list.MediaList[0].DVDTitleInfo, nullptr);
    list.SwapItems(1, 0);
    const MediaFile& back = list.MediaList[0];
    EXPECT_EQ(back.Source, QStringLiteral("/m/a.mp4"));
    EXPECT_EQ(back.VideoThumbnailIndex, 0);
    EXPECT_EQ(back.AudioTracks.size(), 2);
    EXPECT_EQ(back.Edits.TextOverlay.Font.color, QColor(Qt::red));
    // The copies taken before the swaps compare every edit, trim and tag field after a round trip.
    EXPECT_TRUE(back.Edits == edits);
    EXPECT_TRUE(back.Trim == trim);
    EXPECT_TRUE(back.Tags == tags);
    // The other item must keep default edits, so nothing from a stayed behind in slot 1.
    EXPECT_TRUE(list.MediaList[1].Edits == MediaEdits{});
    EXPECT_EQ(back.DVDTitleInfo.get(), record);
    EXPECT_NE(list.thumbnail(back), nullptr);
    EXPECT_EQ(list.thumbnail(list.MediaList[1]), nullptr);

    list.SwapItems(0, 5); // out of range: nothing happens
    EXPECT_EQ(list.MediaList[0].Source, QStringLiteral("/m/a.mp4"));
    // Afterwards no item holds a record any more.
    list.releaseDvdTitleRecords();
    EXPECT_EQ(list.MediaList[0].DVDTitleInfo, nullptr);
}

TEST(MediaList, ConvertedOnlyAtOneHundredPercent)
{
    MediaFile item;
    // Neither a cancelled, ready, awaiting nor 99.99 % item counts as converted; converting at
    // exactly 100 % does.
    for (const ItemStatus& s : {ItemStatus::cancelled(), ItemStatus::ready(), ItemStatus::awaiting(),
                                ItemStatus::converting(99.99f)}) {
        item.Progress = s;
        EXPECT_FALSE(item.isConverted()) << s.text().toStdString();
    }
    item.Progress = ItemStatus::converting(100.0f);
    EXPECT_TRUE(item.isConverted());
}
