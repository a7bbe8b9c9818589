#include "media/size_estimate.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

TEST(EstimateItemSize, FromBitRatesAndWholeSeconds)
{
    const struct {
        int64_t length;
        const char *video, *audio;
        const char* shown;
    } cases[] = {
        {200000000, "1000000", "128000", "27.54 MB"},
        {60000000, "", "128000", "0.94 MB"},
        {59900000, "", "128000", "0.92 MB"}, // 59.9 s counts as 59 s, not 0.94 MB
        {0, "1000000", "128000", "0.00 MB"},
    };
    for (const auto& c : cases) {
        MediaFile item;
        item.Trim.TrimmedLength = c.length;
        Format f;
        f.VideoBitRate = QString::fromLatin1(c.video);
        f.AudioBitRate = QString::fromLatin1(c.audio);
        EstimateItemSize(item, f);
        EXPECT_EQ(sizeText(item.EstimatedSize), QString::fromLatin1(c.shown)) << c.length;
    }
    MediaFile item;
    item.Trim.TrimmedLength = 200000000;
    Format f;
    f.VideoBitRate = QStringLiteral("1000000");
    f.AudioBitRate = QStringLiteral("128000");
    EstimateItemSize(item, f);
    EXPECT_DOUBLE_EQ(item.EstimatedSize, 27.5390625);
}

TEST(EstimateItemSize, NonNumericRateLeavesTheEstimate)
{
    MediaFile item;
    item.Trim.TrimmedLength = 60000000;
    item.EstimatedSize = 3.5;
    Format f;
    f.AudioBitRate = QStringLiteral("128k");
    EstimateItemSize(item, f);
    EXPECT_EQ(item.EstimatedSize, 3.5);
}

TEST(MediaItem, TitleFromFileNameCutsOnlyTheLastExtension)
{
    EXPECT_EQ(titleFromFileName(QStringLiteral("my.song.flac")), QStringLiteral("my.song"));
    EXPECT_EQ(titleFromFileName(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
}
