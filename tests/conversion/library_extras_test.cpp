// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/library_extras.h"

#include "common/media_fixtures.h"
#include "profiles/format.h"
#include "support/file_names.h"
#include "tags/tags.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace wavelorn {
namespace {

namespace fs = std::filesystem;

// Converts a filesystem path to the QString form that the library's functions take.
QString q(const fs::path& path)
{
    return filenames::fromPath(path);
}

// Creates the parent folders first; binary mode keeps the text byte for byte.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads back as an empty string.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sets a file's modification time to `seconds` since 1970.
void setTime(const fs::path& path, time_t seconds)
{
    // The first entry sets the access time and the second the modification time; both get the same
    // value.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The zeroed stat struct makes a failed stat report 0.
time_t modified(const fs::path& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// The hidden temporary files a write could leave behind.
int leftovers(const fs::path& folder)
{
    // The rfind call with position 0 is a prefix test: only names starting with ".wl-" are
    // counted.
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().rfind(".wl-", 0) == 0 ? 1 : 0;
    return count;
}

// Encodes a solid red image of the given size as PNG in memory, so tests can check the size after
// scaling.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// IsAudioFormat is a string flag; "1" marks an audio format and the other fields stay at their
// defaults.
Format audioFormat(const QString& encoder, const QString& bitRate)
{
    Format f;
    f.IsAudioFormat = QStringLiteral("1");
    f.AudioCodecName = encoder;
    f.AudioBitRate = bitRate;
    return f;
}

TEST(LibraryExtras, PatternsMatchFileNamesInAnyCase)
{
    // Spaces around entries are trimmed and the empty entry between the two commas is dropped.
    const QStringList patterns = parseExtrasPatterns(QStringLiteral(" cover.* ,*.pdf,, *.cue "));
    EXPECT_EQ(patterns,
              (QStringList{QStringLiteral("cover.*"), QStringLiteral("*.pdf"), QStringLiteral("*.cue")}));
    // The defaults survive a round trip through their text form unchanged.
    EXPECT_EQ(parseExtrasPatterns(extrasPatternText(defaultExtrasPatterns())), defaultExtrasPatterns());
    const struct {
        const char* name;
        bool matches;
    } cases[] = {{"cover.jpg", true},  {"Cover.JPG", true},    {"booklet.PDF", true},
                 {"album.cue", true},  {"covers.jpg", false},  {"01 - song.flac", false},
                 {"a.pdf.bak", false}, {"discover.jpg", false}};
    // Matching ignores case but covers the whole name, so covers.jpg, discover.jpg and a.pdf.bak
    // are all rejected.
    for (const auto& c : cases)
        EXPECT_EQ(matchesExtrasPattern(QString::fromUtf8(c.name), patterns), c.matches) << c.name;
}

TEST(LibraryExtras, LossySourcesThatConvertingWouldMakeWorse)
{
    // The mp3 target's bit rate of 190000 is the figure the source bit rates below are compared
    // against.
    const Format mp3v2 = audioFormat(QStringLiteral("libmp3lame"), QStringLiteral("190000"));
    const Format opus = audioFormat(QStringLiteral("libopus"), QStringLiteral("128000"));
    const Format flac = audioFormat(QStringLiteral("flac"), {});
    Format video = audioFormat(QStringLiteral("aac"), QStringLiteral("128000"));
    video.IsAudioFormat = QStringLiteral("0");
    auto sound = [](bool lossy, const char* codec, int64_t rate) {
        SourceSound s;
        s.Lossy = lossy;
        s.Codec = QString::fromLatin1(codec);
        s.BitRate = rate;
        return s;
    };
    const struct {
        SourceSound source;
        const Format* target;
        bool losesMore;
        const char* why;
    } cases[] = {
        {sound(true, "mp3", 320000), &mp3v2, true, "same codec, even at a higher bit rate"},
        {sound(true, "aac", 128000), &mp3v2, true, "a lower bit rate than the target's"},
        {sound(true, "aac", 256000), &mp3v2, false, "another codec at a higher bit rate"},
        {sound(true, "aac", 0), &mp3v2, false, "an unknown bit rate of another codec"},
        {sound(true, "opus", 96000), &opus, true, "same codec through its encoder's name"},
        {sound(true, "mp3", 128000), &flac, false, "a lossless target loses nothing"},
        {sound(false, "flac", 900000), &mp3v2, false, "a lossless source"},
        {sound(true, "aac", 96000), &video, false, "a video format"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(losesMore(c.source, *c.target), c.losesMore) << c.why;
}

TEST(LibraryExtras, LossyCopyTakesTheOutputNameWithTheSourceExtension)
{
    // Only the last suffix is replaced and the source's extension keeps its case, so dots in "a.b"
    // or "v1.0 mix" do not affect the result.
    EXPECT_EQ(lossyCopyPath(QStringLiteral("/out/A/01 - Song.mp3"), QStringLiteral("/lib/a.b/x.M4A")),
              QStringLiteral("/out/A/01 - Song.M4A"));
    EXPECT_EQ(lossyCopyPath(QStringLiteral("/out/v1.0 mix.mp3"), QStringLiteral("/lib/track.ogg")),
              QStringLiteral("/out/v1.0 mix.ogg"));
}

// A library of two folders, as the outputs of a run with and without the tree kept place them.
class CompanionPlan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each file's content is its own relative name, so a copy can be traced back to its source
        // by reading it.
        for (const char* name : {"A/1.flac", "A/2.flac", "A/cover.jpg", "A/booklet.pdf", "A/.hidden.txt",
                                 "A/notes.doc", "A/sub/inner.txt", "B/1.flac", "B/cover.jpg", "B/rip.log"})
            writeText(lib / name, name);
        // The songs are listed as sources so that planning can keep them out of the extras.
        sources = {q(lib / "A/1.flac"), q(lib / "A/2.flac"), q(lib / "B/1.flac")};
    }
    // Only the output path changes between scenarios; each song keeps its index and source path.
    QList<PlacedSong> placed(const QString& a1, const QString& a2, const QString& b1) const
    {
        return {{0, q(lib / "A/1.flac"), a1, 0, {}, {}},
                {1, q(lib / "A/2.flac"), a2, 0, {}, {}},
                {2, q(lib / "B/1.flac"), b1, 0, {}, {}}};
    }
    // Keeps the order of the plan, so the comparisons check order as well as content.
    static QStringList destinations(const QList<ExtraFile>& files)
    {
        QStringList names;
        for (const ExtraFile& f : files)
            names << f.destination;
        return names;
    }

    testmedia::TempDir dir;
    fs::path lib = dir / "lib";
    QString out = q(dir / "out");
    QSet<QString> sources;
};

TEST_F(CompanionPlan, GoWhereTheFolderSongsWent)
{
    const QStringList patterns = defaultExtrasPatterns();
    // The tree kept: each folder's files beside its songs; hidden files and subfolders stay behind.
    EXPECT_EQ(destinations(planCompanions(placed(out + "/A/1.mp3", out + "/A/2.mp3", out + "/B/1.mp3"),
                                          patterns, sources)),
              (QStringList{out + "/A/booklet.pdf", out + "/A/cover.jpg", out + "/B/cover.jpg",
                           out + "/B/rip.log"}));
    // Everything into the output folder: a name two folders share comes from the first.
    EXPECT_EQ(destinations(planCompanions(placed(out + "/1.mp3", out + "/2.mp3", out + "/1 (2).mp3"),
                                          patterns, sources)),
              (QStringList{out + "/booklet.pdf", out + "/cover.jpg", out + "/rip.log"}));
    // A name pattern that spread a folder's songs: the first song's folder.
    EXPECT_EQ(destinations(planCompanions(placed(out + "/X/1.mp3", out + "/Y/2.mp3", out + "/Z/1.mp3"),
                                          {QStringLiteral("*.pdf")}, sources)),
              (QStringList{out + "/X/booklet.pdf"}));
    // A pattern that matches everything never copies the songs themselves.
    for (const ExtraFile& f : planCompanions(placed(out + "/A/1.mp3", out + "/A/2.mp3", out + "/B/1.mp3"),
                                             {QStringLiteral("*")}, sources))
        EXPECT_FALSE(f.source.endsWith(QLatin1String(".flac"))) << f.source.toStdString();
}

TEST_F(CompanionPlan, CopiesFollowSkipExistingAndNoClobber)
{
    const fs::path source = lib / "A/cover.jpg";
    const fs::path copy = dir / "out/A/cover.jpg";
    setTime(source, 1500000000);
    fs::create_directories(dir / "out"); // a run's output folder is there; its subfolders are made
    // The copy's destination lies in a subfolder that does not exist yet, so the write must create
    // it.
    const ExtraFile file{ExtraKind::Companion, q(source), q(copy), -1, {}};
    const ExtrasRules plain{out, false, false, 0};
    const ExtrasRules skip{out, true, false, 0};
    const ExtrasRules keep{out, false, true, 0};

    // With neither skip nor no-clobber set, the copy is written.
    ASSERT_EQ(performExtra(file, plain).outcome, ExtraOutcome::Written);
    EXPECT_EQ(readText(copy), "A/cover.jpg");
    EXPECT_EQ(modified(copy), 1500000000) << "a copy keeps its source's time";

    writeText(copy, "changed by hand");
    setTime(copy, 1500000000);
    // Under the skip rules a copy as new as its source is kept, even though its content differs.
    EXPECT_EQ(performExtra(file, skip).outcome, ExtraOutcome::Kept) << "as new as its source";
    setTime(copy, 1400000000);
    EXPECT_EQ(performExtra(file, keep).outcome, ExtraOutcome::Kept) << "no-clobber keeps even an old file";
    EXPECT_EQ(readText(copy), "changed by hand");
    // Once the copy is older than its source, the skip rules overwrite it, replacing the hand
    // edit.
    EXPECT_EQ(performExtra(file, skip).outcome, ExtraOutcome::Written) << "older than its source";
    EXPECT_EQ(readText(copy), "A/cover.jpg");
    // No hidden temporary files are left after the writes.
    EXPECT_EQ(leftovers(dir / "out"), 0);
}

TEST_F(CompanionPlan, NothingIsWrittenOutsideTheOutputFolder)
{
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/link");
    const ExtrasRules rules{out, false, false, 0};
    // The three destinations escape in different ways: through "..", through a symlink inside the
    // output that points elsewhere, and as a path entirely outside the output.
    for (const QString& destination :
         {out + "/../escaped.jpg", out + "/link/cover.jpg", q(dir / "outside.jpg")}) {
        const ExtraResult result =
            performExtra({ExtraKind::Companion, q(lib / "A/cover.jpg"), destination, -1, {}}, rules);
        EXPECT_EQ(result.outcome, ExtraOutcome::Failed) << destination.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
    EXPECT_FALSE(fs::exists(dir / "escaped.jpg"));
    EXPECT_FALSE(fs::exists(dir / "outside.jpg"));
    // An empty target folder shows that nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(LibraryExtras, PlaylistsListTheSongsRelativeToThemselves)
{
    testmedia::TempDir dir;
    const QString out = q(dir.path());
    // The 61400000 and 2000000 of the first and third songs appear as 61 and 2 in the EXTINF
    // lines.
    const QList<PlacedSong> songs = {
        {0, QStringLiteral("/lib/a.flac"), out + "/Album/01 - One.mp3", 61400000, QStringLiteral("Ana"),
         QStringLiteral("One")},
        {1, QStringLiteral("/lib/b.flac"), out + "/Album/#2.mp3", 0, {}, QStringLiteral("Two\nlines")},
        {2, QStringLiteral("/lib/c.flac"), out + "/Other/c.mp3", 2000000, QStringLiteral("Bo"), {}},
    };
    // Songs are grouped by output folder into two lists, each named after its folder.
    const QList<ExtraFile> perFolder = planPlaylists(songs, PlaylistMode::PerFolder, out);
    ASSERT_EQ(perFolder.size(), 2);
    EXPECT_EQ(perFolder[0].destination, out + "/Album/Album.m3u8");
    // A duration of 0 becomes -1, a newline in a title becomes a space, a missing title falls back
    // to the file's base name "c", and a name starting with # is written as ./#2.mp3 so it is not
    // read as an M3U directive.
    EXPECT_EQ(perFolder[0].content.toStdString(), "#EXTM3U\n#EXTINF:61,Ana - One\n01 - One.mp3\n"
                                                  "#EXTINF:-1,Two lines\n./#2.mp3\n");
    EXPECT_EQ(perFolder[1].content.toStdString(), "#EXTM3U\n#EXTINF:2,Bo - c\nc.mp3\n");

    const QList<ExtraFile> run = planPlaylists(songs, PlaylistMode::Run, out);
    ASSERT_EQ(run.size(), 1);
    // The single run list sits at the output root and names songs relative to it, folders
    // included.
    EXPECT_EQ(run[0].destination, out + "/playlist.m3u8");
    EXPECT_TRUE(run[0].content.contains("\nAlbum/01 - One.mp3\n") &&
                run[0].content.contains("\nOther/c.mp3\n"));
    EXPECT_TRUE(planPlaylists(songs, PlaylistMode::Off, out).isEmpty());

    // Written once; the same list again is kept, a changed one replaces it.
    const ExtrasRules rules{out, false, false, 0};
    EXPECT_EQ(performExtra(run[0], rules).outcome, ExtraOutcome::Written);
    // The same content a second time is kept rather than rewritten.
    EXPECT_EQ(performExtra(run[0], rules).outcome, ExtraOutcome::Kept);
    ExtraFile changed = run[0];
    changed.content += "more.mp3\n";
    // With the third rule field set, even changed content is kept; with plain rules it replaces
    // the file.
    EXPECT_EQ(performExtra(changed, {out, false, true, 0}).outcome, ExtraOutcome::Kept);
    EXPECT_EQ(performExtra(changed, rules).outcome, ExtraOutcome::Written);
    EXPECT_EQ(QByteArray::fromStdString(readText(dir / "playlist.m3u8")), changed.content);
}

TEST(LibraryExtras, CoverComesFromTheFirstSongWithAPictureScaledDown)
{
    testmedia::TempDir dir;
    const fs::path plain = testmedia::sineWav(dir.path());
    const fs::path pictured = dir / "pictured.flac";
    // Both FLAC files are converted from the same WAV; only pictured.flac is then given an
    // embedded 800x400 PNG.
    testmedia::makeWithFfmpeg({"-i", plain.string(), pictured.string()}, pictured);
    Picture picture;
    picture.mimeType = QStringLiteral("image/png");
    picture.data = pngOf(800, 400);
    ASSERT_TRUE(writeCoverArt(q(pictured), picture).saved());
    const fs::path bare = dir / "bare.flac";
    testmedia::makeWithFfmpeg({"-i", plain.string(), bare.string()}, bare);

    const QString out = q(dir / "out");
    fs::create_directories(dir / "out/A");
    fs::create_directories(dir / "out/B");
    fs::create_directories(dir / "out/C");
    // B already has a cover, Folder.JPG, whose name differs in case, so no cover is planned for B.
    writeText(dir / "out/B/Folder.JPG", "there already");
    const QList<PlacedSong> songs = {{0, q(bare), out + "/A/1.mp3", 0, {}, {}},
                                     {1, q(pictured), out + "/A/2.mp3", 0, {}, {}},
                                     {2, q(pictured), out + "/B/1.mp3", 0, {}, {}},
                                     {3, q(pictured), out + "/C/1.mp3", 0, {}, {}}};
    // C gets its cover from a companion file the run copies.
    const QList<ExtraFile> companions = {{ExtraKind::Companion, q(plain), out + "/C/cover.png", -1, {}}};
    // A's first song has no picture, so A's cover comes from its second song; B and C are already
    // covered, leaving one planned cover.
    const QList<ExtraFile> covers = planCovers(songs, companions);
    ASSERT_EQ(covers.size(), 1);
    EXPECT_EQ(covers[0].source, q(pictured));
    EXPECT_EQ(covers[0].destination, out + "/A/cover.jpg");

    ASSERT_EQ(performExtra(covers[0], {out, false, false, 100}).outcome, ExtraOutcome::Written);
    QImage written;
    ASSERT_TRUE(written.load(q(dir / "out/A/cover.jpg"), "JPEG"));
    // A size limit of 100 turns the 800x400 picture into 100x50, keeping its shape.
    EXPECT_EQ(written.size(), QSize(100, 50));
    // A second run finds the cover already written and keeps it.
    EXPECT_EQ(performExtra(covers[0], {out, false, false, 100}).outcome, ExtraOutcome::Kept);

    // Embedded pictures: scaled down as JPEG, never up.
    const Picture scaled = scaledPicture(picture, 200);
    EXPECT_EQ(scaled.mimeType, QStringLiteral("image/jpeg"));
    // A limit of 200 gives a 200x100 JPEG, while a limit of 1000 (above the width of 800) and a
    // limit of 0 both leave the picture untouched.
    EXPECT_EQ(QImage::fromData(scaled.data).size(), QSize(200, 100));
    EXPECT_EQ(scaledPicture(picture, 1000), picture);
    EXPECT_EQ(scaledPicture(picture, 0), picture);
}

} // namespace
} // namespace wavelorn
