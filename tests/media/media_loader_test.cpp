// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/media_loader.h"

#include "common/item_status_printer.h"
#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "media/media_loader_kind.h"
#include "profiles/catalogue.h"
#include "support/file_names.h"
#include "support/history.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

using namespace wavelorn;
namespace fs = std::filesystem;

namespace {

// Stands in for the loader's window and keeps every call in order: progress labels and gauge
// values, appended row indexes and error messages. cancelRequested counts its own calls and
// answers true only on the call whose count equals cancelBeforeFile, so a test can place a single
// Cancel press at a chosen check.
class RecordingView : public LoadingView {
public:
    int cancelBeforeFile = 0; // 1-based file before which Cancel is seen; 0 = never
    int checks = 0;
    QStringList labels;
    QList<int> gauges;
    QList<int> appended;
    QStringList messages;

    // The count is raised before the comparison, so the first call sees 1. With cancelBeforeFile =
    // 3 the third call returns true, and later calls return false again because checks has moved
    // past 3. With 0 no call ever matches.
    bool cancelRequested() override { return ++checks == cancelBeforeFile; }
    void showProgress(const QString& label, int gauge) override
    {
        labels << label;
        gauges << gauge;
    }
    void itemAppended(int index) override { appended << index; }
    void showLoadError(const QString& message) override { messages << message; }
};

// Decodes the path's narrow string as UTF-8, so bytes that are not valid UTF-8 come out as U+FFFD.
// For that reason the non-UTF-8 test builds its names with the filenames helpers and uses this
// only for display text.
QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Writes dir/name with ffmpeg through the media fixture. A failed run is only a non-fatal
// expectation tagged with the name, and the path is still returned, so the test goes on and fails
// at its own checks.
fs::path makeFile(const fs::path& dir, const std::string& name, const std::vector<std::string>& args)
{
    const fs::path out = dir / name;
    EXPECT_TRUE(testmedia::makeWithFfmpeg(args, out)) << name;
    return out;
}

// A catalogue whose current format is profile 1, format 0, with both bit rates set.
Catalogue makeCatalogue()
{
    Catalogue c;
    Format first;
    first.Title = QStringLiteral("First");
    Format current;
    current.Title = QStringLiteral("Current");
    current.VideoBitRate = QStringLiteral("1000000");
    current.AudioBitRate = QStringLiteral("128000");
    // The current format sits in the second profile, beside a first profile whose format has no
    // bit rates, so a new item's OutputFormat and size estimate tell the current format apart from
    // the first one.
    c.Profiles = {Profile{QStringLiteral("P0"), {}, {}, {first}},
                  Profile{QStringLiteral("P1"), {}, {}, {current}}};
    c.identifyFormats();
    c.setCurrent(c.idAt(1, 0));
    return c;
}

// Masks away the alpha byte of the ARGB value and compares only red, green and blue to zero.
bool isBlack(const QImage& image, int x, int y)
{
    return (image.pixel(x, y) & 0xFFFFFF) == 0;
}

// Counts the pixels of one row that are not pure black. The thumbnail tests compare it with 0 for
// bars and with more than 40 of the 50 columns for picture rows, which leaves room for blended
// edges.
int nonBlackPixels(const QImage& image, int row)
{
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += isBlack(image, x, row) ? 0 : 1;
    return n;
}

class MediaLoaderTest : public ::testing::Test {
protected:
    // The history clock always answers 14:03:22, so every line can be rebuilt exactly with
    // entry(). The overlay font gets non-default values and is handed to the loader before any
    // load, so a new item's TextOverlay.Font shows whether it was copied from the loader.
    MediaLoaderTest()
        : history([] { return QTime(14, 3, 22); }), catalogue(makeCatalogue()),
          loader(list, catalogue, history)
    {
        font.font.setFamily(QStringLiteral("Serif"));
        font.color = Qt::red;
        font.orientation = 900;
        loader.setOverlayFont(font);
    }

    // One temporary directory, created on first use, is shared by every test of the fixture for
    // the life of the process. Files from earlier tests stay, so a test that reuses a name
    // overwrites or removes it first.
    static testmedia::TempDir& dir()
    {
        static testmedia::TempDir d;
        return d;
    }

    // Rebuilds a history line as the loader is expected to write it: the fixed time formatted by
    // ActionHistory, then "-> ", then the text.
    QString entry(const QString& text) const
    {
        return ActionHistory::formatTime(QTime(14, 3, 22)) + "-> " + text;
    }

    // The declaration order makes history, catalogue and list exist before loader, whose
    // constructor receives all three in the initializer list. Moving loader above them would hand
    // it unconstructed objects.
    ActionHistory history;
    Catalogue catalogue;
    MediaListState list;
    MediaLoader loader;
    OverlayFont font;
    RecordingView view;
};

TEST_F(MediaLoaderTest, AudioOnlyFileGetsTheDefaultsOfANewItem)
{
    const fs::path wav = testmedia::sineWav(dir().path(), 2.0);
    int tagCalls = 0;
    // The reader counts its calls and returns a full set, so the item's tags must come from it and
    // it must be asked exactly once.
    loader.setTagReader([&](const QString&) {
        ++tagCalls;
        TagSet t;
        t.Title = QStringLiteral("T");
        t.Artist = QStringLiteral("A");
        t.Album = QStringLiteral("B");
        t.Genre = QStringLiteral("G");
        t.Year = QStringLiteral("1999");
        t.Track = QStringLiteral("3");
        return std::optional<TagSet>(t);
    });

    const LoadResult r = loader.load({q(wav)}, view);

    EXPECT_EQ(r.added, 1);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.failures.isEmpty());
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(view.appended, QList<int>{0});
    const MediaFile& item = list.MediaList[0];
    EXPECT_EQ(item.Source, q(wav));
    EXPECT_EQ(item.SourceTitleExt, QString::fromStdString(wav.filename().string()));
    EXPECT_EQ(item.DestinationTitle, QString::fromStdString(wav.stem().string()));
    EXPECT_EQ(item.Progress, ItemStatus::ready());
    // Lengths are in microseconds: a 2 s tone gives about 2,000,000, allowed to be off by 10,000.
    EXPECT_NEAR(double(item.Trim.TrimmedLength), 2e6, 1e4);
    EXPECT_EQ(item.Trim.TimeStart, 0);
    // An untrimmed new item runs from 0 to its whole length.
    EXPECT_EQ(item.Trim.TimeEnd, item.Trim.TrimmedLength);
    EXPECT_TRUE(item.isSourceAudioFormat);
    EXPECT_EQ(item.SourceWidth, 0);
    EXPECT_EQ(item.SourceHeight, 0);
    EXPECT_EQ(item.VideoThumbnailIndex, -1);
    EXPECT_TRUE(list.Thumbnails.empty());
    // The single track text is followed by a final "Disable audio" entry, and index 0 selects the
    // real track.
    EXPECT_EQ(item.AudioTracks, (QStringList{"Audio Track #0", "Disable audio"}));
    EXPECT_EQ(item.AudioTrackSounds,
              (QList<SourceSound>{{44100, 2, 16, false, QStringLiteral("pcm_s16le"), 44100 * 2 * 16}}));
    EXPECT_EQ(item.AudioTrackIndex, 0);
    EXPECT_EQ(item.Subtitles, QStringList{"Not available"});
    EXPECT_EQ(item.SubtitleIndex, 0);
    EXPECT_EQ(item.Edits.Volume, 100);
    EXPECT_TRUE(item.Checked);
    // New items take the catalogue's current format, profile 1 format 0, rather than the first
    // format in the list.
    EXPECT_EQ(item.OutputFormat, catalogue.idAt(1, 0));
    EXPECT_EQ(item.Edits.TextOverlay.Font, font);
    // 16 kB a second of audio plus 125 of video, both rates count whatever the format's kind.
    EXPECT_DOUBLE_EQ(item.EstimatedSize, (125.0 + 16.0) * 2 / 1024);
    EXPECT_EQ(tagCalls, 1);
    EXPECT_EQ(item.Tags.Title, "T");
    EXPECT_EQ(item.Tags.Artist, "A");
    EXPECT_EQ(item.Tags.Album, "B");
    EXPECT_EQ(item.Tags.Genre, "G");
    EXPECT_EQ(item.Tags.Year, "1999");
    EXPECT_EQ(item.Tags.Track, "3");
    // The last history line is the addition, stamped with the fixed time.
    EXPECT_EQ(history.lines().last(), entry("File added: " + q(wav)));
    // Exactly one progress label is shown, and it carries the full path.
    EXPECT_EQ(view.labels, QStringList{"Loading " + q(wav)});
}

// An MP3 whose second stream is a single MJPEG frame marked as an attached picture. The cover does
// not make it a video, so it has no size and no thumbnail. No tag reader is set here, so the ID3
// fields come from the loader's own reader, with date landing in Year.
TEST_F(MediaLoaderTest, SongWithCoverPictureIsAudioAndItsTagsAreRead)
{
    const fs::path mp3 = makeFile(dir().path(), "cover.song.mp3",
                                  {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=duration=1",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "color=red:s=64x64:d=1",
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-frames:v",
                                   "1",
                                   "-c:a",
                                   "libmp3lame",
                                   "-c:v",
                                   "mjpeg",
                                   "-disposition:v",
                                   "attached_pic",
                                   "-id3v2_version",
                                   "3",
                                   "-metadata",
                                   "title=Song Title",
                                   "-metadata",
                                   "artist=Someone",
                                   "-metadata",
                                   "album=Album",
                                   "-metadata",
                                   "genre=Rock",
                                   "-metadata",
                                   "date=2001",
                                   "-metadata",
                                   "track=7"});

    loader.load({q(mp3)}, view);

    ASSERT_EQ(list.count(), 1);
    const MediaFile& item = list.MediaList[0];
    // Only the last extension is dropped: "cover.song.mp3" becomes "cover.song".
    EXPECT_EQ(item.DestinationTitle, "cover.song");
    EXPECT_TRUE(item.isSourceAudioFormat);
    EXPECT_EQ(item.SourceWidth, 0);
    EXPECT_EQ(item.VideoThumbnailIndex, -1);
    EXPECT_EQ(item.AudioTracks, (QStringList{"Audio Track #0", "Disable audio"}));
    EXPECT_EQ(item.Tags.Title, "Song Title");
    EXPECT_EQ(item.Tags.Artist, "Someone");
    EXPECT_EQ(item.Tags.Album, "Album");
    EXPECT_EQ(item.Tags.Genre, "Rock");
    EXPECT_EQ(item.Tags.Year, "2001");
    EXPECT_EQ(item.Tags.Track, "7");
}

TEST_F(MediaLoaderTest, TagsOutsideTheTagLibrarysReachAreKept)
{
    // A WAV's INFO list and an AIFF's NAME chunk: the engine reads them, the tag library does not.
    for (const char* name : {"info.wav", "name.aiff"}) {
        const fs::path file = makeFile(dir().path(), name,
                                       {"-f", "lavfi", "-i", "sine=duration=0.5", "-metadata", "title=Tïtle",
                                        "-metadata", "artist=Ärtist"});
        // The list is cleared each round so that index 0 is always the file just made. The
        // accented title checks that non-ASCII tag text survives.
        list.clear();
        loader.load({q(file)}, view);
        ASSERT_EQ(list.count(), 1) << name;
        EXPECT_EQ(list.MediaList[0].Tags.Title, QStringLiteral("Tïtle")) << name;
    }
}

TEST_F(MediaLoaderTest, AudioTrackTextsCarryTheStreamIndexInTheFile)
{
    // The first expected row below shows that this clip is 320x240 with its audio as stream 1.
    const fs::path clip = testmedia::testClip(dir().path(), "clip.mp4", 2.0);
    // Streams: audio 0, video 1, audio 2.
    const fs::path mixed =
        makeFile(dir().path(), "mixed.mkv",
                 {"-f",      "lavfi",     "-i",       "testsrc=size=160x120:rate=25:duration=1",
                  "-f",      "lavfi",     "-i",       "sine=duration=1",
                  "-f",      "lavfi",     "-i",       "sine=frequency=880:duration=1",
                  "-map",    "1:a",       "-map",     "0:v",
                  "-map",    "2:a",       "-c:v",     "libx264",
                  "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                  "-c:a",    "aac"});
    const fs::path twoAudio =
        makeFile(dir().path(), "two.mka",
                 {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i",
                  "sine=frequency=880:duration=1", "-map", "0:a", "-map", "1:a", "-c:a", "flac"});
    int tagCalls = 0;
    loader.setTagReader([&](const QString&) {
        ++tagCalls;
        return std::optional<TagSet>();
    });

    loader.load({q(clip), q(mixed), q(twoAudio)}, view);

    ASSERT_EQ(list.count(), 3);
    // The number after "#" is the stream's index in the container, not a count of audio tracks.
    // mixed.mkv has audio at 0 and 2, so its texts skip #1, which is the video.
    const struct {
        QStringList tracks;
        bool audio;
        int width, height;
    } expected[] = {
        {{"Audio Track #1", "Disable audio"}, false, 320, 240},
        {{"Audio Track #0", "Audio Track #2", "Disable audio"}, false, 160, 120},
        {{"Audio Track #0", "Audio Track #1", "Disable audio"}, true, 0, 0},
    };
    for (int i = 0; i < 3; ++i) {
        const MediaFile& item = list.MediaList[size_t(i)];
        EXPECT_EQ(item.AudioTracks, expected[i].tracks) << i;
        EXPECT_EQ(item.isSourceAudioFormat, expected[i].audio) << i;
        EXPECT_EQ(item.SourceWidth, expected[i].width) << i;
        EXPECT_EQ(item.SourceHeight, expected[i].height) << i;
    }
    // Tags are read for audio sources only.
    EXPECT_EQ(tagCalls, 1);
    // Thumbnail indexes count video items only: the two videos take 0 and 1, the audio-only file
    // gets -1, and the list holds two images.
    EXPECT_EQ(list.MediaList[0].VideoThumbnailIndex, 0);
    EXPECT_EQ(list.MediaList[1].VideoThumbnailIndex, 1);
    EXPECT_EQ(list.MediaList[2].VideoThumbnailIndex, -1);
    EXPECT_EQ(list.Thumbnails.size(), 2u);
    // A video's estimate counts both rates over its whole seconds.
    EXPECT_EQ(list.MediaList[0].Trim.TrimmedLength / 1000000, 2);
    // Rates of 1,000,000 and 128,000 bits a second are 125,000 and 16,000 bytes a second. Over 2 s
    // that is 282 thousand, and divided by 1024 it gives about 0.275.
    EXPECT_DOUBLE_EQ(list.MediaList[0].EstimatedSize, (125.0 + 16.0) * 2 / 1024);
    // The gauges required here and in the gaugeValue checks fit i × (100 / n) in integer division
    // for small batches: 100 / 3 = 33, so three files give 33, 66 and 99, and never 100.
    EXPECT_EQ(view.gauges, (QList<int>{33, 66, 99}));
}

TEST_F(MediaLoaderTest, ThumbnailsFitTheirFrameIntoFiftyByThirtySevenOnBlack)
{
    // 4:3 is narrower than 50:37, so it fills the height: 49 wide from x = 25 - round(24.5) = 1.
    const fs::path narrow = testmedia::testClip(dir().path(), "narrow.mp4", 1.0, 320, 240, false);
    // 8:3 fills the width: round(18.75) = 19 high from y = 18 - round(9.5) = 8.
    const fs::path wide = testmedia::testClip(dir().path(), "wide.mp4", 1.0, 640, 240, false);

    loader.load({q(narrow), q(wide)}, view);

    ASSERT_EQ(list.Thumbnails.size(), 2u);
    for (const QImage& t : list.Thumbnails) {
        EXPECT_EQ(t.width(), 50);
        EXPECT_EQ(t.height(), 37);
    }
    // The narrow frame's picture starts at x = 1, so column 0 is a black bar on every row, while
    // the top, middle and bottom rows are mostly picture.
    const QImage& n = list.Thumbnails[0];
    for (int y = 0; y < 37; ++y)
        EXPECT_TRUE(isBlack(n, 0, y)) << y;
    EXPECT_GT(nonBlackPixels(n, 18), 40);
    EXPECT_GT(nonBlackPixels(n, 0), 40);
    EXPECT_GT(nonBlackPixels(n, 36), 40);

    // The wide frame's band covers rows 8 to 26 (8 + 19 − 1). Rows 0 and 7 above it and rows 27
    // and 36 below it are pure black, and rows inside it are mostly picture.
    const QImage& w = list.Thumbnails[1];
    for (int y : {0, 7, 27, 36})
        EXPECT_EQ(nonBlackPixels(w, y), 0) << y;
    for (int y : {8, 18, 26})
        EXPECT_GT(nonBlackPixels(w, y), 40) << y;
}

TEST_F(MediaLoaderTest, VideoWhoseFramesCannotBeDecodedGetsABlackThumbnailAndAnEstimate)
{
    // +faststart puts the moov header ahead of the media data, so blanking from mdat onward leaves
    // a file whose streams can still be probed.
    const fs::path good =
        makeFile(dir().path(), "faststart.mp4",
                 {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-pix_fmt", "yuv420p",
                  "-c:v", "libx264", "-preset", "ultrafast", "-movflags", "+faststart"});
    // Keep the header, blank every coded picture.
    QFile in(q(good));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray data = in.readAll();
    // Finds the first "mdat" box type; everything after those 4 bytes, that is the coded samples,
    // is then set to zero.
    const qsizetype mdat = data.indexOf("mdat");
    // A box type follows a 4-byte size, so a real one can never be found at offset 0.
    ASSERT_GT(mdat, 0);
    std::fill(data.begin() + mdat + 4, data.end(), '\0');
    const fs::path broken = dir().path() / "blank-frames.mp4";
    QFile out(q(broken));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();

    const LoadResult r = loader.load({q(broken)}, view);

    ASSERT_EQ(r.added, 1);
    const MediaFile& item = list.MediaList[0];
    EXPECT_FALSE(item.isSourceAudioFormat);
    // The undecodable video still takes a thumbnail slot: a 50x37 image with no non-black pixel.
    // It also still gets a size estimate above zero.
    ASSERT_EQ(item.VideoThumbnailIndex, 0);
    const QImage& t = list.Thumbnails[0];
    EXPECT_EQ(t.size(), QSize(50, 37));
    for (int y = 0; y < 37; ++y)
        EXPECT_EQ(nonBlackPixels(t, y), 0) << y;
    EXPECT_GT(item.EstimatedSize, 0.0);
}

TEST_F(MediaLoaderTest, UnreadableFileIsSkippedWithItsReasonAndHistoryLines)
{
    const fs::path bad = dir().path() / "noise.mp3";
    {
        // 4096 bytes come from a generator seeded with 7, so the same noise is written on every
        // run.
        std::mt19937 gen(7);
        std::ofstream f(bad, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            f.put(char(gen() & 0xFF));
    }
    const fs::path wav = testmedia::sineWav(dir().path(), 1.0);
    // Lines already in the history are counted so that only this batch's lines are compared below.
    const int before = int(history.lines().size());

    const LoadResult r = loader.load({q(bad), q(wav)}, view);

    // The broken first file does not stop the batch: the WAV after it is still added and becomes
    // row 0.
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].file, q(bad));
    EXPECT_FALSE(r.failures[0].error.isEmpty());
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.MediaList[0].Source, q(wav));
    // The view's message names the file by its name alone, while the failure record keeps the full
    // path.
    EXPECT_EQ(view.messages,
              QStringList{"File noise.mp3 is not a valid media file or its format is not supported."});
    const QStringList added = history.lines().mid(before);
    // Each file writes a blank line before its entry, giving four lines: blank, the load error
    // with the failure's text, blank, and the file added.
    ASSERT_EQ(added.size(), 4);
    EXPECT_EQ(added[0], QString());
    EXPECT_EQ(added[1], entry("File load error: " + r.failures[0].error));
    EXPECT_EQ(added[2], QString());
    EXPECT_EQ(added[3], entry("File added: " + q(wav)));
}

TEST_F(MediaLoaderTest, CancelEndsTheBatchBetweenFilesAndKeepsWhatWasLoaded)
{
    const fs::path wav = testmedia::sineWav(dir().path(), 1.0);
    // The same path appears five times. Repeats are added again, so the two items kept are two
    // copies of one file.
    const QStringList five(5, q(wav));
    view.cancelBeforeFile = 3; // pressed while the second file was probed

    // Files one and two are kept, and each moved the gauge by 100 / 5 = 20. The third file is
    // never added.
    const LoadResult r = loader.load(five, view);

    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(view.gauges, (QList<int>{20, 40}));
}

// Files of a batch are read on several threads at once; the list must still come out in the order given,
// each readable file once, with its own tags and thumbnail, and a broken file anywhere only skipped.
TEST_F(MediaLoaderTest, ParallelLoadingKeepsTheOrderAndEveryFileOnce)
{
    // Builds 24 copies, with every fifth one from index 2 a video (2, 7, 12, 17, 22). It then puts
    // a WAV holding only a RIFF/WAVE header and text at position 7, which gives 25 names.
    const fs::path wav = testmedia::sineWav(dir().path(), 0.5);
    const fs::path clip = testmedia::testClip(dir().path(), "order.mp4", 1.0, 160, 120, false);
    const fs::path broken = dir().path() / "broken.wav";
    std::ofstream(broken, std::ios::binary) << "RIFF0000WAVEnot a sound at all";
    QStringList names;
    for (int i = 0; i < 24; ++i) {
        const bool video = i % 5 == 2;
        const fs::path copy = dir().path() / ("order" + std::to_string(i) + (video ? ".mp4" : ".wav"));
        fs::copy_file(video ? clip : wav, copy, fs::copy_options::overwrite_existing);
        names << q(copy);
    }
    names.insert(7, q(broken));
    // Each audio item's title must be its own file name, so tags swapped between threads would
    // show up.
    loader.setTagReader([](const QString& path) {
        TagSet t;
        t.Title = QFileInfo(path).fileName();
        return std::optional<TagSet>(t);
    });

    // The same batch runs with one, two and four workers. The list and view are reset so that each
    // round starts empty.
    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(workers);
        list.clear();
        view = RecordingView{};
        loader.setWorkerCount(workers);

        const LoadResult r = loader.load(names, view);

        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.added, 24);
        ASSERT_EQ(r.failures.size(), 1);
        EXPECT_EQ(r.failures[0].file, q(broken));
        ASSERT_EQ(list.count(), 24);
        // Removing the broken name gives the order the 24 items must keep.
        QStringList expected = names;
        expected.removeAt(7);
        std::vector<int> thumbnails;
        for (int i = 0; i < list.count(); ++i) {
            const MediaFile& item = list.MediaList[size_t(i)];
            EXPECT_EQ(item.Source, expected[i]);
            if (item.isSourceAudioFormat) {
                EXPECT_EQ(item.Tags.Title, QFileInfo(expected[i]).fileName());
                EXPECT_EQ(item.VideoThumbnailIndex, -1);
            } else {
                thumbnails.push_back(item.VideoThumbnailIndex);
            }
        }
        // Thumbnails in the order of their items, one each.
        ASSERT_EQ(thumbnails.size(), list.Thumbnails.size());
        for (size_t k = 0; k < thumbnails.size(); ++k)
            EXPECT_EQ(thumbnails[k], int(k));
        QList<int> rows;
        for (int i = 0; i < 24; ++i)
            rows << i;
        // Rows are appended from 0 to 23 in order, with no slot for the broken file.
        EXPECT_EQ(view.appended, rows);
        // There is one label for each of the 25 names, the broken one included. Since 100 / 25 =
        // 4, the last gauge is 25 × 4 = 100, and the single message is the broken file's.
        EXPECT_EQ(view.labels.size(), 25);
        EXPECT_EQ(view.gauges.last(), 100);
        EXPECT_EQ(view.messages.size(), 1);
    }
}

// Cancel while later files are already being read: the list holds exactly the files before it, each with
// the thumbnail it needs, and the next batch loads as if nothing had happened.
TEST_F(MediaLoaderTest, CancelWithWorkersAheadLeavesAConsistentList)
{
    // Sixteen names alternate between the WAV and the clip, so odd positions are videos. With four
    // workers, files past the cancel point may already be read when Cancel is seen.
    const fs::path clip = testmedia::testClip(dir().path(), "cancel.mp4", 1.0, 160, 120, false);
    const fs::path wav = testmedia::sineWav(dir().path(), 0.5);
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names << q(i % 2 ? clip : wav);
    loader.setWorkerCount(4);
    view.cancelBeforeFile = 6;

    const LoadResult r = loader.load(names, view);

    // Five files are kept, rows 0 to 4, and their videos at rows 1 and 3 take thumbnails 0 and 1.
    // No thumbnail of a file read ahead remains, since the list holds only two.
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.added, 5);
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(view.appended, (QList<int>{0, 1, 2, 3, 4}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.MediaList[size_t(i)].Source, names[i]);
    EXPECT_EQ(list.MediaList[1].VideoThumbnailIndex, 0);
    EXPECT_EQ(list.MediaList[3].VideoThumbnailIndex, 1);
    EXPECT_EQ(list.Thumbnails.size(), 2u);

    // The next batch of wav, clip and wav lands at rows 5 to 7. The clip at row 6 takes thumbnail
    // 2, numbered on from what the cancelled batch kept.
    view = RecordingView{};
    const LoadResult again = loader.load(names.mid(0, 3), view);
    EXPECT_EQ(again.added, 3);
    EXPECT_EQ(list.count(), 8);
    EXPECT_EQ(list.MediaList[6].VideoThumbnailIndex, 2);
    EXPECT_EQ(list.Thumbnails.size(), 3u);
}

// A file that takes long to read does not freeze the window: the loader hands the view its waiting
// calls until the file is read. The tag reader here only finishes once the view has been called.
TEST_F(MediaLoaderTest, TheViewIsCalledWhileASlowFileIsRead)
{
    // waits is atomic because the tag reader polls it while the loader calls waiting().
    struct WaitingView : RecordingView {
        std::atomic<int> waits{0};
        void waiting() override { ++waits; }
    } waitingView;
    loader.setTagReader([&](const QString&) {
        // Polls every millisecond, at most 10,000 times (about ten seconds), until two waiting
        // calls are seen. If they never come, the reader still returns and the check below fails.
        for (int i = 0; i < 10000 && waitingView.waits.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<TagSet>();
    });

    const LoadResult r = loader.load({q(testmedia::sineWav(dir().path(), 0.5))}, waitingView);

    EXPECT_EQ(r.added, 1);
    EXPECT_GE(waitingView.waits.load(), 2);
}

TEST_F(MediaLoaderTest, JoinedListGivesNewItemsTheJoinedTitle)
{
    // With JoinAllVideos on, a new item is titled with the joined text instead of its file's stem.
    list.JoinAllVideos = true;
    loader.load({q(testmedia::sineWav(dir().path(), 1.0))}, view);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.MediaList[0].DestinationTitle, "All Media Joined in One");
}

TEST_F(MediaLoaderTest, UnicodeNamesLoadAndKeepTheirTitle)
{
    const fs::path wav = testmedia::sineWav(dir().path(), 1.0);
    const QString name = q(dir().path()) + QStringLiteral("/Песня «été» 歌.wav");
    // QFile::copy does not overwrite, and the shared directory may already hold this name, so it
    // is removed first.
    QFile::remove(name);
    ASSERT_TRUE(QFile::copy(q(wav), name));

    const LoadResult r = loader.load({name}, view);

    EXPECT_TRUE(r.failures.isEmpty());
    ASSERT_EQ(list.count(), 1);
    // Source keeps the full Unicode path. SourceTitleExt drops only the directory, and
    // DestinationTitle also drops ".wav".
    EXPECT_EQ(list.MediaList[0].Source, name);
    EXPECT_EQ(list.MediaList[0].SourceTitleExt, QStringLiteral("Песня «été» 歌.wav"));
    EXPECT_EQ(list.MediaList[0].DestinationTitle, QStringLiteral("Песня «été» 歌"));
}

TEST_F(MediaLoaderTest, NamesThatAreNotUtf8LoadWithTheirTagsAndKeepTheirBytes)
{
    // A Latin-1 song in a folder whose name holds a byte no encoding gives a letter.
    const fs::path folder = dir().path() / "disk\xfe";
    // The folder name holds 0xFE and the file name holds Latin-1 bytes, none of which are valid
    // UTF-8.
    fs::create_directories(folder);
    const fs::path mp3 = makeFile(
        folder, "caf\xe9 \xff.mp3",
        {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", "-metadata", "title=Song Title"});

    // fromPath is used instead of q so that the name can be turned back into the same bytes;
    // toPath and toStd below check that round trip.
    const LoadResult r = loader.load({filenames::fromPath(mp3)}, view);

    EXPECT_TRUE(r.failures.isEmpty());
    ASSERT_EQ(list.count(), 1);
    const MediaFile& item = list.MediaList[0];
    EXPECT_EQ(filenames::toPath(item.Source), mp3);
    EXPECT_EQ(filenames::toStd(item.SourceTitleExt), "caf\xe9 \xff.mp3");
    EXPECT_EQ(filenames::toStd(item.DestinationTitle), "caf\xe9 \xff");
    EXPECT_EQ(item.Tags.Title, "Song Title") << "the tag reader opened the file by its bytes";
    // The progress label is display text, built as q would build it, so each of the three invalid
    // bytes shows as one U+FFFD.
    EXPECT_EQ(view.labels, QStringList{"Loading " + q(dir().path()) +
                                       QString::fromUtf8("/disk\uFFFD/caf\uFFFD \uFFFD.mp3")});
}

TEST(MediaLoaderNames, RecorderFileFirstThenDownloadsThenTheDialog)
{
    // The recorder's file wins and is consumed: namesToLoad takes it by reference and leaves it
    // empty. The later calls therefore fall to the downloads, and then to the dialog's names.
    QString recording = QStringLiteral("/rec.avi");
    EXPECT_EQ(MediaLoader::namesToLoad(recording, {}, {"/a", "/b"}), QStringList{"/rec.avi"});
    EXPECT_TRUE(recording.isEmpty());
    EXPECT_EQ(MediaLoader::namesToLoad(recording, {"/d1", "/d2"}, {"/a"}), (QStringList{"/d1", "/d2"}));
    EXPECT_EQ(MediaLoader::namesToLoad(recording, {}, {"/a"}), QStringList{"/a"});
    // Steps of 100 / 3 = 33 give 99 for the last of three files, while a single file reaches 100.
    // For the thousand-file batch the values are a plain percentage: 500 gives 50 and 1 gives 0.
    EXPECT_EQ(MediaLoader::gaugeValue(3, 3), 99);
    EXPECT_EQ(MediaLoader::gaugeValue(1, 1), 100);
    // A batch of more than a hundred files still moves the gauge.
    EXPECT_EQ(MediaLoader::gaugeValue(500, 1000), 50);
    EXPECT_EQ(MediaLoader::gaugeValue(1000, 1000), 100);
    EXPECT_EQ(MediaLoader::gaugeValue(1, 1000), 0);
}

// Answers every replace question with the fixed answer given at construction, and keeps each
// question text for the checks.
class ScriptedQuestion : public MediaKindQuestion {
public:
    explicit ScriptedQuestion(bool answer) : m_answer(answer) {}
    bool confirmReplace(const QString& text) override
    {
        asked << text;
        return m_answer;
    }
    QStringList asked;

private:
    bool m_answer;
};

TEST(MediaKind, TheDifferentMediaQuestionAndWhatEachPathDoesAfterIt)
{
    // The columns are: where the media comes from, whether the list is in DVD mode, and the answer
    // the question gets. Then come the required outcomes: whether it was asked, whether loading
    // proceeds, whether the list was emptied inside prepareMediaKind, and whether the join flag
    // was cleared.
    const struct {
        MediaOrigin origin;
        bool dvdMode;
        bool answer;
        bool asks, proceeds, emptiedAtOnce, joinCleared;
    } cases[] = {
        // Files over DVD titles.
        {MediaOrigin::AddFiles, true, true, true, true, false, true},
        {MediaOrigin::AddFiles, true, false, true, false, false, false},
        {MediaOrigin::Drop, true, true, true, true, true, true},
        {MediaOrigin::Recorder, true, true, true, true, true, true},
        {MediaOrigin::Download, true, true, true, true, false, false},
        {MediaOrigin::Download, true, false, true, false, false, false},
        // Files over files: no question, nothing changes.
        {MediaOrigin::AddFiles, false, true, false, true, false, false},
        {MediaOrigin::Drop, false, false, false, true, false, false},
        // A DVD over files, and over DVD titles (replaced without asking).
        {MediaOrigin::Dvd, false, true, true, true, false, true},
        {MediaOrigin::Dvd, false, false, true, false, false, false},
        {MediaOrigin::Dvd, true, false, false, true, false, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Each case starts from a fresh list with one item, one 50x37 thumbnail and joining on.
        MediaListState list;
        list.DVDMode = c.dvdMode;
        list.JoinAllVideos = true;
        list.append();
        list.Thumbnails.emplace_back(50, 37, QImage::Format_RGB888);
        ScriptedQuestion question(c.answer);

        const MediaKindDecision d = prepareMediaKind(list, c.origin, question);

        EXPECT_EQ(question.asked.size(), c.asks ? 1 : 0) << row;
        EXPECT_EQ(d.proceed, c.proceeds) << row;
        // Among these cases, only Drop and Recorder over DVD titles empty the list at once.
        // AddFiles and Download leave the item in place after a yes.
        EXPECT_EQ(list.count(), c.emptiedAtOnce ? 0 : 1) << row;
        EXPECT_EQ(list.Thumbnails.size(), c.emptiedAtOnce ? 0u : 1u) << row;
        EXPECT_EQ(d.joinCleared, c.joinCleared) << row;
        // The decision's joinCleared must match the list: JoinAllVideos is off exactly when the
        // decision reports clearing it.
        EXPECT_EQ(list.JoinAllVideos, !c.joinCleared) << row;
        if (c.asks) {
            EXPECT_EQ(question.asked[0], "You are going to open the different type of media.\n"
                                         "Therefore all records in the table will be cleared.")
                << row;
        }
        // For proceeding origins other than a DVD, enterFileMode runs next. Afterwards DVD mode is
        // off, and any DVD item left after a yes is gone, whether or not prepareMediaKind had
        // already removed it.
        if (d.proceed && c.origin != MediaOrigin::Dvd) {
            enterFileMode(list);
            EXPECT_FALSE(list.DVDMode) << row;
            // DVD titles never stay beside files; files stay beside files.
            EXPECT_EQ(list.count(), c.dvdMode ? 0 : 1) << row;
        }
        ++row;
    }
}

// An empty list is never asked about, even in DVD mode with a "no" answer ready. Loading proceeds
// and joining stays on.
TEST(MediaKind, EmptyListIsNeverAsked)
{
    MediaListState list;
    list.DVDMode = true;
    list.JoinAllVideos = true;
    ScriptedQuestion question(false);
    EXPECT_TRUE(prepareMediaKind(list, MediaOrigin::AddFiles, question).proceed);
    EXPECT_TRUE(question.asked.isEmpty());
    EXPECT_TRUE(list.JoinAllVideos);
}

} // namespace
