// SPDX-License-Identifier: GPL-3.0-or-later
// The "opendvd:" input through the engine: probing, converting, trimming and playing titles of the
// dvdauthor fixture, whose two audio tracks of title 1 are different tones (440 Hz AC-3 5.1,
// 880 Hz MPEG stereo), so that the track a conversion carries can be told by ear, so to speak.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "common/media_fixtures.h"
#include "dvd/dvd_fixture.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"
#include "engine/player/player.h"
#include "engine/probe/decoder.h"
#include "engine/scheduler/event_hub.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class DvdInput : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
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
        if (const std::string why = testdvd::dvdauthorMissing(); !why.empty())
            GTEST_SKIP() << why;
    }

    static std::string input(int title, int from, int to, int audio, int subtitle = 0, int channels = 2,
                             int deinterlace = 0, const fs::path& dvd = s_dvd)
    {
        return "opendvd:" + dvd.string() + "|Title=" + std::to_string(title) +
               ",FromChapter=" + std::to_string(from) + ",ToChapter=" + std::to_string(to) +
               ",AudioID=" + std::to_string(audio) + ",SubtitleID=" + std::to_string(subtitle) +
               ",AudioChannels=" + std::to_string(channels) + ",Deinterlace=" + std::to_string(deinterlace);
    }

    // Converts `in` to a Matroska file with MPEG-4 video and PCM sound; the exception text when it
    // fails, else empty.
    static std::string convert(const std::string& in, const fs::path& out, const std::string& inOptions = "",
                               const std::string& outOptions = "")
    {
        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        if (encoder.addTask(in, {inOptions}) != 0)
            return "addTask: " + encoder.lastErrMsg();
        if (encoder.setOutput(0, out.string(), {" -c:a pcm_s16le -c:v mpeg4 -q:v 2" + outOptions}) != 0)
            return "setOutput: " + encoder.lastErrMsg();
        const auto run = enctest::runAll(encoder, dispatcher, 1);
        if (run.timedOut)
            return "timed out";
        if (run.ends.empty() || !run.ends[0].finished)
            return run.ends.empty() ? "no end" : "failed: " + run.ends[0].exceptionMsg;
        if (run.progress.empty() || run.progress.back().currentDuration <= 0)
            return "no progress";
        return fs::exists(out) ? "" : "no output written";
    }

    // The main frequency of a file's sound, from the zero crossings of its first second, mixed to mono.
    static double toneOf(const fs::path& file)
    {
        const std::string pcm = testmedia::runProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-t",
                                                       "1", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
        std::vector<int16_t> s(pcm.size() / 2);
        std::memcpy(s.data(), pcm.data(), s.size() * 2);
        // With a dead band, so that the codec's faint noise after the end counts no crossings.
        int crossings = 0;
        int side = 0;
        for (int16_t v : s) {
            const int now = v > 300 ? 1 : v < -300 ? -1 : 0;
            if (now != 0 && side != 0 && now != side)
                ++crossings;
            if (now != 0)
                side = now;
        }
        return s.empty() ? 0 : crossings / 2.0 / (double(s.size()) / 48000);
    }

    static inline testmedia::TempDir* s_dir = nullptr;
    static inline fs::path s_dvd;
    testmedia::TempDir m_dir;
};

struct ConvertCase {
    const char* name;
    int title, from, to, audio, channels;
    double seconds; // 0 = no sound expected
    const char* ac; // output channel count
    double tone;    // Hz; 0 = no audio stream

    friend void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }
};

class DvdConvert : public DvdInput, public testing::WithParamInterface<ConvertCase> {};

TEST_P(DvdConvert, HasTheChaptersLengthAndTheChosenTrack)
{
    const ConvertCase& c = GetParam();
    const fs::path out = m_dir / "out.mkv";
    ASSERT_EQ(convert(input(c.title, c.from, c.to, c.audio, 0, c.channels), out), "");
    // Within two frames of the chapters' playing time.
    EXPECT_NEAR(enctest::probeDuration(out.string()), c.seconds, 0.08);
    auto audio = enctest::probe(out.string(), "a:0");
    if (c.tone == 0) {
        EXPECT_TRUE(audio["codec_name"].empty()) << "an audio stream was written for AudioID=0";
        return;
    }
    EXPECT_EQ(audio["channels"], c.ac);
    EXPECT_NEAR(toneOf(out), c.tone, c.tone * 0.03);
}

INSTANTIATE_TEST_SUITE_P(Titles, DvdConvert,
                         testing::Values(ConvertCase{"title1_ac3_downmixed", 1, 1, 3, 0x80, 2, 3.0, "2", 440},
                                         ConvertCase{"title1_mpeg_to_mono", 1, 1, 3, 0xC0, 1, 3.0, "1", 880},
                                         ConvertCase{"title1_chapters_2_3", 1, 2, 3, 0xC0, 2, 1.8, "2", 880},
                                         ConvertCase{"title1_chapter_3", 1, 3, 3, 0x80, 2, 0.6, "2", 440},
                                         ConvertCase{"title1_no_audio", 1, 1, 3, 0, 2, 3.0, "", 0},
                                         ConvertCase{"title2_ntsc", 2, 1, 1, 0xC0, 2, 2.0, "2", 440}),
                         [](const auto& info) { return std::string(info.param.name); });

double meanGrey(const fs::path& file, double second, int x, int y, int w, int h);

// A one-title DVD of two clips, red then blue, each a cell of its own whose program stream clock
// starts again from the same value, as the clips of an authored disc do.
fs::path makeTwoCellDvd(const fs::path& dir)
{
    std::vector<fs::path> clips;
    for (const char* colour : {"red", "blue"}) {
        const fs::path clip = dir / (std::string(colour) + ".mpg");
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                                   std::string("color=c=") + colour + ":size=720x576:rate=25", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=48000", "-t", "1", "-target",
                                   "pal-dvd", "-c:a", "mp2", "-b:a", "192k", "-ac", "2"},
                                  clip);
        clips.push_back(clip);
    }
    const fs::path xml = dir / "cells.xml";
    std::ofstream(xml) << "<dvdauthor><vmgm/><titleset><titles><video format=\"pal\"/><pgc>"
                       << "<vob file=\"" << clips[0].string() << "\"/><vob file=\"" << clips[1].string()
                       << "\"/></pgc></titles></titleset></dvdauthor>\n";
    const fs::path out = dir / "cells";
    int status = -1;
    testmedia::runProgram({"sh", "-c", "VIDEO_FORMAT=PAL exec dvdauthor -o \"$0\" -x \"$1\" 2> /dev/null",
                           out.string(), xml.string()},
                          &status);
    if (status != 0 || !fs::exists(out / "VIDEO_TS" / "VTS_01_0.IFO"))
        throw std::runtime_error("dvdauthor could not make " + out.string());
    return out;
}

TEST_F(DvdInput, TimeRunsOnAcrossCellsWhoseClockStartsAgain)
{
    const fs::path dvd = makeTwoCellDvd(m_dir.path());
    const fs::path out = m_dir / "cells.mkv";
    ASSERT_EQ(convert(input(1, 1, 2, 0xC0, 0, 2, 0, dvd), out), ""); // each clip is a chapter
    EXPECT_NEAR(enctest::probeDuration(out.string()), 2.0, 0.08);
    EXPECT_NEAR(toneOf(out), 440, 13);
    // Red (low luma) in the first second, blue after it: the second cell follows the first.
    const double first = meanGrey(out, 0.5, 300, 200, 100, 100);
    const double second = meanGrey(out, 1.5, 300, 200, 100, 100);
    EXPECT_NEAR(first, 81, 12);
    EXPECT_NEAR(second, 41, 12);

    // A start in the second cell is sought there: the trimmed output is blue from its first picture.
    const fs::path trimmed = m_dir / "cells-trim.mkv";
    ASSERT_EQ(convert(input(1, 1, 2, 0xC0, 0, 2, 0, dvd), trimmed, " -ss_microsecond 1200000"), "");
    EXPECT_NEAR(enctest::probeDuration(trimmed.string()), 0.8, 0.08);
    EXPECT_NEAR(meanGrey(trimmed, 0, 300, 200, 100, 100), 41, 12);
}

TEST_F(DvdInput, TrimmingStartsAndEndsWhereAsked)
{
    const fs::path out = m_dir / "trim.mkv";
    ASSERT_EQ(convert(input(1, 1, 3, 0xC0), out, " -ss_microsecond 1000000", " -t_microsecond 1500000"), "");
    EXPECT_NEAR(enctest::probeDuration(out.string()), 1.5, 0.08);
}

TEST_F(DvdInput, DeinterlacingKeepsTheLength)
{
    const fs::path out = m_dir / "deint.mkv";
    ASSERT_EQ(convert(input(2, 1, 1, 0xC0, 0, 2, 1), out), "");
    EXPECT_NEAR(enctest::probeDuration(out.string()), 2.0, 0.08);
}

// The mean of the grey values in a box of one picture at `second` of a file.
double meanGrey(const fs::path& file, double second, int x, int y, int w, int h)
{
    const std::string raw = testmedia::runProgram({"ffmpeg", "-v", "error", "-ss", std::to_string(second),
                                                   "-i", file.string(), "-frames:v", "1", "-vf",
                                                   "crop=" + std::to_string(w) + ":" + std::to_string(h) +
                                                       ":" + std::to_string(x) + ":" + std::to_string(y),
                                                   "-pix_fmt", "gray", "-f", "rawvideo", "-"});
    if (raw.empty())
        return -1;
    double sum = 0;
    for (unsigned char v : raw)
        sum += v;
    return sum / double(raw.size());
}

TEST_F(DvdInput, ABurnedSubtitleChangesThePictureWhereItIs)
{
    const fs::path plain = m_dir / "plain.mkv", burned = m_dir / "burned.mkv";
    ASSERT_EQ(convert(input(1, 1, 3, 0x80, 0), plain), "");
    ASSERT_EQ(convert(input(1, 1, 3, 0x80, 0x20), burned), "");
    // The subtitle is a 200 x 40 box at (100, 400) shown for the first two seconds.
    const double inPlain = meanGrey(plain, 1.0, 110, 405, 180, 30);
    const double inBurned = meanGrey(burned, 1.0, 110, 405, 180, 30);
    ASSERT_GE(inPlain, 0);
    EXPECT_GT(std::abs(inBurned - inPlain), 20) << inPlain << " vs " << inBurned;
    // Away from it, and after it ends, the pictures agree.
    EXPECT_NEAR(meanGrey(burned, 1.0, 400, 100, 100, 100), meanGrey(plain, 1.0, 400, 100, 100, 100), 3);
    EXPECT_NEAR(meanGrey(burned, 2.6, 110, 405, 180, 30), meanGrey(plain, 2.6, 110, 405, 180, 30), 3);
}

TEST_F(DvdInput, ProbingReportsTheChaptersLength)
{
    engine::Decoder decoder;
    ASSERT_TRUE(decoder.loadFile(input(1, 2, 3, 0xC0))) << decoder.lastErrMsg();
    EXPECT_NEAR(double(decoder.fileStreamInfo().Duration), 1.8e6, 1e4);
    int audio = 0, video = -1;
    for (int i = 0; i < decoder.streamCount(); ++i) {
        audio += decoder.isAudioStream(i);
        if (decoder.isVideoStream(i))
            video = i;
    }
    EXPECT_EQ(audio, 1) << "only the chosen audio stream is offered";
    ASSERT_GE(video, 0);
    EXPECT_EQ(decoder.videoStreamInfo(video).Width, 720);
    // The thumbnail's way: a key frame from the middle.
    ASSERT_TRUE(decoder.seek(900000)) << decoder.lastErrMsg();
    ASSERT_TRUE(decoder.decodeNextKeyFrame(video)) << decoder.lastErrMsg();
    engine::Image picture;
    EXPECT_TRUE(decoder.copyToBitmap(picture));
}

// Titles are read in a process of their own while other threads allocate and free memory all along.
// A read in a forked copy of this process could inherit an allocator lock one of them held at that
// instant and wait on it until the time limit; the sanitizers' allocators are not guarded for that.
TEST_F(DvdInput, TitlesOpenWhileOtherThreadsAllocate)
{
    std::atomic<bool> stop{false};
    std::atomic<long> allocated{0};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t)
        busy.emplace_back([&] {
            while (!stop) {
                std::vector<std::unique_ptr<char[]>> blocks;
                for (int i = 0; i < 64; ++i)
                    blocks.push_back(std::make_unique<char[]>(64 + i * 97));
                allocated += 64;
            }
        });
    int opened = 0;
    std::string errors;
    for (int i = 0; i < 8; ++i) {
        engine::Decoder decoder;
        if (decoder.loadFile(input(1 + i % 2, 1, 1, 0)))
            ++opened;
        else
            errors += decoder.lastErrMsg() + "\n";
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    EXPECT_EQ(opened, 8) << errors;
    EXPECT_GT(allocated.load(), 0);
}

TEST_F(DvdInput, TitlesAndStreamsTheDiscLacksAreRefusedByName)
{
    struct Case {
        std::string text;
        const char* named;
    };
    const Case cases[] = {
        {input(3, 1, 1, 0), "no title 3"},
        {input(1, 1, 4, 0x80), "value 4 of ToChapter"},
        {input(2, 1, 1, 0x80), "value 128 of AudioID"},
        {input(1, 1, 3, 0x80, 0x25), "value 37 of SubtitleID"},
        {input(1, 1, 1, 0, 0, 2, 0, s_dir->path() / "nothing"), "nothing"},
    };
    for (const Case& c : cases) {
        engine::Decoder decoder;
        EXPECT_FALSE(decoder.loadFile(c.text)) << c.text;
        EXPECT_NE(decoder.lastErrMsg().find(c.named), std::string::npos) << decoder.lastErrMsg();
    }
}

// Copies the fixture with the named files of it changed by `damage`.
fs::path damagedCopy(const fs::path& dvd, const fs::path& dir, const std::vector<std::string>& names,
                     const std::function<void(std::string&)>& damage)
{
    fs::copy(dvd, dir, fs::copy_options::recursive);
    for (const std::string& name : names) {
        const fs::path file = dir / "VIDEO_TS" / name;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        damage(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    return dir;
}

TEST_F(DvdInput, ADamagedDiscGivesAnErrorNotACrash)
{
    struct Damage {
        const char* name;
        std::vector<std::string> files;
        std::function<void(std::string&)> change;
        const char* says;
    };
    // The IFO and its backup alike, or libdvdread reads the backup instead.
    const std::vector<std::string> ifo{"VTS_01_0.IFO", "VTS_01_0.BUP"};
    const Damage damages[] = {
        {"IFO cut short", ifo, [](std::string& b) { b.resize(200); }, "title set 1"},
        // From the title table on (sector 1 onwards): program chains, cells and their sectors.
        {"IFO tables overwritten", ifo,
         [](std::string& b) { std::fill(b.begin() + std::min<size_t>(b.size(), 2048), b.end(), '\xff'); },
         ""},
        {"IFO tables scrambled", ifo,
         [](std::string& b) {
             for (size_t i = 2048; i < b.size(); ++i)
                 b[i] = char((i * 7919) >> 3);
         },
         ""},
        // A rip cut short: the cells lie beyond the end of the video files.
        {"VOB cut short",
         {"VTS_01_1.VOB"},
         [](std::string& b) { b.resize(b.size() / 2 / 2048 * 2048); },
         "beyond the end"},
    };
    int n = 0;
    for (const Damage& d : damages) {
        const fs::path copy = damagedCopy(s_dvd, m_dir / ("dvd" + std::to_string(n++)), d.files, d.change);
        engine::Decoder decoder;
        EXPECT_FALSE(decoder.loadFile(input(1, 1, 3, 0, 0, 2, 0, copy))) << d.name;
        const std::string& error = decoder.lastErrMsg();
        EXPECT_NE(error.find(copy.string()), std::string::npos) << d.name << ": " << error;
        EXPECT_NE(error.find(d.says), std::string::npos) << d.name << ": " << error;
        // The conversion path says so too, as a failed task.
        EXPECT_NE(convert(input(1, 1, 3, 0, 0, 2, 0, copy), m_dir / "x.mkv"), "") << d.name;
    }
}

TEST_F(DvdInput, RandomlyDamagedIfosNeverTakeTheProgramDown)
{
    // Bytes changed anywhere past the IFO's header, where the chains, cells and stream tables are;
    // some such files make libdvdread itself fault. Each one either opens or is refused by name.
    int refused = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const fs::path copy = damagedCopy(s_dvd, m_dir / ("r" + std::to_string(seed)),
                                          {"VTS_01_0.IFO", "VTS_01_0.BUP"}, [seed](std::string& b) {
                                              unsigned x = seed * 2654435761u;
                                              for (int i = 0; i < 8; ++i) {
                                                  x = x * 1103515245u + 12345u;
                                                  b[256 + (x >> 8) % (b.size() - 256)] = char(x >> 24);
                                              }
                                          });
        engine::Decoder decoder;
        if (!decoder.loadFile(input(1, 1, 3, 0, 0, 2, 0, copy))) {
            ++refused;
            EXPECT_NE(decoder.lastErrMsg().find(copy.string()), std::string::npos) << decoder.lastErrMsg();
        }
        fs::remove_all(copy);
    }
    EXPECT_GT(refused, 0) << "no damage reached the reading: the test damages nothing that matters";
}

TEST_F(DvdInput, ThePlayerOpensATitleAndShowsItsPictures)
{
    engine::QueueDispatcher dispatcher;
    auto hub = std::make_shared<engine::scheduler::EventHub>(dispatcher);
    std::atomic<int> frames{0};
    std::atomic<int64_t> lastUs{0};
    {
        engine::player::Player player(hub, 1);
        player.setFrameSink([&](const engine::Image&, int64_t us) {
            ++frames;
            lastUs = us;
        });
        ASSERT_TRUE(player.open(input(1, 2, 3, 0x80), false)) << player.lastError();
        EXPECT_NEAR(double(player.durationUs()), 1.8e6, 1e4);
        EXPECT_EQ(player.videoWidth(), 720);
        ASSERT_TRUE(dispatcher.runUntil([&] { return player.state() == engine::PlayState::End; }, 20s));
        player.stop();
    }
    hub->detach();
    EXPECT_GE(frames.load(), 10); // of 45; a loaded machine may drop some
    EXPECT_GE(lastUs.load(), 1'500'000);
}

} // namespace
