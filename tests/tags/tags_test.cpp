// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/tags.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace wavelorn;

namespace {

// Same path-to-QString conversion used for every call into the tag code.
QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// An unreadable or missing path reads as an empty array, so a missing file or a directory compares
// equal before and after a write.
QByteArray bytesOf(const fs::path& p)
{
    QFile f(q(p));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file; an empty array leaves a zero-length file.
void writeBytes(const fs::path& p, const QByteArray& data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.constData(), data.size());
}

// What another reader (ffprobe) sees: every format and stream tag and the attached pictures.
std::string probe(const fs::path& p)
{
    // default=nw=1 prints bare key=value lines without section wrappers, so callers search for
    // "=value" or "attached_pic=1" in the text.
    return testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries",
                                  "format_tags:stream_tags:stream=codec_type:stream_disposition=attached_pic",
                                  "-of", "default=nw=1", p.string()});
}

TagSet nonLatinTags()
{
    // Title, artist, album and genre span Spanish, Cyrillic, Japanese and Greek text plus an en
    // dash, so any narrowing to Latin-1 on the way would show. Year and track are plain integers
    // that tagNumber accepts.
    TagSet t;
    t.Title = QStringLiteral("Canción ñandú");
    t.Artist = QStringLiteral("Чайковский");
    t.Album = QStringLiteral("東京");
    t.Genre = QStringLiteral("Klassik – Ωμέγα");
    t.Year = QStringLiteral("2013");
    t.Track = QStringLiteral("7");
    return t;
}

// Encoders per output extension; "opus.ogg" is Opus in a file named .ogg.
struct Kind {
    // Doubles as the extension of the made file and the key make() looks it up by.
    const char* name;
    // Encoder arguments; m4r also forces the ipod muxer.
    std::vector<std::string> codec;
};

// The formats the six-field round trip covers. make() also builds formats absent here, such as wma
// or oga, from the extra arguments alone.
const std::vector<Kind> kKinds = {
    {"mp3", {"-c:a", "libmp3lame"}}, {"m4a", {"-c:a", "aac"}},        {"flac", {"-c:a", "flac"}},
    {"ogg", {"-c:a", "libvorbis"}},  {"opus", {"-c:a", "libopus"}},   {"opus.ogg", {"-c:a", "libopus"}},
    {"wav", {"-c:a", "pcm_s16le"}},  {"aiff", {"-c:a", "pcm_s16be"}}, {"m4r", {"-c:a", "aac", "-f", "ipod"}},
    {"mp2", {"-c:a", "mp2"}},
};

class TagsTest : public ::testing::Test {
protected:
    // A second of sine in `ext`, under a non-Latin file name; extra ffmpeg arguments go before the output.
    fs::path make(const std::string& ext, std::vector<std::string> extra = {},
                  const std::string& stem = "Песня 東京")
    {
        // The last entry with a matching name wins. An unlisted extension adds no codec and leaves
        // the choice to ffmpeg and the extra arguments.
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds)
            if (ext == k.name)
                kind = &k;
        std::vector<std::string> args{"-i", testmedia::sineWav(m_dir.path()).string()};
        if (kind)
            args.insert(args.end(), kind->codec.begin(), kind->codec.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const fs::path out = m_dir / (stem + "." + ext);
        // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions
        // returning void. A failed encode then shows up in the later tag calls.
        EXPECT_TRUE(testmedia::makeWithFfmpeg(args, out)) << out;
        return out;
    }

    fs::path coverPng()
    {
        // Each call re-encodes to the same path.
        const fs::path out = m_dir / "cover.png";
        EXPECT_TRUE(
            testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1"}, out));
        return out;
    }

    // An MP3 carrying cover.png as its front cover, the way ripping tools write one.
    fs::path mp3WithCover()
    {
        const fs::path out = m_dir / "with cover.mp3";
        // Stream 0 supplies the audio and stream 1 the PNG, copied unchanged into an ID3v2.3
        // picture. The stream title and comment go with the picture, and readCoverArt later
        // reports type 3, the ID3 front-cover type.
        EXPECT_TRUE(testmedia::makeWithFfmpeg(
            {"-i", testmedia::sineWav(m_dir.path()).string(), "-i", coverPng().string(), "-map", "0", "-map",
             "1", "-c:a", "libmp3lame", "-c:v", "copy", "-id3v2_version", "3", "-metadata:s:v",
             "title=Album cover", "-metadata:s:v", "comment=Cover (front)"},
            out));
        return out;
    }

    // Temporary directory holding every file that a single test makes.
    testmedia::TempDir m_dir;
};

TEST_F(TagsTest, SixFieldsRoundTripInEveryWritableFormat)
{
    const TagSet want = nonLatinTags();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // Each kind gets a fresh file with a non-Latin name, so path handling is exercised
        // alongside the tag values.
        const fs::path file = make(kind.name);
        const TagWriteResult written = writeTags(q(file), want);
        ASSERT_EQ(written.status, TagWriteStatus::Saved);
        // A saved write carries no error text.
        EXPECT_TRUE(written.error.isEmpty());

        const std::optional<TagSet> got = readTags(q(file));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Title, want.Title);
        EXPECT_EQ(got->Artist, want.Artist);
        EXPECT_EQ(got->Album, want.Album);
        EXPECT_EQ(got->Genre, want.Genre);
        EXPECT_EQ(got->Year, want.Year);
        EXPECT_EQ(got->Track, want.Track);
        // No picture was given in the TagSet and the made file has none.
        EXPECT_FALSE(got->cover);

        // Another reader agrees (the AIFF ID3 chunk is not read by ffprobe).
        if (std::string(kind.name) != "aiff") {
            const std::string seen = probe(file);
            // The leading "=" anchors each value right after its key in ffprobe's key=value lines.
            EXPECT_NE(seen.find("=Canción ñandú"), std::string::npos) << seen;
            EXPECT_NE(seen.find("=Чайковский"), std::string::npos) << seen;
            EXPECT_NE(seen.find("=東京"), std::string::npos) << seen;
        }
    }
}

TEST_F(TagsTest, Mp3IsWrittenAsId3v23AndKeepsAnExistingId3v1InStep)
{
    const fs::path plain = make("mp3", {}, "plain");
    ASSERT_TRUE(writeTags(q(plain), nonLatinTags()).saved());
    // "ID3" followed by major version byte 3 marks an ID3v2.3 header.
    const QByteArray head = bytesOf(plain).left(4);
    EXPECT_EQ(head, QByteArray("ID3\x03", 4));
    // An ID3v1 tag is the last 128 bytes, starting with "TAG"; a fresh file must not gain one.
    EXPECT_NE(bytesOf(plain).right(128).left(3), QByteArray("TAG")) << "no ID3v1 is added";

    // ffmpeg is asked to append an ID3v1 tag holding the old title.
    const fs::path withV1 = make("mp3", {"-write_id3v1", "1", "-metadata", "title=Old title"}, "v1");
    ASSERT_EQ(bytesOf(withV1).right(128).left(3), QByteArray("TAG"));
    TagSet t;
    t.Title = QStringLiteral("New title");
    ASSERT_TRUE(writeTags(q(withV1), t).saved());
    const QByteArray v1 = bytesOf(withV1).right(128);
    ASSERT_EQ(v1.left(3), QByteArray("TAG"));
    // The ID3v1 title field starts at byte 3, and "New title" is nine bytes, so the updated title
    // sits where the fixed layout puts it.
    EXPECT_EQ(v1.mid(3, 9), QByteArray("New title"));
    EXPECT_EQ(readTags(q(withV1))->Title, QStringLiteral("New title"));
}

TEST(TagNumberTest, DecimalIntegersOnly)
{
    const struct {
        const char* text;
        std::optional<unsigned> want;
    } cases[] = {
        {"2013", 2013u},
        {"0", 0u},
        {"007", 7u},
        {"+5", 5u},
        {"2147483647", 2147483647u},
        {"", std::nullopt},
        {"2013a", std::nullopt},
        {"-5", std::nullopt},
        {"2147483648", std::nullopt},
        {" 2013", std::nullopt},
        {"2013 ", std::nullopt},
        {"3/12", std::nullopt},
        {"+", std::nullopt},
        {"1e3", std::nullopt},
        {"٢٠١٣", std::nullopt},
        {"0x10", std::nullopt},
    };
    // The cases pin the accepted grammar: an optional plus sign, then ASCII digits only, with
    // leading zeros allowed, up to 2147483647. Padding, a bare sign, a minus, exponents, hex,
    // fractions and non-ASCII digits give no value.
    for (const auto& c : cases)
        EXPECT_EQ(tagNumber(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(TagNamesTest, EachNameReachesItsOwnTextAndBadValuesAreNamed)
{
    TagTexts tags;
    // The order of the names is part of what the assertion pins.
    const QStringList names = tagNames();
    ASSERT_EQ(names, (QStringList{"title", "artist", "album", "genre", "year", "track"}));
    for (const QString& name : names)
        *tagText(tags, name.toUpper()) = name; // names in any case
    EXPECT_EQ(tags, (TagTexts{"title", "artist", "album", "genre", "year", "track"}));
    // An unknown name gives a null pointer rather than some field.
    EXPECT_EQ(tagText(tags, QStringLiteral("composer")), nullptr);

    // Any text is valid for title; year accepts a plus sign as tagNumber does.
    EXPECT_TRUE(checkTagValue(QStringLiteral("Title"), QStringLiteral("anything")));
    EXPECT_TRUE(checkTagValue(QStringLiteral("year"), QStringLiteral("+1999")));
    const Status composer = checkTagValue(QStringLiteral("composer"), QStringLiteral("x"));
    ASSERT_FALSE(composer);
    // The error for an unknown tag names it.
    EXPECT_TRUE(composer.error().contains("composer"));
    const Status trackNumber = checkTagValue(QStringLiteral("track"), QStringLiteral("3/12"));
    ASSERT_FALSE(trackNumber);
    const QString track = trackNumber.error();
    // The error quotes the rejected value after the field name.
    EXPECT_TRUE(track.startsWith("track cannot be \"3/12\"")) << track.toStdString();
}

TEST_F(TagsTest, YearAndTrackTextsDecideWhatIsWritten)
{
    // Each case starts from year 1999, track 4 in the file.
    const struct {
        const char* year;
        const char* track;
        const char* wantYear;
        const char* wantTrack;
    } cases[] = {
        {"2013", "12", "2013", "12"},   // numbers are written
        {"", "", "1999", "4"},          // empty leaves the file's values
        {"2013a", "3/12", "1999", "4"}, // not an integer: untouched, as typed in the item
        {"-1", "-3", "1999", "4"},      // no negative numbers
        {"0", "0", "0", "0"},           // 0 removes them
        {"+2001", "007", "2001", "7"},
    };
    // One file per format is reused for all cases.
    for (const char* ext : {"mp3", "flac", "m4a"}) {
        const fs::path file = make(ext, {}, "year and track");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(ext) + " year=" + c.year + " track=" + c.track);
            TagSet start;
            start.Year = QStringLiteral("1999");
            start.Track = QStringLiteral("4");
            // Resetting to 1999 and 4 before each case keeps the cases independent of their order.
            ASSERT_TRUE(writeTags(q(file), start).saved());

            TagSet t;
            // The title checks that the rest of the set is written even when year or track is
            // ignored.
            t.Title = QStringLiteral("Written anyway");
            t.Year = QString::fromUtf8(c.year);
            t.Track = QString::fromUtf8(c.track);
            ASSERT_TRUE(writeTags(q(file), t).saved());
            const std::optional<TagSet> got = readTags(q(file));
            ASSERT_TRUE(got);
            EXPECT_EQ(got->Title, QStringLiteral("Written anyway"));
            EXPECT_EQ(got->Year, QString::fromLatin1(c.wantYear));
            EXPECT_EQ(got->Track, QString::fromLatin1(c.wantTrack));
        }
    }
}

TEST_F(TagsTest, MissingYearReadsZeroAndZeroRemovesIt)
{
    // Made with a title only, so the file has no year or track.
    const fs::path file = make("mp3", {"-metadata", "title=Only a title"}, "noyear");
    std::optional<TagSet> got = readTags(q(file));
    ASSERT_TRUE(got);
    // An absent number reads back as "0", the same text that removes it when written.
    EXPECT_EQ(got->Year, QStringLiteral("0"));
    EXPECT_EQ(got->Track, QStringLiteral("0"));

    TagSet t = *got;
    t.Year = QStringLiteral("1987");
    ASSERT_TRUE(writeTags(q(file), t).saved());
    EXPECT_NE(probe(file).find("=1987"), std::string::npos);

    t.Year = QStringLiteral("0");
    ASSERT_TRUE(writeTags(q(file), t).saved());
    // Searching without the "=" makes sure the number appears nowhere in ffprobe's output.
    EXPECT_EQ(probe(file).find("1987"), std::string::npos) << "the year is gone from the file";
    EXPECT_EQ(readTags(q(file))->Year, QStringLiteral("0"));
}

TEST_F(TagsTest, EmptyTextsClearTheirTags)
{
    // ffmpeg gives the Vorbis file a title and artist first.
    const fs::path file = make("ogg", {"-metadata", "title=Old", "-metadata", "artist=Someone"}, "clear");
    TagSet t;
    t.Album = QStringLiteral("Kept");
    // Unlike year and track, an empty title and artist are written as empty and remove what was
    // there.
    ASSERT_TRUE(writeTags(q(file), t).saved());
    const std::optional<TagSet> got = readTags(q(file));
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->Title.isEmpty());
    EXPECT_TRUE(got->Artist.isEmpty());
    EXPECT_EQ(got->Album, QStringLiteral("Kept"));
}

TEST_F(TagsTest, WmaIsReadButNeverWritten)
{
    // wma is absent from kKinds, so the codec comes from the extra arguments alone.
    const fs::path file = make("wma", {"-c:a", "wmav2", "-metadata", "title=Сонет", "-metadata",
                                       "artist=東京", "-metadata", "date=2004"});
    const std::optional<TagSet> got = readTags(q(file));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Title, QStringLiteral("Сонет"));
    EXPECT_EQ(got->Artist, QStringLiteral("東京"));

    const QByteArray before = bytesOf(file);
    const TagWriteResult r = writeTags(q(file), nonLatinTags());
    // Skipped with an empty error is the result for a format that is read but not written,
    // distinct from the failure statuses.
    EXPECT_EQ(r.status, TagWriteStatus::Skipped);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(copyCoverArt(q(mp3WithCover()), q(file)).status, TagWriteStatus::Skipped);
    // Neither the tag write nor the cover copy changed a byte.
    EXPECT_EQ(bytesOf(file), before);
}

TEST_F(TagsTest, CoverOfAnMp3IsCarriedIntoOutputsThatHoldPictures)
{
    // Read before mp3WithCover re-encodes cover.png at the same path, so the comparison also needs
    // that encode to give the same bytes.
    const QByteArray png = bytesOf(coverPng());
    const fs::path source = mp3WithCover();
    const std::optional<Picture> cover = readCoverArt(q(source));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->data, png);
    EXPECT_EQ(cover->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(cover->type, 3);
    // readTags includes the cover by default and leaves it out with CoverArt::Skip.
    EXPECT_EQ(readTags(q(source))->cover, cover);
    EXPECT_FALSE(readTags(q(source), CoverArt::Skip)->cover);

    for (const char* ext : {"m4a", "flac", "ogg", "opus", "mp3", "wav"}) {
        SCOPED_TRACE(ext);
        const fs::path out = make(ext, {}, "out");
        // Text tags go in first so the later picture write can be checked against them.
        ASSERT_TRUE(writeTags(q(out), nonLatinTags()).saved());
        ASSERT_EQ(copyCoverArt(q(source), q(out)).status, TagWriteStatus::Saved);
        const std::optional<Picture> got = readCoverArt(q(out));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->data, png);
        EXPECT_EQ(got->mimeType, QStringLiteral("image/png"));
        EXPECT_EQ(readTags(q(out))->Title, nonLatinTags().Title) << "text tags survive the picture";
        // For wav only readCoverArt is checked; the others must also show an attached picture
        // stream to ffprobe.
        if (std::string(ext) != "wav") {
            EXPECT_NE(probe(out).find("attached_pic=1"), std::string::npos) << probe(out);
        }

        // Carrying it again replaces the front cover rather than adding a second one.
        ASSERT_TRUE(copyCoverArt(q(source), q(out)).saved());
        const std::string seen = probe(out);
        if (std::string(ext) != "wav") {
            // The first and the last match are the same position only when a single attached
            // picture is listed.
            EXPECT_EQ(seen.find("attached_pic=1"), seen.rfind("attached_pic=1")) << seen;
        }
    }

    // writeTags carries a picture given with the tags.
    const fs::path flac = make("flac", {}, "via tags");
    TagSet t = nonLatinTags();
    // A cover set in the TagSet is written by writeTags itself, with no separate copy call.
    t.cover = cover;
    ASSERT_TRUE(writeTags(q(flac), t).saved());
    EXPECT_EQ(readCoverArt(q(flac)), cover);
}

TEST_F(TagsTest, CoverCopyWithoutAPictureOrIntoAFormatWithoutOne)
{
    const fs::path out = make("m4a", {}, "no cover");
    // A FLAC made without a picture gives NoCover, and the output gains none.
    EXPECT_EQ(copyCoverArt(q(make("flac", {}, "bare")), q(out)).status, TagWriteStatus::NoCover);
    EXPECT_FALSE(readCoverArt(q(out)));

    // MP4 covers are JPEG, PNG, BMP or GIF only.
    Picture odd;
    odd.mimeType = QStringLiteral("image/webp");
    // The explicit size keeps the embedded zero bytes, where the plain char-pointer constructor
    // would stop at the first one.
    odd.data = QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16);
    const QByteArray before = bytesOf(out);
    // Unsupported is returned for the WebP type, and the file stays byte for byte as it was.
    EXPECT_EQ(writeCoverArt(q(out), odd).status, TagWriteStatus::Unsupported);
    EXPECT_EQ(bytesOf(out), before);
}

TEST_F(TagsTest, FilesThatAreNotUsableMediaFailCleanly)
{
    const fs::path dir = m_dir.path();
    // Whole files are made only to cut truncated copies from.
    const QByteArray m4a = bytesOf(make("m4a", {}, "whole"));
    const QByteArray flac = bytesOf(make("flac", {}, "whole"));
    const QByteArray ogg = bytesOf(make("ogg", {}, "whole"));
    // A fixed, repeatable byte pattern.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);

    std::vector<fs::path> bad;
    // Every extension gets an empty file, the pattern bytes and plain text.
    for (const char* ext : {"mp3", "m4a", "flac", "ogg", "opus", "wav", "aiff", "wma"}) {
        bad.push_back(dir / (std::string("empty.") + ext));
        writeBytes(bad.back(), {});
        bad.push_back(dir / (std::string("noise.") + ext));
        writeBytes(bad.back(), noise);
        bad.push_back(dir / (std::string("text.") + ext));
        writeBytes(bad.back(), "This is not a media file.\n");
    }
    bad.push_back(dir / "truncated.m4a");
    // Each truncated copy keeps the real start of its file but loses the rest: a third of the MP4,
    // the first 20 bytes of the FLAC, the first 40 of the Ogg.
    writeBytes(bad.back(), m4a.left(m4a.size() / 3));
    bad.push_back(dir / "truncated.flac");
    writeBytes(bad.back(), flac.left(20));
    bad.push_back(dir / "truncated.ogg");
    writeBytes(bad.back(), ogg.left(40));
    // Never created, so opening it fails.
    bad.push_back(dir / "missing.mp3");
    // A directory under a media name must fail like a bad file.
    fs::create_directory(dir / "folder.mp3");
    bad.push_back(dir / "folder.mp3");
    // Real audio under a name that is not a tag format (the extension decides, as on loading).
    bad.push_back(dir / "sound.xyz");
    writeBytes(bad.back(), flac);

    for (const fs::path& p : bad) {
        SCOPED_TRACE(p.filename().string());
        // Empty for the missing path and the directory, and it must stay empty.
        const QByteArray before = bytesOf(p);
        EXPECT_FALSE(readTags(q(p)));
        EXPECT_FALSE(readCoverArt(q(p)));
        // wma reports Skipped whatever the content, while every other extension reports NotOpened.
        const TagWriteStatus expected =
            p.extension() == ".wma" ? TagWriteStatus::Skipped : TagWriteStatus::NotOpened;
        EXPECT_EQ(writeTags(q(p), nonLatinTags()).status, expected);
        // A real cover source, so the failure can only come from the target.
        EXPECT_EQ(copyCoverArt(q(mp3WithCover()), q(p)).status, expected);
        EXPECT_EQ(bytesOf(p), before) << "nothing written";
    }
    // An empty path reads as nothing and is skipped on write rather than reported as not opened.
    EXPECT_FALSE(readTags(QString()));
    EXPECT_EQ(writeTags(QString(), nonLatinTags()).status, TagWriteStatus::Skipped);
}

TEST_F(TagsTest, SaveFailureReportsFailedToSaveTags)
{
    const fs::path file = make("flac", {}, "readonly");
    // Read-only for everyone, so a non-root save must fail.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto check = [&] {
        const TagWriteResult r = writeTags(q(file), nonLatinTags());
        // Both the status and the exact error text are checked.
        return r.status == TagWriteStatus::SaveFailed && r.error == QStringLiteral("Failed to save tags");
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // Root writes read-only files, so the write is tried by an unprivileged child.
    fs::permissions(m_dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The group is dropped before the user, since a process that is no longer root cannot change
    // its group. _exit skips the exit handlers and test teardown the child inherited from the
    // parent.
    if (pid == 0)
        _exit(setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0 : 1);
    int status = -1;
    waitpid(pid, &status, 0);
    // The child's exit code carries the check's result back.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The file was made without a title and the write failed, so the title still reads empty.
    EXPECT_EQ(readTags(q(file))->Title, QString()) << "the file kept its tags";
}

// What a file watcher sees of `file` while `read` runs: how often it was closed after reading only
// and after writing (inotify folds repeated events, so these are at least 1 when it happened).
std::pair<int, int> watchedAccess(const fs::path& file, const std::function<void()>& read)
{
    // Non-blocking, so the read loop ends once the queued events are drained instead of waiting.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The watch exists before read() runs, so every close during it is queued.
    EXPECT_GE(inotify_add_watch(fd, file.c_str(), IN_CLOSE_NOWRITE | IN_CLOSE_WRITE | IN_MODIFY), 0);
    read();
    int readOnly = 0;
    int written = 0;
    alignas(inotify_event) char buffer[4096];
    // Records vary in length, a fixed header followed by len name bytes, hence the step taken by
    // p.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            readOnly += (event->mask & IN_CLOSE_NOWRITE) ? 1 : 0;
            // A modification counts as a write even if its closing event is folded away.
            written += (event->mask & (IN_CLOSE_WRITE | IN_MODIFY)) ? 1 : 0;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(fd);
    return {readOnly, written};
}

TEST_F(TagsTest, ReadingNeverOpensTheSourceForWriting)
{
    // A separate FLAC receives the cover copies, so only the source is watched.
    const fs::path output = make("flac", {}, "output");
    for (const char* kind : {"mp3", "flac", "ogg", "opus", "m4a", "wav"}) {
        SCOPED_TRACE(kind);
        const fs::path source = make(kind);
        // Tags are written before the watch starts, so that write is not counted.
        ASSERT_TRUE(writeTags(q(source), nonLatinTags()).saved());
        // The copy's result is ignored: these sources carry no cover, and only how the source is
        // opened matters.
        const auto [readOnly, written] = watchedAccess(source, [&] {
            EXPECT_EQ(readTags(q(source))->Title, nonLatinTags().Title);
            (void)copyCoverArt(q(source), q(output));
        });
        // At least one read-only close shows the source was opened, and no write close or modify
        // shows it was never opened for writing.
        EXPECT_GE(readOnly, 1);
        EXPECT_EQ(written, 0);
    }
    // A source that has a cover, so the whole copy runs under the watch.
    const fs::path withCover = mp3WithCover();
    const auto [readOnly, written] =
        watchedAccess(withCover, [&] { EXPECT_TRUE(copyCoverArt(q(withCover), q(output)).saved()); });
    EXPECT_GE(readOnly, 1);
    EXPECT_EQ(written, 0);
}

TEST_F(TagsTest, Latin1BytesInUtf8TagsAreKept)
{
    // As old taggers wrote them: Latin-1 bytes where the format promises UTF-8, beside proper UTF-8.
    const std::vector<std::string> latin1{"-metadata",       "title=\xe9t\xe9", "-metadata",
                                          "artist=Bj\xf6rk", "-metadata",       "album=Canci\xc3\xb3n"};
    const struct {
        const char* ext;
        std::vector<std::string> extra;
    } cases[] = {
        {"mp3", {"-id3v2_version", "4"}}, // text frames flagged UTF-8
        {"flac", {}},
        {"ogg", {}},
        {"opus", {}},
        {"oga", {"-c:a", "flac"}}, // FLAC in Ogg
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        std::vector<std::string> extra = c.extra;
        // The shared Latin-1 tags follow each case's own encoder arguments.
        extra.insert(extra.end(), latin1.begin(), latin1.end());
        const fs::path file = make(c.ext, extra, std::string("latin1-") + c.ext);
        const std::optional<TagSet> got = readTags(q(file));
        ASSERT_TRUE(got);
        // The Latin-1 bytes come back as the characters they encode, and the valid UTF-8 album is
        // not reinterpreted.
        EXPECT_EQ(got->Title, QStringLiteral("été"));
        EXPECT_EQ(got->Artist, QStringLiteral("Björk"));
        EXPECT_EQ(got->Album, QStringLiteral("Canción"));

        // Writing other tags keeps the text, now as proper Unicode.
        TagSet tags = *got;
        tags.Genre = QStringLiteral("Chanson");
        // Rewriting with a new genre stores the recovered text as proper UTF-8, which ffprobe then
        // shows.
        ASSERT_TRUE(writeTags(q(file), tags).saved());
        const std::string seen = probe(file);
        EXPECT_NE(seen.find("=été"), std::string::npos) << seen;
        EXPECT_NE(seen.find("=Björk"), std::string::npos) << seen;
    }
}

TEST(TagExtensionsTest, SpokenFormatsAreKnown)
{
    // Extensions match regardless of case and only on the last path component.
    for (const char* name : {"a.mp3", "a.MP3", "a.wma", "a.m4a", "a.m4r", "a.flac", "a.wv", "a.ogg", "a.opus",
                             "a.wav", "a.aiff", "/x.y/a.Flac"})
        EXPECT_TRUE(hasTagExtension(QString::fromLatin1(name))) << name;
    // A bare name, an extra suffix after a media extension and a media-looking directory are all
    // rejected.
    for (const char* name : {"a.txt", "a", "mp3", "a.mp3.part", "/x.mp3/a"})
        EXPECT_FALSE(hasTagExtension(QString::fromLatin1(name))) << name;
}

} // namespace

// Output names use the album artist and the disc, which every container keeps under its own key.
TEST(TagsReadOnlyTest, AlbumArtistAndDiscAreReadFromEachContainer)
{
    testmedia::TempDir dir;
    for (const char* name : {"a.mp3", "a.m4a", "a.flac", "a.ogg", "a.opus"}) {
        const fs::path file = dir / name;
        // The artist differs from the album artist so the two keys cannot be confused; the disc is
        // written as 2/3.
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-metadata", "album_artist=Band",
                                   "-metadata", "disc=2/3", "-metadata", "artist=Guest"},
                                  file);
        const std::optional<TagSet> tags = readTags(q(file), CoverArt::Skip);
        ASSERT_TRUE(tags.has_value()) << name;
        EXPECT_EQ(tags->AlbumArtist, QStringLiteral("Band")) << name;
        // Only the leading 2 is checked, since a container may keep the disc count or drop it.
        EXPECT_TRUE(tags->Disc.startsWith(QLatin1Char('2'))) << name << ": " << tags->Disc.toStdString();
        EXPECT_EQ(tags->Artist, QStringLiteral("Guest")) << name;
    }
}
