// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <X11/Xlib.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "common/media_fixtures.h"
#include "common/xvfb_server.h"
#include "encoder_test_support.h"
#include "engine/capture/capture_input.h"
#include "engine/encoder.h"
#include "engine/filters/native_stage.h"
#include "engine/options/option_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ends blocking capture reads once its deadline has passed (a test's "stop").
class Deadline : public engine::io::Interrupter {
public:
    // This arms the deadline before a read; until it is called, the stored end is the clock's
    // maximum.
    void after(std::chrono::milliseconds ms) { m_end = (Clock::now() + ms).time_since_epoch().count(); }
    // The check compares raw tick counts of the steady clock; the atomic lets the reading side
    // check while the test thread sets a new deadline.
    bool interrupted() override { return Clock::now().time_since_epoch().count() >= m_end.load(); }

private:
    // The end starts at the largest time point, so a Deadline that is never armed never
    // interrupts, which openError relies on.
    std::atomic<Clock::rep> m_end{Clock::time_point::max().time_since_epoch().count()};
};

// Sound from ALSA's "null" plug-in as the default device: silence, no sound card needed. Set once per
// process, before ALSA first reads its configuration.
void useNullSoundDevice()
{
    // Removed when the test program ends; ALSA may read it until then.
    struct Config {
        // The process id in the name keeps test processes that run at the same time from sharing
        // one file.
        fs::path file = fs::temp_directory_path() / ("wavelorn-capture-asound-" + std::to_string(getpid()));
        Config()
        {
            // The stream is a temporary, so the file is written and closed at the end of this
            // statement, before the environment points to it.
            std::ofstream(file) << "pcm.!default { type null }\n";
            // The last argument, 1, replaces any ALSA_CONFIG_PATH that is already set.
            setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
        }
        ~Config()
        {
            std::error_code ec;
            fs::remove(file, ec);
        }
    };
    // As a function-local static, the Config is built only on the first call, and its destructor
    // runs at program exit.
    static const Config config;
}

// Parses the option text into the part's spec; a parse failure fails the test, but the part is
// still returned with whatever the parser left in spec.
engine::capture::CapturePart part(const std::string& location, const std::string& options)
{
    engine::capture::CapturePart p;
    p.location = location;
    std::string error;
    EXPECT_TRUE(engine::options::parseInputOptions(options, p.spec, error)) << error;
    return p;
}

// Opens with a Deadline that is never armed, so a failure comes from the options and not from a
// stop; it expects the open to fail and returns its message.
std::string openError(const std::vector<engine::capture::CapturePart>& parts)
{
    Deadline never;
    std::string error;
    auto ctx = engine::capture::openCapture(parts, &never, error);
    EXPECT_FALSE(ctx) << "opened although it should not";
    return error;
}

void warpPointer(int x, int y)
{
    // Passing nullptr makes Xlib connect to the display named by the DISPLAY environment variable.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    // XSync waits until the server has handled the warp, so the pointer has moved before any
    // capture is opened.
    XSync(d, False);
    XCloseDisplay(d);
}

struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels; // BGR0 rows, 4 bytes a pixel
    // Whether any pixel within `radius` of (x, y) is not black.
    bool litNear(int x, int y, int radius) const
    {
        // Rows and columns run from the point minus radius up to, but not including, the point
        // plus radius, clipped to the picture, so a point near an edge checks only the part
        // inside.
        for (int row = std::max(0, y - radius); row < std::min(height, y + radius); ++row)
            for (int col = std::max(0, x - radius); col < std::min(width, x + radius); ++col) {
                // Example: in a picture 641 wide, pixel (60, 45) starts at byte (45 * 641 + 60) *
                // 4 = 115620.
                const size_t at = (size_t(row) * size_t(width) + size_t(col)) * 4;
                // Only the blue, green and red bytes count; the fourth byte of BGR0 is ignored.
                if (pixels[at] || pixels[at + 1] || pixels[at + 2])
                    return true;
            }
        return false;
    }
};

// Opens the screen with the given options, reads a single packet and takes it as one whole
// picture; the size check below confirms that a packet carries width * height * 4 bytes.
Picture firstPicture(const std::string& options)
{
    // This is declared before ctx, so ctx, which holds its address, is destroyed first on return.
    Deadline stop;
    std::string error;
    auto ctx = engine::capture::openCapture({part("", "-f screencapture " + options)}, &stop, error);
    Picture picture;
    EXPECT_TRUE(ctx) << error;
    if (!ctx)
        return picture;
    const AVCodecParameters* par = ctx->streams[0]->codecpar;
    EXPECT_EQ(par->format, AV_PIX_FMT_BGR0);
    picture.width = par->width;
    picture.height = par->height;
    // The deadline is armed only after the open, so the open itself is not cut short; the first
    // read then has 10 s.
    stop.after(std::chrono::seconds(10));
    AVPacket* pkt = av_packet_alloc();
    EXPECT_EQ(av_read_frame(ctx.get(), pkt), 0);
    picture.pixels.assign(reinterpret_cast<const char*>(pkt->data), size_t(pkt->size));
    EXPECT_EQ(picture.pixels.size(), size_t(picture.width) * size_t(picture.height) * 4);
    av_packet_free(&pkt);
    return picture;
}

// Each test gets its own virtual X server, 641 by 481 at 24 bits.
class ScreenCaptureTest : public ::testing::Test {
protected:
    // Odd sides on purpose; "-br" gives a black root, so only the pointer lights pixels.
    testmedia::XvfbServer m_x{"641x481x24"};
};

TEST_F(ScreenCaptureTest, TheAreaFollowsOffsetAndSizeAndThePointerIsDrawnOnlyWhenAsked)
{
    warpPointer(60, 45);
    Picture whole = firstPicture("-r 10 -capture_flags +client+cursor");
    EXPECT_EQ(whole.width, 641);
    EXPECT_EQ(whole.height, 481);
    EXPECT_TRUE(whole.litNear(60, 45, 12));
    // A point far from the pointer stays black, since nothing else is drawn on the root.
    EXPECT_FALSE(whole.litNear(400, 300, 12));

    Picture hidden = firstPicture("-r 10 -capture_flags +showframe+client-cursor");
    // With -cursor in the flags the pointer is left out, so the same spot is black.
    EXPECT_FALSE(hidden.litNear(60, 45, 12));

    // The pointer at (60, 45) of the screen stands at (50, 25) of the area whose top left is (10, 20).
    Picture area = firstPicture("-r 10 -capture_offset 10,20 -s 100,50");
    EXPECT_EQ(area.width, 100);
    EXPECT_EQ(area.height, 50);
    EXPECT_TRUE(area.litNear(50, 25, 12));

    // An area reaching past the screen's edge is cut to the screen.
    Picture edge = firstPicture("-r 10 -capture_offset 600,400 -s 100,100");
    // 641 - 600 = 41 and 481 - 400 = 81 pixels remain inside the screen.
    EXPECT_EQ(edge.width, 41);
    EXPECT_EQ(edge.height, 81);
}

// Two seconds at 5 frames a second give 10 frames; the odd 641 by 481 screen is scaled to the even
// 640 by 480 that the output asks for.
TEST_F(ScreenCaptureTest, ARecordingOfTwoSecondsAtFiveFramesHasTenPicturesOfTheScreenEvenRounded)
{
    testmedia::TempDir dir;
    const fs::path out = dir / "screen.mp4";
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask("", {"-f screencapture -input_type desktop -capture_offset 0,0 -s 641,481 -r 5 "
                                   "-capture_flags +showframe+client+cursor"}),
              0)
        << encoder.lastErrMsg();
    ASSERT_EQ(encoder.setOutput(0, out.string(),
                                {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -s 640x480 -r 5 -t 2 -an"}),
              0)
        << encoder.lastErrMsg();
    const auto began = Clock::now();
    auto result = enctest::runAll(encoder, dispatcher, 1, std::chrono::seconds(60));
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_FALSE(result.timedOut);
    ASSERT_TRUE(result.ends.front().finished) << result.ends.front().exceptionMsg;
    auto facts = enctest::probe(out.string(), "v:0");
    EXPECT_EQ(facts["width"], "640");
    EXPECT_EQ(facts["height"], "480");
    EXPECT_EQ(facts["nb_frames"], "10");
    // The pictures are taken one a frame period, not as fast as they can be copied.
    EXPECT_GT(took, 1.6);
    // A live source has no length: the progress shows the time recorded so far.
    ASSERT_FALSE(result.progress.empty());
    EXPECT_GT(result.progress.back().currentDuration, 0);
}

// The offset "10" has no comma, so the task fails when its input opens, the input's message
// reaches the task's end, and no output file is left behind.
TEST_F(ScreenCaptureTest, AnOffsetWithoutACommaFailsTheTaskWithTheInputsMessage)
{
    testmedia::TempDir dir;
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask("", {"-f screencapture -capture_offset 10 -r 5"}), 0) << encoder.lastErrMsg();
    ASSERT_EQ(encoder.setOutput(0, (dir / "x.mp4").string(), {"-c:v libx264 -preset ultrafast -an"}), 0);
    auto result = enctest::runAll(encoder, dispatcher, 1, std::chrono::seconds(60));
    ASSERT_FALSE(result.timedOut);
    EXPECT_FALSE(result.ends.front().finished);
    EXPECT_NE(result.ends.front().exceptionMsg.find("Couldn't parse capture-offset."), std::string::npos)
        << result.ends.front().exceptionMsg;
    EXPECT_FALSE(fs::exists(dir / "x.mp4"));
}

TEST_F(ScreenCaptureTest, OpenFailuresCarryTheDevicesWords)
{
    // This runs before any wavecapture case below opens, so those cases reach the null device.
    useNullSoundDevice();
    struct Case {
        const char* location;
        const char* options;
        const char* words;
    };
    // "700,0" lies past the 641-pixel width, and 2147483647 is an id never registered with
    // LiveValues.
    const Case cases[] = {
        {"", "-f screencapture -capture_offset 10", "Couldn't parse capture-offset."},
        {"", "-f screencapture -input_type window",
         "Invalid capture input type: \"window\", it should be hwnd, title or desktop"},
        {"abc", "-f screencapture -input_type hwnd",
         "Invalid capture parameter: \"abc\", it should be a window handle"},
        {"No such window", "-f screencapture -input_type title", "Could not find window: \"No such window\""},
        {"", "-f screencapture -capture_offset 700,0", "Invalid properties, aborting"},
        {"-1", "-f wavecapture -sample_fmt s32", "Invalid sample format: \"s32\", it should be u8 or s16"},
        {"-1", "-f wavecapture -channels 0", "Invalid channels 0"},
        {"x", "-f wavecapture", "Invalid device identifier: \"x\""},
        {"-1", "-f wavecapture -pause_pointer 2147483647", "no live value 2147483647"},
        {"-1", "-f wavecapture -bufsize many", "Invalid value \"many\" for the option -bufsize"},
    };
    for (const Case& c : cases) {
        const std::string error = openError({part(c.location, c.options)});
        EXPECT_NE(error.find(c.words), std::string::npos) << c.options << " gave: " << error;
        // A recording has a picture and a sound input: the words say which one failed.
        const bool sound = std::string_view(c.options).find("wavecapture") != std::string_view::npos;
        EXPECT_NE(error.find(sound ? "the sound input" : "the screen"), std::string::npos) << error;
    }
}

TEST(CameraCapture, WithoutACameraTheInputSaysNoDeviceWasFound)
{
    // Any of /dev/video0 to /dev/video9 counts as a camera, and the test is then skipped instead
    // of opening it.
    for (int i = 0; i < 10; ++i)
        if (fs::exists("/dev/video" + std::to_string(i)))
            GTEST_SKIP() << "this machine has a video device";
    const std::string error = openError({part("0", "-f vfwcapture -r 15")});
    EXPECT_NE(error.find("No VFW device found"), std::string::npos) << error;
    EXPECT_NE(error.find("the webcam"), std::string::npos) << error;
}

TEST(SoundCapture, DeliversPacketsAndNoneWhilePaused)
{
    useNullSoundDevice();
    // The shared atomic is registered under an id that the sound input receives through
    // -pause_pointer; storing 1 pauses it and storing 0 resumes it.
    auto flag = std::make_shared<std::atomic<int>>(0);
    const int id = engine::filters::LiveValues::add(flag);
    Deadline stop;
    std::string error;
    auto ctx = engine::capture::openCapture(
        {part("-1", "-f wavecapture -ar 8000 -ac 2 -sample_fmt s16 -pause_pointer " + std::to_string(id))},
        &stop, error);
    ASSERT_TRUE(ctx) << error;
    const AVCodecParameters* par = ctx->streams[0]->codecpar;
    EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(par->sample_rate, 8000);
    AVPacket* pkt = av_packet_alloc();
    // Reads until the deadline; how many packets came.
    auto packetsWithin = [&](std::chrono::milliseconds span) {
        stop.after(span);
        int count = 0;
        // Each read blocks until a packet comes or the deadline interrupts it; av_read_frame then
        // returns nonzero and the loop ends.
        while (av_read_frame(ctx.get(), pkt) == 0) {
            EXPECT_GT(pkt->size, 0);
            ++count;
            av_packet_unref(pkt);
        }
        return count;
    };
    EXPECT_GT(packetsWithin(std::chrono::milliseconds(1500)), 0);
    flag->store(1);
    packetsWithin(std::chrono::milliseconds(600)); // what was on its way before the pause
    // After the drain, a paused input must deliver nothing for a full 1.5 s.
    EXPECT_EQ(packetsWithin(std::chrono::milliseconds(1500)), 0);
    flag->store(0);
    EXPECT_GT(packetsWithin(std::chrono::milliseconds(1500)), 0);
    av_packet_free(&pkt);
    // The capture is closed before its id leaves LiveValues, so no open input still refers to the
    // id when it is removed.
    ctx.reset();
    engine::filters::LiveValues::remove(id);
}

} // namespace
