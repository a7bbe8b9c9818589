// SPDX-License-Identifier: GPL-3.0-or-later
// wavelorn-cli convert --dvd end to end on the dvdauthor fixture: the title chosen by default, by
// number and all of them, a chapter range and a stream choice, and the mistakes named with the DVD
// and the title.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/media_fixtures.h"
#include "dvd/dvd_fixture.h"

namespace fs = std::filesystem;

namespace {

// The two-title DVD is built once per suite in a directory the suite owns. Each test gets its own
// m_dir for its home and output.
class DvdCommandLine : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without dvdauthor nothing is built and s_dvd stays empty. SetUp then skips every test.
        if (!testdvd::dvdauthorMissing().empty())
            return;
        s_dir = new testmedia::TempDir;
        s_dvd = testdvd::makeTwoTitleDvd(s_dir->path());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // Skipping happens per test because SetUpTestSuite only returns early. The message says
        // why the test was skipped.
        if (const std::string why = testdvd::dvdauthorMissing(); !why.empty())
            GTEST_SKIP() << why;
    }

    // Runs the command line in a home of its own, converting to MKV into `out`; its output and error
    // text, and the status in `status`.
    std::string convert(std::vector<std::string> args, int& status)
    {
        return run(s_dvd, "convert", args, status);
    }
    std::string run(const fs::path& dvd, const std::string& command, std::vector<std::string> args,
                    int& status)
    {
        // env gives the program its own HOME and XDG folders under m_dir, and the offscreen
        // platform lets Qt start without a display. The inner sh merges standard error into the
        // captured output. The second "sh" fills $0 so that the program path and its arguments
        // become "$@".
        const std::string home = (m_dir / "home").string();
        std::vector<std::string> argv{"env",
                                      "HOME=" + home,
                                      "XDG_CONFIG_HOME=" + home + "/.config",
                                      "XDG_DATA_HOME=" + home + "/.local/share",
                                      "QT_QPA_PLATFORM=offscreen",
                                      "sh",
                                      "-c",
                                      "exec \"$@\" 2>&1",
                                      "sh",
                                      WAVELORN_CLI,
                                      command};
        // Only convert gets the format and output options, and they are placed first. --dvd and
        // its path always go last.
        if (command == "convert")
            args.insert(args.begin(), {"-f", "5/3", "-o", out().string()});
        args.insert(args.end(), {"--dvd", dvd.string()});
        argv.insert(argv.end(), args.begin(), args.end());
        return testmedia::runProgram(argv, &status);
    }
    fs::path out() const { return m_dir / "out"; }

    static double duration(const fs::path& file)
    {
        const std::string text =
            testmedia::runProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                   "default=nw=1:nk=1", file.string()});
        // Empty ffprobe output, as for a missing file, gives -1, so EXPECT_NEAR fails instead of
        // std::stod throwing.
        return text.empty() ? -1 : std::stod(text);
    }
    static std::string audioCodec(const fs::path& file)
    {
        // Prints the first audio stream's codec name followed by a newline, or nothing when the
        // file has no audio.
        return testmedia::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name", "-of", "default=nw=1:nk=1", file.string()});
    }
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        // A missing output folder counts as no outputs. The names are sorted so comparisons do not
        // depend on directory order.
        if (fs::exists(out()))
            for (const auto& e : fs::directory_iterator(out()))
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline testmedia::TempDir* s_dir = nullptr;
    static inline fs::path s_dvd;
    testmedia::TempDir m_dir;
};

// With no title option the longest title, the 3-second first one, is converted, and the summary
// counts one title.
TEST_F(DvdCommandLine, ConvertsTheLongestTitleByDefault)
{
    int status = -1;
    const std::string text = convert({}, status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(outputs(), std::vector<std::string>{"Title1.mkv"}) << text;
    EXPECT_NEAR(duration(out() / "Title1.mkv"), 3.0, 0.08);
    EXPECT_NE(text.find("1 of 1 title(s) converted"), std::string::npos) << text;
}

TEST_F(DvdCommandLine, ChaptersStreamsAndEveryTitle)
{
    int status = -1;
    std::string text =
        convert({"--title", "1", "--chapters", "2-3", "--audio", "0xC0", "--subtitle", "0"}, status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NEAR(duration(out() / "Title1.mkv"), 1.8, 0.08);
    EXPECT_EQ(audioCodec(out() / "Title1.mkv"), "aac\n");
    fs::remove_all(out());

    text = convert({"--title", "all", "--audio", "0"}, status);
    EXPECT_EQ(status, 0) << text; // no sound is a choice every title allows
    // An empty answer means the output has no audio stream at all.
    EXPECT_EQ(audioCodec(out() / "Title2.mkv"), "") << text;
    fs::remove_all(out());
    text = convert({"--title", "all"}, status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Title1.mkv", "Title2.mkv"})) << text;
    EXPECT_NEAR(duration(out() / "Title2.mkv"), 2.0, 0.08);
}

// Each mistake ends with status 1 and writes no output. Its message names the DVD path, and where
// it applies the title with the choices it offers.
TEST_F(DvdCommandLine, MistakesNameTheDvdAndTheTitle)
{
    const std::string dvd = s_dvd.string();
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--title", "3"}, dvd + ": there is no title 3; the DVD has 2 title(s)"},
        {{"--title", "2", "--chapters", "1-2"}, dvd + ": title 2 has 1 chapter(s)"},
        {{"--title", "2", "--audio", "0x80"}, dvd + ": title 2 has no audio stream 0x80 (it has: 0xC0)"},
        {{"--subtitle", "0x22"}, dvd + ": title 1 has no subtitle stream 0x22 (it has: 0x20, 0x21)"},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string text = convert(c.args, status);
        EXPECT_EQ(status, 1) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_TRUE(outputs().empty()) << text;
    }
}

// A DVD folder whose title table is a pipe: nothing would ever write to it, so a reader that opened it
// would wait for good. Both commands refuse it at once and say why.
TEST_F(DvdCommandLine, ATitleTableThatIsAPipeIsRefusedWithItsReason)
{
    // A copy is used because this test replaces a file, while s_dvd is shared by the whole suite.
    const fs::path dvd = m_dir / "piped";
    fs::copy(s_dvd, dvd, fs::copy_options::recursive);
    fs::remove(dvd / "VIDEO_TS" / "VIDEO_TS.IFO");
    // The pipe takes the title table's place, readable and writable by the owner only.
    ASSERT_EQ(mkfifo((dvd / "VIDEO_TS" / "VIDEO_TS.IFO").c_str(), 0600), 0);
    for (const char* command : {"probe", "convert"}) {
        SCOPED_TRACE(command);
        int status = -1;
        const std::string text = run(dvd, command, {}, status);
        EXPECT_EQ(status, 1) << text;
        EXPECT_NE(text.find(dvd.string() + ": No DVD title(s) found: a file of the DVD is a pipe"),
                  std::string::npos)
            << text;
    }
    // Neither command left anything in the output folder.
    EXPECT_TRUE(outputs().empty());
}

} // namespace
