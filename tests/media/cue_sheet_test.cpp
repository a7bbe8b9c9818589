// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/cue_sheet.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"
#include "media/media_loader.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fstream>

using namespace wavelorn;
namespace fs = std::filesystem;

namespace {

// Converts a filesystem path to a QString through its narrow native string, for comparing with the
// paths the loader reports.
QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Writes the bytes in binary mode so sheets keep their exact line endings and byte encodings.
void writeBytes(const fs::path& path, const QByteArray& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
}

// Three tracks in one image, the second and third after a gap (INDEX 00).
const char* const kAlbum = "REM GENRE Jazz\n"
                           "REM DATE 1997-05-12\n"
                           "REM DISCNUMBER 1\n"
                           "REM TOTALDISCS 2\n"
                           "REM COMPOSER \"Old Composer\"\n"
                           "CATALOG 0123456789012\n"
                           "PERFORMER \"The Band\"\n"
                           "TITLE \"The Album\"\n"
                           "FILE \"album.flac\" WAVE\n"
                           "  TRACK 01 AUDIO\n"
                           "    TITLE \"First\"\n"
                           "    ISRC ABCDE1234567\n"
                           "    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n"
                           "    TITLE Second Song\n"
                           "    PERFORMER \"Guest\"\n"
                           "    SONGWRITER \"Writer\"\n"
                           "    FLAGS DCP\n"
                           "    INDEX 00 00:00:60\n"
                           "    INDEX 01 00:01:00\n"
                           "  TRACK 03 AUDIO\n"
                           "    TITLE \"Third\"\n"
                           "    PREGAP 00:02:00\n"
                           "    INDEX 00 00:01:50\n"
                           "    INDEX 01 00:02:00\n"
                           "    POSTGAP 00:01:00\n";

TEST(CueSheet, ReadsAlbumAndTrackFields)
{
    // kAlbum is plain ASCII, so Latin-1 decoding yields exactly its text.
    const Result<CueSheet> sheet = parseCueSheet(QString::fromLatin1(kAlbum));
    ASSERT_TRUE(sheet) << sheet.error().toStdString();
    EXPECT_EQ(sheet->Title, "The Album");
    EXPECT_EQ(sheet->Performer, "The Band");
    EXPECT_EQ(sheet->Genre, "Jazz");
    EXPECT_EQ(sheet->Date, "1997-05-12");
    EXPECT_EQ(sheet->DiscNumber, "1");
    EXPECT_EQ(sheet->TotalDiscs, "2");
    EXPECT_EQ(sheet->Composer, "Old Composer");
    EXPECT_EQ(sheet->Catalog, "0123456789012");
    EXPECT_EQ(sheet->Files, QStringList{"album.flac"});
    ASSERT_EQ(sheet->Tracks.size(), 3u);
    const CueTrack& second = sheet->Tracks[1];
    EXPECT_EQ(second.Number, 2);
    EXPECT_EQ(second.Title, "Second Song"); // without quotes, blanks kept
    EXPECT_EQ(second.Performer, "Guest");
    EXPECT_EQ(second.Songwriter, "Writer");
    EXPECT_EQ(second.Flags, "DCP");
    // Times are minutes:seconds:frames at 75 frames a second, so 00:00:60 is 60 frames, 00:01:00
    // is 75, and the third track's PREGAP 00:02:00 is 150 and POSTGAP 00:01:00 is 75.
    EXPECT_EQ(second.Index00, 60);
    EXPECT_EQ(second.Index01, 75);
    EXPECT_EQ(sheet->Tracks[0].Isrc, "ABCDE1234567");
    EXPECT_EQ(sheet->Tracks[2].Pregap, 150);
    EXPECT_EQ(sheet->Tracks[2].Postgap, 75);

    // The gap before a track ends the one before it; the last runs to the end of the image.
    const std::vector<CueSpan> spans = spansOf(*sheet, 0, 44100);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].Start, 0);
    EXPECT_EQ(spans[0].End, 44100);
    EXPECT_EQ(spans[1].Start, 44100);
    EXPECT_EQ(spans[1].End, 88200);
    EXPECT_EQ(spans[2].Start, 88200);
    EXPECT_EQ(spans[2].End, -1);
}

TEST(CueSheet, LineEndingsQuotesAndSeveralFiles)
{
    // The first file's name is unquoted, the second's is quoted with a blank, and the second track
    // uses lowercase keywords and an unpadded number.
    const QString lf = QStringLiteral("FILE one.wav WAVE\nTRACK 1 AUDIO\nINDEX 01 00:00:00\n"
                                      "FILE \"two files.wav\" WAVE\ntrack 2 audio\nindex 01 00:00:00\n");
    // The same sheet is tried with LF, CRLF and bare CR line endings, and each must parse alike.
    for (const QString& text : {lf, QString(lf).replace("\n", "\r\n"), QString(lf).replace("\n", "\r")}) {
        const Result<CueSheet> sheet = parseCueSheet(text);
        ASSERT_TRUE(sheet) << sheet.error().toStdString();
        EXPECT_EQ(sheet->Files, (QStringList{"one.wav", "two files.wav"}));
        ASSERT_EQ(sheet->Tracks.size(), 2u);
        EXPECT_EQ(sheet->Tracks[1].FileIndex, 1);
        // Only the first track lies in file 0, and as the last track there its span runs to the
        // end (-1).
        EXPECT_EQ(spansOf(*sheet, 0, 48000).size(), 1u);
        EXPECT_EQ(spansOf(*sheet, 0, 48000)[0].End, -1);
    }
    // A gap written at the end of the first file belongs to the first track; the track lies in the
    // file of its INDEX 01.
    const Result<CueSheet> gap = parseCueSheet(QStringLiteral(
        "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:03:00\n"
        "FILE b.wav WAVE\nINDEX 01 00:00:00\n"));
    ASSERT_TRUE(gap) << gap.error().toStdString();
    // Track 2's INDEX 00 is in a.wav but its INDEX 01 in b.wav, so it belongs to file 1 and track
    // 1 keeps all of a.wav.
    EXPECT_EQ(gap->Tracks[1].FileIndex, 1);
    EXPECT_EQ(spansOf(*gap, 0, 44100)[0].End, -1);
}

TEST(CueSheet, MalformedSheetsNameTheLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", "line 3: INDEX needs"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "line 3: INDEX needs"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 1:00\n", "line 3: INDEX needs"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "line 1: TRACK before any FILE"},
        {"FILE a.wav WAVE\nINDEX 01 00:00:00\n", "line 2: INDEX outside a track"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE \"open\n", "line 3: a quote is not closed"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "line 3: track 1 has no INDEX 01"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n\nTRACK 02 AUDIO\n",
         "line 5: track 2 has no INDEX 01"},
        {"FILE a.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n",
         "line 4: track 1 follows track 2"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:04:00\n",
         "line 5: track 2 starts before the end of track 1"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:01:00\n",
         "line 4: INDEX 01 of track 1 comes before its INDEX 00"},
        {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "line 2: track 1 is not an AUDIO track"},
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nPREGAP soon\nINDEX 01 00:00:00\n", "line 3: PREGAP needs"},
        {"REM just a comment\n", "the sheet holds no track"},
    };
    for (const auto& c : cases) {
        const Result<CueSheet> sheet = parseCueSheet(QString::fromLatin1(c.text));
        ASSERT_FALSE(sheet) << c.text;
        // Only the start of each message is pinned, so the wording after the prefix may change
        // freely.
        EXPECT_TRUE(sheet.error().startsWith(QLatin1String(c.error))) << sheet.error().toStdString();
    }
}

TEST(CueSheet, DecodesTheUsualEncodings)
{
    // The title mixes é, curly quotes and the euro sign, which fall outside Latin-1 and so tell
    // the encodings apart.
    const QString text = QStringLiteral("TITLE \"Caf\u00e9 \u201cNo\u201d \u20ac\"");
    // The FF FE byte order mark, followed by the string's UTF-16 code units copied as they lie in
    // memory.
    QByteArray utf16le("\xFF\xFE", 2);
    utf16le += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const struct {
        QByteArray bytes;
        QByteArray locale;
        QString expected;
    } cases[] = {
        {text.toUtf8(), "UTF-8", text},
        {"\xEF\xBB\xBF" + text.toUtf8(), "UTF-8", text},
        {utf16le, "UTF-8", text},
        // Windows-1252: the quotes and the euro sign live in 0x80 to 0x9F.
        {QByteArray("TITLE \"Caf\xE9 \x93No\x94 \x80\""), "UTF-8", text},
        {QByteArray("TITLE \"Caf\xE9\""), "ISO-8859-1", QStringLiteral("TITLE \"Caf\u00e9\"")},
    };
    // The cases cover plain UTF-8, UTF-8 with its BOM, UTF-16LE with its BOM, Windows-1252 bytes
    // that are not valid UTF-8 under a UTF-8 locale, and an ISO-8859-1 locale whose byte E9 must
    // become é.
    for (const auto& c : cases)
        EXPECT_EQ(decodeCueText(c.bytes, c.locale), c.expected) << c.bytes.toHex().toStdString();
}

TEST(CueSheet, FilesStayInTheSheetsFolder)
{
    testmedia::TempDir dir;
    const fs::path sheet = dir.path() / "album.cue";
    writeBytes(dir.path() / "album.flac", "x");
    fs::create_directories(dir.path() / "sub");
    writeBytes(dir.path() / "sub" / "cd2.wv", "x");
    // A name resolves against the sheet's own folder.
    EXPECT_EQ(*resolveCueFile(q(sheet), "album.flac"), q(dir.path() / "album.flac"));
    EXPECT_EQ(*resolveCueFile(q(sheet), "album.wav"), q(dir.path() / "album.flac")); // written for .wav
    // Backslashes in the sheet act as folder separators.
    EXPECT_EQ(*resolveCueFile(q(sheet), "sub\\cd2.wv"), q(dir.path() / "sub/cd2.wv"));
    // Names that climb out of the folder, absolute paths and drive-letter paths are all refused,
    // even where the file might exist.
    for (const char* refused : {"../album.flac", "sub/../../x.flac", "/etc/passwd", "C:\\Music\\album.wav"})
        EXPECT_FALSE(resolveCueFile(q(sheet), refused)) << refused;
    const Result<QString> missing = resolveCueFile(q(sheet), "other.wav");
    ASSERT_FALSE(missing);
    // A file that cannot be found at all is reported with the name the sheet gave.
    EXPECT_TRUE(missing.error().contains("other.wav"));
}

// A view that never cancels, records which rows were appended, and keeps each load error for the
// test to inspect.
class NoView : public LoadingView {
public:
    QStringList messages;
    QList<int> appended;
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void itemAppended(int index) override { appended << index; }
    void showLoadError(const QString& message) override { messages << message; }
};

class CueLoading : public ::testing::Test {
protected:
    // The catalogue gets one profile with one default format, and it is made current before any
    // load runs.
    CueLoading() : loader(list, catalogue, history)
    {
        catalogue.Profiles = {Profile{QStringLiteral("P"), {}, {}, {Format{}}}};
        catalogue.identifyFormats();
        catalogue.setCurrent(catalogue.idAt(0, 0));
        // Three seconds at 44100 Hz, written at test time.
        testmedia::makeWithFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "flac"},
            dir.path() / "album.flac");
    }

    testmedia::TempDir dir;
    ActionHistory history;
    Catalogue catalogue;
    MediaListState list;
    // The loader is constructed from list, catalogue and history, which are declared above it and
    // so are built before it.
    MediaLoader loader;
    NoView view;
};

TEST_F(CueLoading, TracksOfTheImageReplaceIt)
{
    writeBytes(dir.path() / "album.cue", QByteArray(kAlbum));
    // A folder walk names both the sheet and its image: the image comes once, as its tracks.
    const LoadResult r = loader.load({q(dir.path() / "album.cue"), q(dir.path() / "album.flac")}, view);
    EXPECT_TRUE(view.messages.isEmpty()) << view.messages.join('\n').toStdString();
    // The image is not added whole; only its three tracks are added.
    EXPECT_EQ(r.added, 3);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(view.appended, (QList<int>{0, 1, 2}));
    const MediaFile& second = list.MediaList[1];
    EXPECT_EQ(second.Source, q(dir.path() / "album.flac"));
    ASSERT_TRUE(second.Image);
    // Track 2 covers samples 44100 to 88200 of the 3 s image.
    EXPECT_EQ(second.Image->StartSample, 44100);
    EXPECT_EQ(second.Image->EndSample, 88200);
    // The length is in microseconds: 44100 samples at 44100 Hz make 1000000.
    EXPECT_EQ(second.Trim.SourceLength, 1000000);
    EXPECT_EQ(second.Tags.Title, "Second Song");
    EXPECT_EQ(second.Tags.Artist, "Guest");
    EXPECT_EQ(second.Tags.Album, "The Album");
    EXPECT_EQ(second.Tags.Genre, "Jazz");
    // The year is the first four characters of the sheet's date, 1997-05-12.
    EXPECT_EQ(second.Tags.Year, "1997");
    EXPECT_EQ(second.Tags.Track, "2");
    EXPECT_EQ(second.NameTags.AlbumArtist, "The Band");
    EXPECT_EQ(second.NameTags.Disc, "1");
    EXPECT_EQ(second.DestinationTitle, "02 - Second Song");
    // Track 1 has no PERFORMER of its own, so the album's performer becomes its artist.
    EXPECT_EQ(list.MediaList[0].Tags.Artist, "The Band");
    EXPECT_EQ(list.MediaList[2].Image->EndSample, -1);
    // The last track runs from 2 s to the end of the 3 s image, so it is 1000000 microseconds
    // long.
    EXPECT_EQ(list.MediaList[2].Trim.SourceLength, 1000000);
    const QList<std::pair<QString, QString>> tags = imageTrackProperties(second);
    // Track and disc numbers are written over their totals (2/3 and 1/2), the track's songwriter
    // is the composer, and CUESHEET appears with an empty value.
    EXPECT_TRUE(tags.contains(std::make_pair(QStringLiteral("TRACKNUMBER"), QStringLiteral("2/3"))));
    EXPECT_TRUE(tags.contains(std::make_pair(QStringLiteral("DISCNUMBER"), QStringLiteral("1/2"))));
    EXPECT_TRUE(tags.contains(std::make_pair(QStringLiteral("COMPOSER"), QStringLiteral("Writer"))));
    EXPECT_TRUE(tags.contains(std::make_pair(QStringLiteral("CUESHEET"), QString())));
}

TEST_F(CueLoading, RefusedSheetsAndSplittingOff)
{
    // The sheets fail in three ways: frame 99 is out of range, the name leaves the folder, and the
    // named file does not exist.
    writeBytes(dir.path() / "bad.cue", "FILE album.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:99\n");
    writeBytes(dir.path() / "away.cue", "FILE \"../album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    writeBytes(dir.path() / "gone.cue", "FILE \"gone.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    LoadResult r = loader.load(
        {q(dir.path() / "bad.cue"), q(dir.path() / "away.cue"), q(dir.path() / "gone.cue")}, view);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(list.count(), 0);
    // There is one failure per sheet, in the order given, and each is also shown in the view.
    ASSERT_EQ(r.failures.size(), 3);
    EXPECT_TRUE(r.failures[0].error.startsWith("line 3:")) << r.failures[0].error.toStdString();
    EXPECT_TRUE(r.failures[1].error.contains("leaves the sheet's folder"));
    EXPECT_TRUE(r.failures[2].error.contains("gone.wav"));
    EXPECT_EQ(view.messages.size(), 3);

    // Off, the image loads whole even beside a sheet.
    writeBytes(dir.path() / "album.cue", QByteArray(kAlbum));
    // With splitting off, album.flac loads as a single item with no Image even though album.cue
    // sits beside it.
    loader.setSplitImages(false);
    r = loader.load({q(dir.path() / "album.flac")}, view);
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(list.count(), 1);
    EXPECT_FALSE(list.MediaList[0].Image);
}

// A folder as the walk names it: ordinary files around an album image and its sheet, read on several
// threads. The tracks come where the sheet stands, in its order, the image is not added again, and a
// video that a sheet names stays whole with its thumbnail among the others'.
TEST_F(CueLoading, FolderWithAnImageAndOrdinaryFilesLoadsInOrderInParallel)
{
    writeBytes(dir.path() / "album.cue", QByteArray(kAlbum));
    const fs::path wav = testmedia::sineWav(dir.path(), 0.5);
    testmedia::testClip(dir.path(), "concert.mp4", 1.0, 160, 120, false);
    // concert.cue names the video with a single track starting at 0.
    writeBytes(dir.path() / "concert.cue", "FILE \"concert.mp4\" MP4\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    const fs::path clip = testmedia::testClip(dir.path(), "clip.mp4", 1.0, 160, 120, false);
    QStringList names;
    QStringList before, after;
    // a0 to a5 come before the sheets and z0 to z5 after them, with z2 a video clip instead of a
    // WAV.
    for (int i = 0; i < 6; ++i) {
        const fs::path a = dir.path() / ("a" + std::to_string(i) + ".wav");
        const fs::path z = dir.path() / ("z" + std::to_string(i) + (i == 2 ? ".mp4" : ".wav"));
        fs::copy_file(wav, a);
        fs::copy_file(i == 2 ? clip : wav, z);
        before << q(a);
        after << q(z);
    }
    names << before << q(dir.path() / "album.cue") << q(dir.path() / "album.flac")
          << q(dir.path() / "concert.cue") << q(dir.path() / "concert.mp4") << after;
    // Each file is given a path under Music/, which every item must keep.
    QStringList relativePaths;
    for (const QString& name : names)
        relativePaths << QStringLiteral("Music/") + QFileInfo(name).fileName();

    // The same load runs with one worker and with three, and both runs must give the same list.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        list.clear();
        // The list and the view are reset so that the second run starts empty.
        view = NoView{};
        loader.setWorkerCount(workers);

        const LoadResult r = loader.load(names, view, relativePaths);

        EXPECT_TRUE(r.failures.isEmpty());
        const QString album = q(dir.path() / "album.flac");
        // The expected list has 16 rows: six before, the album's three tracks, concert.mp4 once
        // and whole, and six after.
        const QStringList expected = QStringList(before)
                                     << album << album << album << q(dir.path() / "concert.mp4") << after;
        ASSERT_EQ(list.count(), expected.size());
        EXPECT_EQ(r.added, expected.size());
        QList<int> rows;
        for (int i = 0; i < list.count(); ++i) {
            const MediaFile& item = list.MediaList[size_t(i)];
            EXPECT_EQ(item.Source, expected[i]) << i;
            EXPECT_EQ(item.RelativePath, QStringLiteral("Music/") + QFileInfo(expected[i]).fileName()) << i;
            EXPECT_EQ(item.Image.has_value(), expected[i] == album) << i;
            if (item.Image) {
                // The album tracks sit in rows 6 to 8, so their numbers are 1 to 3.
                EXPECT_EQ(item.Image->Number, i - 5);
            }
            rows << i;
        }
        // Rows are appended in list order even when several workers read the files.
        EXPECT_EQ(view.appended, rows);
        // The sheet's video first, then the folder's own, each with its own picture.
        EXPECT_EQ(list.MediaList[9].VideoThumbnailIndex, 0);
        // Row 9 holds concert.mp4 and row 12 holds z2.mp4.
        EXPECT_EQ(list.MediaList[12].VideoThumbnailIndex, 1);
        EXPECT_EQ(list.Thumbnails.size(), 2u);
    }
}

TEST_F(CueLoading, SheetInsideTheImage)
{
    const fs::path tagged = dir.path() / "tagged.flac";
    // tagged.flac is a copy of the image carrying a two-track sheet in its CUESHEET tag, with
    // track 2 starting at 00:02:00, which is 2 s and 88200 samples.
    testmedia::makeWithFfmpeg({"-i", (dir.path() / "album.flac").string(), "-c", "copy", "-metadata",
                               "CUESHEET=FILE \"tagged.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 "
                               "00:00:00\nTRACK 02 AUDIO\nTITLE \"B\"\nINDEX 01 00:02:00\n"},
                              tagged);
    const LoadResult r = loader.load({q(tagged)}, view);
    EXPECT_EQ(r.added, 2);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.MediaList[1].Tags.Title, "B");
    EXPECT_EQ(list.MediaList[1].Image->StartSample, 88200);
    // The sheet recorded for the tracks is the image file itself.
    EXPECT_EQ(list.MediaList[1].Image->Sheet, q(tagged));
}

} // namespace
