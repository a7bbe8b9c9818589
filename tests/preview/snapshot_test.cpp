// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/snapshot.h"

#include "common/media_fixtures.h"
#include "engine/probe/decoder.h"
#include "support/file_names.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace wavelorn {
namespace {

// Tests the snapshot helpers. takeSnapshot writes a decoded picture into a folder under a numbered
// name, with SnapshotNames keeping one counter per format. snapshotFormatFor picks the format from
// a path, and pictureAt decodes the picture shown at a time. grey builds a small mid-grey picture
// to save, and qtPath turns a filesystem path into the QString these calls take. Written files are
// read back with QImageReader to check their format and size.
engine::Image grey(int width, int height)
{
    engine::Image picture;
    picture.allocate(width, height);
    std::fill(picture.pixels.begin(), picture.pixels.end(), uint8_t{128});
    return picture;
}

QString qtPath(const std::filesystem::path& path)
{
    return filenames::fromPath(path);
}

TEST(Snapshot, CountersNumberEachFormatOnItsOwnFromOne)
{
    testmedia::TempDir dir;
    const QString folder = qtPath(dir.path());
    SnapshotNames names;
    const engine::Image picture = grey(32, 24);
    const Result<QString> first =
        takeSnapshot(names, picture, folder, QStringLiteral("clip"), SnapshotFormat::Jpeg);
    const Result<QString> second =
        takeSnapshot(names, picture, folder, QStringLiteral("clip"), SnapshotFormat::Jpeg);
    const Result<QString> bmp =
        takeSnapshot(names, picture, folder, QStringLiteral("clip"), SnapshotFormat::Bmp);
    ASSERT_TRUE(first && second && bmp);
    EXPECT_EQ(*first, folder + QStringLiteral("/clip_1.jpg"));
    EXPECT_EQ(*second, folder + QStringLiteral("/clip_2.jpg"));
    EXPECT_EQ(*bmp, folder + QStringLiteral("/clip_1.bmp"));
    // counter holds the next number to use, so after two JPEGs it is 3, while BMP, counted on its
    // own, is 2.
    EXPECT_EQ(names.counter(SnapshotFormat::Jpeg), 3);
    EXPECT_EQ(names.counter(SnapshotFormat::Bmp), 2);
    for (const auto& [name, format] :
         {std::pair{"clip_1.jpg", "jpeg"}, std::pair{"clip_2.jpg", "jpeg"}, std::pair{"clip_1.bmp", "bmp"}}) {
        SCOPED_TRACE(name);
        // Each file is read back and must be of the expected kind and keep the picture's 32 × 24
        // size.
        QImageReader reader(qtPath(dir / name));
        EXPECT_EQ(reader.format(), QByteArray(format));
        EXPECT_EQ(reader.read().size(), QSize(32, 24));
    }
}

TEST(Snapshot, FailedSnapshotsKeepTheirCounter)
{
    testmedia::TempDir dir;
    SnapshotNames names;
    const QString missingFolder = qtPath(dir / "gone");
    // The folder does not exist, so writing fails, and the error names the full path the snapshot
    // would have had.
    const Result<QString> refused =
        takeSnapshot(names, grey(8, 8), missingFolder, QStringLiteral("clip"), SnapshotFormat::Jpeg);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains(missingFolder + QStringLiteral("/clip_1.jpg")))
        << refused.error().toStdString();
    // Nothing decoded yet: nothing is written.
    EXPECT_FALSE(takeSnapshot(names, engine::Image{}, qtPath(dir.path()), QStringLiteral("clip"),
                              SnapshotFormat::Bmp));
    EXPECT_FALSE(std::filesystem::exists(dir / "clip_1.bmp"));
    // Neither failure used up a number: both counters still stand at 1.
    EXPECT_EQ(names.counter(SnapshotFormat::Jpeg), 1);
    EXPECT_EQ(names.counter(SnapshotFormat::Bmp), 1);
}

TEST(Snapshot, FormatFollowsTheExtension)
{
    EXPECT_EQ(snapshotFormatFor(QStringLiteral("a.jpg")), SnapshotFormat::Jpeg);
    EXPECT_EQ(snapshotFormatFor(QStringLiteral("a.JPEG")), SnapshotFormat::Jpeg);
    // Matching ignores the case of the extension.
    EXPECT_EQ(snapshotFormatFor(QStringLiteral("dir.bmp/a.Bmp")), SnapshotFormat::Bmp);
    EXPECT_FALSE(snapshotFormatFor(QStringLiteral("a.png")).has_value());
    // A bare "jpg" with no dot is not an extension, and a PNG name maps to no format.
    EXPECT_FALSE(snapshotFormatFor(QStringLiteral("jpg")).has_value());
}

TEST(Snapshot, PictureAtATimeOfASoundFileOrPastTheEndIsRefused)
{
    testmedia::TempDir dir;
    engine::Decoder decoder;
    ASSERT_TRUE(decoder.loadFile(testmedia::testClip(dir.path(), "clip.mp4", 1.0, 96, 64, false).string()));
    // The loaded clip is 96 × 64; a time inside it yields a picture of exactly that size, while
    // 1'000'000 is refused as past its end.
    const Result<engine::Image> picture = pictureAt(decoder, 500'000);
    ASSERT_TRUE(picture) << picture.error().toStdString();
    EXPECT_EQ(picture->width, 96);
    EXPECT_EQ(picture->height, 64);
    const Result<engine::Image> pastTheEnd = pictureAt(decoder, 1'000'000);
    ASSERT_FALSE(pastTheEnd);
    EXPECT_TRUE(pastTheEnd.error().contains(QStringLiteral("past the end")))
        << pastTheEnd.error().toStdString();

    // The same decoder is reused for a sound-only file, and asking it for a picture fails even at
    // the start.
    ASSERT_TRUE(decoder.loadFile(testmedia::sineWav(dir.path()).string()));
    const Result<engine::Image> sound = pictureAt(decoder, 0);
    ASSERT_FALSE(sound);
    EXPECT_TRUE(sound.error().contains(QStringLiteral("no picture"))) << sound.error().toStdString();
}

} // namespace
} // namespace wavelorn
