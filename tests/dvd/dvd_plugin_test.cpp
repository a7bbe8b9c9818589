// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_fixture.h"
#include "dvd/dvd_info_text.h"
#include "dvd/dvd_plugin.h"

#include "common/media_fixtures.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace wavelorn;

namespace {

// DVD_PLUGIN_DIR is a build-time macro naming the folder that holds the real plug-in library.
// Every load of the real plug-in in these tests goes through this folder.
const QString pluginDir = QStringLiteral(DVD_PLUGIN_DIR);

QString fakeDir(const char* kind)
{
    // The macro and "/fake_" join as adjacent string literals, so fakeDir("refuse_init") names the
    // folder FAKE_PLUGINS_DIR "/fake_refuse_init", which holds one of the failing builds of
    // fake_plugin.cpp.
    return QStringLiteral(FAKE_PLUGINS_DIR "/fake_") + QLatin1String(kind);
}

// The DVD folder and the plug-in loaded, or the reason to skip.
class DvdFolder : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp stops the test body from running. Once one test has loaded the
    // real plug-in, later loads return true at once, because a successful load is kept.
    void SetUp() override
    {
        const std::string missing = testdvd::dvdauthorMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        m_dvd = testdvd::makeTwoTitleDvd(m_dir.path());
        ASSERT_TRUE(LoadDVDPlugIn(pluginDir)) << DVDPlugInLastError().toStdString();
    }

    QString dvdPath() const { return QString::fromStdString(m_dvd.string()); }

    // Overwrites `count` bytes at `offset` of a file of the DVD folder and of its backup copy, so
    // that the reader cannot fall back on the copy.
    void damage(const std::string& ifo, std::streamoff offset, const std::vector<unsigned char>& bytes)
    {
        // The backup name replaces the last three characters, so "VTS_01_0.IFO" becomes
        // "VTS_01_0.BUP".
        const std::string backup = ifo.substr(0, ifo.size() - 3) + "BUP";
        for (const std::string& name : {ifo, backup}) {
            // Opening in in|out mode without trunc overwrites in place, so the file keeps its size
            // and every byte outside the written range.
            std::fstream f(m_dvd / "VIDEO_TS" / name, std::ios::in | std::ios::out | std::ios::binary);
            ASSERT_TRUE(f) << name;
            f.seekp(offset);
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }

    // The scratch directory owns everything the test writes. The DVD folder lies inside it, so a
    // sibling path under it (see no-such-dvd) is never a DVD.
    testmedia::TempDir m_dir;
    fs::path m_dvd;
};

} // namespace

TEST(DvdNames, CodesAndFields)
{
    // Codes 0 to 7 each have a name. Code 8, one past the end, falls back to "Unknown", the same
    // name as code 0.
    const std::vector<std::pair<int, const char*>> types = {{0, "Unknown"}, {1, "MPEG-1"}, {2, "MPEG-2"},
                                                            {3, "MPA"},     {4, "AC3"},    {5, "DTS"},
                                                            {6, "LPCM"},    {7, "SUB"},    {8, "Unknown"}};
    for (const auto& [code, name] : types)
        EXPECT_EQ(DVDStreamTypeName(code), QLatin1String(name)) << code;
    // A norm of 2 and an aspect of -1 both fall outside their tables and give "Unknown".
    EXPECT_EQ(DVDNormName(0), "PAL");
    EXPECT_EQ(DVDNormName(1), "NTSC");
    EXPECT_EQ(DVDNormName(2), "Unknown");
    EXPECT_EQ(DVDAspectName(0), "TV(4:3)");
    EXPECT_EQ(DVDAspectName(1), "HDTV(16:9)");
    EXPECT_EQ(DVDAspectName(-1), "Unknown");

    // These four characters have no terminator. dvdFieldText must stop at the array's size rather
    // than search for a NUL, which gives "engx".
    const char full[4] = {'e', 'n', 'g', 'x'};
    EXPECT_EQ(dvdFieldText(full), "engx");
    const char empty[4] = {};
    EXPECT_EQ(dvdFieldText(empty), "");
    const char shortName[64] = "English";
    EXPECT_EQ(dvdFieldText(shortName), "English");

    EXPECT_EQ(dvdVersionText(0x01020304u), "1.2.3.4");
    EXPECT_EQ(dvdVersionText(0xFF800001u), "255.128.0.1");
}

// This expects no earlier test to have loaded the real plug-in, since a successful load is kept
// and would make LoadDVDPlugIn return true. The error gives the exact library path tried and then
// the loader's own reason, which must not be empty.
TEST(DvdPlugInLoading, MissingLibraryIsReportedAndCallsRefuse)
{
    testmedia::TempDir empty;
    const QString folder = QString::fromStdString(empty.path().string());
    EXPECT_FALSE(LoadDVDPlugIn(folder));
    EXPECT_FALSE(DVDPlugInLoaded());
    EXPECT_TRUE(
        DVDPlugInLastError().startsWith(QStringLiteral("Load library %1/libdvddec.so error: ").arg(folder)))
        << DVDPlugInLastError().toStdString();
    EXPECT_GT(DVDPlugInLastError().size(),
              QStringLiteral("Load library %1/libdvddec.so error: ").arg(folder).size());

    DvdTitle record;
    EXPECT_THROW(EnumDVDTitles(folder), DvdPlugInNotLoaded);
    EXPECT_THROW(GetDVDTitle(0, record), DvdPlugInNotLoaded);
    // A try block is used here because EXPECT_THROW checks only the type, not the message text.
    try {
        DVDPlugInVersion();
        FAIL() << "no exception";
    } catch (const DvdPlugInNotLoaded& e) {
        EXPECT_STREQ(e.what(), "DVD plug-in library is not loaded.");
    }
}

TEST(DvdPlugInLoading, RefusedInitialisationAndMissingExportFailThenTheRealOneLoads)
{
    EXPECT_FALSE(LoadDVDPlugIn(fakeDir("refuse_init")));
    EXPECT_FALSE(DVDPlugInLoaded());
    EXPECT_TRUE(DVDPlugInLastError().contains(QStringLiteral("initialise")))
        << DVDPlugInLastError().toStdString();

    EXPECT_FALSE(LoadDVDPlugIn(fakeDir("no_version")));
    EXPECT_FALSE(DVDPlugInLoaded());
    EXPECT_TRUE(DVDPlugInLastError().startsWith(
        QStringLiteral("Load function DVDGetLibVersion@libdvddec.so error: ")))
        << DVDPlugInLastError().toStdString();
    EXPECT_THROW(DVDPlugInVersion(), DvdPlugInNotLoaded);

    // A failed load leaves nothing behind, so the next attempt loads the real plug-in.
    ASSERT_TRUE(LoadDVDPlugIn(pluginDir)) << DVDPlugInLastError().toStdString();
    EXPECT_EQ(DVDPlugInVersion(), "1.0.0.0");
    // Loaded once, it stays: another folder is not even looked at.
    EXPECT_TRUE(LoadDVDPlugIn(fakeDir("no_version")));
    EXPECT_EQ(DVDPlugInVersion(), "1.0.0.0");
}

TEST(DvdPlugInLoading, FolderBesideTheExecutableComesFirst)
{
    // A folder that holds the library comes back unchanged. An empty one does not, so the lookup
    // has gone elsewhere.
    EXPECT_EQ(dvdPlugInFolder(pluginDir), pluginDir);
    testmedia::TempDir bin;
    const QString elsewhere = QString::fromStdString(bin.path().string());
    EXPECT_NE(dvdPlugInFolder(elsewhere), elsewhere);
}

TEST_F(DvdFolder, TitleRecordsDescribeTheAuthoredTitles)
{
    // Each test enumerates before reading records. GetDVDTitle reads by index from the titles the
    // last EnumDVDTitles found.
    ASSERT_EQ(EnumDVDTitles(dvdPath()), 2);

    DvdTitle t;
    ASSERT_TRUE(GetDVDTitle(0, t));
    // The tolerance is one frame: 1/25 s for this PAL title and 1/30 s for the NTSC title below.
    EXPECT_NEAR(t.Length, 3.0, 1.0 / 25);
    // Type 2 is MPEG-2 in the name table, and 0xE0 is the first MPEG video stream number.
    EXPECT_EQ(t.VideoType, 2);
    EXPECT_EQ(t.VideoID, 0xE0);
    EXPECT_EQ(t.FrameWidth, 720);
    EXPECT_EQ(t.FrameHeight, 576);
    EXPECT_EQ(t.Norm, 0);
    EXPECT_EQ(t.Aspect, 1);
    ASSERT_EQ(t.ChapterCount, 3);
    // The chapter lengths 1.2 + 1.2 + 0.6 add up to the 3 s title length. The entry after the last
    // chapter stays 0.
    const double chapters[3] = {1.2, 1.2, 0.6};
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(t.ChapterLength[c], chapters[c], 1.0 / 25) << "chapter " << c + 1;
        sum += t.ChapterLength[c];
    }
    EXPECT_NEAR(sum, t.Length, 1.0 / 25);
    EXPECT_EQ(t.ChapterLength[3], 0.0);
    ASSERT_EQ(t.AudioCount, 2);
    // The first audio is type 4 (AC3) on private substream 0x80 with 6 channels. The second is
    // type 3 (MPA) on stream 0xC0.
    EXPECT_EQ(t.Audio[0].StreamType, 4);
    EXPECT_EQ(t.Audio[0].StreamID, 0x80);
    EXPECT_EQ(t.Audio[0].SampleRate, 48000);
    EXPECT_EQ(t.Audio[0].Channels, 6);
    // Language code and name are fixed-size char arrays, read through dvdFieldText like any other
    // field.
    EXPECT_EQ(dvdFieldText(t.Audio[0].LanguageCode), "en");
    EXPECT_EQ(dvdFieldText(t.Audio[0].LanguageName), "English");
    EXPECT_EQ(t.Audio[1].StreamType, 3);
    EXPECT_EQ(t.Audio[1].StreamID, 0xC0);
    EXPECT_EQ(t.Audio[1].Channels, 2);
    EXPECT_EQ(dvdFieldText(t.Audio[1].LanguageCode), "de");
    EXPECT_EQ(dvdFieldText(t.Audio[1].LanguageName), "German");
    ASSERT_EQ(t.SubtitleCount, 2);
    EXPECT_EQ(t.Subtitles[0].StreamType, 7);
    EXPECT_EQ(t.Subtitles[0].StreamID, 0x20);
    EXPECT_EQ(dvdFieldText(t.Subtitles[0].LanguageName), "English");
    EXPECT_EQ(t.Subtitles[1].StreamID, 0x21);
    EXPECT_EQ(dvdFieldText(t.Subtitles[1].LanguageCode), "fr");
    EXPECT_NE(t.IsValid, 0);

    // The same record is reused, so every field checked here must be overwritten by the second
    // read. For example, SubtitleCount has to drop from 2 to 0.
    ASSERT_TRUE(GetDVDTitle(1, t));
    EXPECT_NEAR(t.Length, 2.0, 1.0 / 30);
    EXPECT_EQ(t.FrameWidth, 720);
    EXPECT_EQ(t.FrameHeight, 480);
    EXPECT_EQ(t.Norm, 1);
    EXPECT_EQ(t.Aspect, 0);
    EXPECT_EQ(t.ChapterCount, 1);
    EXPECT_NEAR(t.ChapterLength[0], t.Length, 1.0 / 30);
    EXPECT_EQ(t.SubtitleCount, 0);
    ASSERT_EQ(t.AudioCount, 1);
    EXPECT_EQ(t.Audio[0].StreamType, 3);
    EXPECT_EQ(t.Audio[0].StreamID, 0xC0);
    EXPECT_EQ(t.Audio[0].Channels, 2);
    EXPECT_EQ(dvdFieldText(t.Audio[0].LanguageName), "French");

    // An index equal to the count (2) and a negative index are both refused with false.
    EXPECT_FALSE(GetDVDTitle(2, t));
    EXPECT_FALSE(GetDVDTitle(-1, t));
}

TEST_F(DvdFolder, StreamIdentifiersAreTheOnesTheDemuxerSees)
{
    ASSERT_EQ(EnumDVDTitles(dvdPath()), 2);
    DvdTitle t;
    ASSERT_TRUE(GetDVDTitle(0, t));
    int status = -1;
    // With csv=p=0, ffprobe prints one bare stream id per line for the VOB of title set 1, so each
    // search includes the newline to match a whole line.
    const std::string ids =
        testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=id", "-of", "csv=p=0",
                               (m_dvd / "VIDEO_TS" / "VTS_01_1.VOB").string()},
                              &status);
    ASSERT_EQ(status, 0);
    // A private stream's substream shows as itself, an MPEG audio stream with its start code prefix.
    EXPECT_NE(ids.find("0x80\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("0x1c0\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("0x20\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("0x21\n"), std::string::npos) << ids;
    EXPECT_EQ(t.Audio[0].StreamID, 0x80);
    // The record keeps only the low byte of the demuxer's id: 0x1c0 & 0xff is 0xC0.
    EXPECT_EQ(t.Audio[1].StreamID, 0x1c0 & 0xff);
    EXPECT_EQ(t.Subtitles[0].StreamID, 0x20);
    EXPECT_EQ(t.Subtitles[1].StreamID, 0x21);
}

TEST_F(DvdFolder, InformationText)
{
    ASSERT_EQ(EnumDVDTitles(dvdPath()), 2);
    DvdTitle t;
    ASSERT_TRUE(GetDVDTitle(0, t));
    EXPECT_EQ(dvdTitleCountLine(2, QStringLiteral("/media/dvd")), "There are 2 title(s) in /media/dvd");
    // An index of 0 prints "Title #1", so title numbers are one-based. Audio and subtitle entries
    // count from #0, while chapters count from #1.
    const QStringList lines = dvdTitleInfoLines(t, 0, QLocale::c());
    const QStringList expected = {
        "Title #1 Length: 3.00",
        "  Video Type[MPEG-2], ID[0xE0], Frame Size[720x576], Norm[PAL], Aspect[HDTV(16:9)]",
        "  AudioCount: 2",
        "    Audio #0 Type[AC3], ID[0x80], SampleRate[48000], Channels[6], Language[en, English]",
        "    Audio #1 Type[MPA], ID[0xC0], SampleRate[48000], Channels[2], Language[de, German]",
        "  SubtitleCount: 2",
        "    Subtitle #0 Type[SUB], ID[0x20], Language[en, English]",
        "    Subtitle #1 Type[SUB], ID[0x21], Language[fr, French]",
        "  ChapterCount: 3",
        "    Chapter #1 Length: 1.20",
        "    Chapter #2 Length: 1.20",
        "    Chapter #3 Length: 0.60",
        "  IsValid: True",
    };
    EXPECT_EQ(lines, expected);
    // Lengths have two decimals in the given locale: the C locale writes "3.00" and German writes
    // "3,00".
    EXPECT_EQ(dvdTitleInfoLines(t, 0, QLocale(QLocale::German)).first(), "Title #1 Length: 3,00");
}

TEST(DvdInformationText, ManyChaptersSubtitlesAndInvalid)
{
    // The record is zero-initialised, so unset fields print as zeros and IsValid prints False.
    // Index 4 prints as "Title #5".
    DvdTitle t{};
    t.ChapterCount = 100;
    t.SubtitleCount = 1;
    // The fields are set in declaration order: stream type 7 (SUB), id 0x21, a two-character code
    // with the rest zero, then the name.
    t.Subtitles[0] = {7, 0x21, {'f', 'r'}, "French"};
    t.AudioCount = 9; // more than the record holds: only its 8 entries are listed
    const QStringList lines = dvdTitleInfoLines(t, 4, QLocale::c());
    EXPECT_EQ(lines.first(), "Title #5 Length: 0.00");
    EXPECT_TRUE(lines.contains("    Subtitle #0 Type[SUB], ID[0x21], Language[fr, French]"));
    EXPECT_TRUE(lines.contains("  ChapterCount: 100"));
    // A count of 100 prints its count line but no "Chapter #" line at all.
    EXPECT_FALSE(lines.filter("Chapter #").size());
    EXPECT_EQ(lines.filter("    Audio #").size(), 8);
    EXPECT_EQ(lines.last(), "  IsValid: False");
}

TEST_F(DvdFolder, CommandLinePrintsTheInformationTextOfEveryTitle)
{
    int status = -1;
    // The command prints with the system locale, so the expected text is built with
    // QLocale::system() from the same records. It is each line joined by a newline, plus a
    // trailing newline.
    const std::string out = testmedia::runProgram({WAVELORN_CLI, "probe", "--dvd", m_dvd.string()}, &status);
    EXPECT_EQ(status, 0) << out;
    ASSERT_EQ(EnumDVDTitles(dvdPath()), 2);
    QStringList expected{dvdTitleCountLine(2, dvdPath())};
    for (int index = 0; index < 2; ++index) {
        DvdTitle t;
        ASSERT_TRUE(GetDVDTitle(index, t));
        expected << dvdTitleInfoLines(t, index, QLocale::system());
    }
    EXPECT_EQ(QString::fromStdString(out), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // A folder without a DVD prints nothing and fails.
    EXPECT_EQ(testmedia::runProgram({WAVELORN_CLI, "probe", "--dvd", m_dir.path().string()}, &status), "");
    EXPECT_EQ(status, 1);
    // So does a title the plug-in cannot read, after printing the others.
    damage("VTS_02_0.IFO", 2 * 2048, std::vector<unsigned char>(2048, 0xFF));
    const std::string partial =
        testmedia::runProgram({WAVELORN_CLI, "probe", "--dvd", m_dvd.string()}, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(partial.find("Title #1 Length: 3"), std::string::npos) << partial;
    EXPECT_EQ(partial.find("Title #2"), std::string::npos) << partial;
}

TEST_F(DvdFolder, DamagedIfoGivesAnErrorForThatTitleOnly)
{
    // The title set's program chain table lies in its third sector; zeroing it drops the chains.
    damage("VTS_01_0.IFO", 2 * 2048, std::vector<unsigned char>(2048, 0xFF));
    // The title count comes from the manager file, so both titles are still counted. Only the
    // record of the damaged title set fails.
    ASSERT_EQ(EnumDVDTitles(dvdPath()), 2);
    DvdTitle t;
    EXPECT_FALSE(GetDVDTitle(0, t));
    EXPECT_TRUE(GetDVDTitle(1, t));
    EXPECT_NEAR(t.Length, 2.0, 1.0 / 30);

    // A damaged manager leaves no titles to count.
    damage("VIDEO_TS.IFO", 0, std::vector<unsigned char>(64, 0xFF));
    EXPECT_LE(EnumDVDTitles(dvdPath()), 0);
    EXPECT_FALSE(GetDVDTitle(1, t));

    EXPECT_LE(EnumDVDTitles(QString::fromStdString((m_dir.path() / "no-such-dvd").string())), 0);
}

// Each way a path can fail to be a DVD gives its own count and its own words. A pipe in place of a
// disc file would hold any open of it until something writes to it: the reader refuses it before
// libdvdread opens anything (had it waited, its time limit would have ended it with the count of any
// other failure).
TEST_F(DvdFolder, APathThatIsNoDvdSaysWhy)
{
    // An existing directory without VIDEO_TS.
    const fs::path empty = m_dir / "empty";
    fs::create_directory(empty);
    // A FIFO stands where a disc image would be. It is opened with mode 0600 and is never written
    // to.
    const fs::path pipe = m_dir / "image.iso";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Each call copies the whole DVD and swaps one file for a FIFO. Both a manager IFO and a VOB
    // of title 2 are tried, so the check covers files beyond the first one opened.
    const auto withPipeFor = [&](const std::string& name) {
        const fs::path copy = m_dir / ("pipe-for-" + name);
        fs::copy(m_dvd, copy, fs::copy_options::recursive);
        fs::remove(copy / "VIDEO_TS" / name);
        EXPECT_EQ(mkfifo((copy / "VIDEO_TS" / name).c_str(), 0600), 0);
        return copy;
    };
    const fs::path damaged = m_dir / "damaged";
    fs::copy(m_dvd, damaged, fs::copy_options::recursive);
    // Both manager copies are truncated and refilled with 64 bytes of 0xFF, so neither can supply
    // the title table.
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"})
        std::ofstream(damaged / "VIDEO_TS" / name, std::ios::binary | std::ios::trunc)
            << std::string(64, '\xFF');

    const struct {
        fs::path path;
        int count;
    } cases[] = {
        {m_dir / "no-such-dvd", DvdPathMissing},
        {empty, DvdNoVideoTs},
        {pipe, DvdNotRegularFile},
        {withPipeFor("VIDEO_TS.IFO"), DvdNotRegularFile},
        {withPipeFor("VTS_02_1.VOB"), DvdNotRegularFile},
        {damaged, DvdNoTitleTable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(EnumDVDTitles(QString::fromStdString(c.path.string())), c.count);
    }
    // Each reason its own words; anything else the old general guess.
    QStringList messages;
    // DvdDamagedTitleTable comes from none of the paths above, yet it still needs its own message.
    // removeDuplicates then leaves five distinct texts.
    for (int count :
         {DvdPathMissing, DvdNoVideoTs, DvdNotRegularFile, DvdNoTitleTable, DvdDamagedTitleTable}) {
        const QString message = dvdNoTitlesMessage(count);
        EXPECT_TRUE(message.startsWith(QStringLiteral("No DVD title(s) found: "))) << message.toStdString();
        messages << message;
    }
    messages.removeDuplicates();
    EXPECT_EQ(messages.size(), 5);
    // DvdCannotOpen, 0 and -7, a code that is not named, all share the general message.
    for (int count : {int(DvdCannotOpen), 0, -7})
        EXPECT_EQ(dvdNoTitlesMessage(count),
                  QStringLiteral("No DVD title(s) found. Common reason: invalid DVD."));
    // The DVD itself is untouched by all this.
    EXPECT_EQ(EnumDVDTitles(dvdPath()), 2);
}

TEST_F(DvdFolder, RandomlyDamagedIfosNeverCrashOrGiveRecordsOutOfBounds)
{
    const fs::path videoTs = m_dvd / "VIDEO_TS";
    // The pristine bytes are read once. Every round damages a fresh copy of them, so changes never
    // pile up from round to round.
    std::vector<std::pair<std::string, std::vector<char>>> pristine;
    for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
        std::ifstream in(videoTs / name, std::ios::binary);
        pristine.emplace_back(name, std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    // A fixed seed damages the same bytes in the same order on every run, so any failure can be
    // repeated.
    std::mt19937 random(20261216);
    int titlesRead = 0;
    int failures = 0;
    for (int round = 0; round < 150; ++round) {
        for (const auto& [name, bytes] : pristine) {
            std::vector<char> damaged = bytes;
            // Each file gets 1 to 8 random bytes at random offsets. The same damage goes into the
            // IFO and its BUP, so the reader cannot fall back on the backup.
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < changes; ++i)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            for (const std::string& copy : {name, name.substr(0, name.size() - 3) + "BUP"})
                std::ofstream(videoTs / copy, std::ios::binary | std::ios::trunc)
                    .write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        const int count = EnumDVDTitles(dvdPath());
        ASSERT_LE(count, 99);
        for (int index = 0; index < count; ++index) {
            DvdTitle t;
            if (!GetDVDTitle(index, t)) {
                ++failures;
                continue;
            }
            ++titlesRead;
            EXPECT_TRUE(std::isfinite(t.Length) && t.Length >= 0) << "round " << round;
            // AudioCount must stay within 0 to 8, the eight audio entries the record holds
            // according to the information-text test. Subtitles must stay within 0 to 32.
            EXPECT_TRUE(t.AudioCount >= 0 && t.AudioCount <= 8) << "round " << round;
            EXPECT_TRUE(t.SubtitleCount >= 0 && t.SubtitleCount <= 32) << "round " << round;
            EXPECT_GE(t.ChapterCount, 1) << "round " << round;
        }
    }
    // Damage that misses everything the reader uses still reads; damage that hits it fails.
    EXPECT_GT(titlesRead, 0);
    EXPECT_GT(failures, 0);
}
