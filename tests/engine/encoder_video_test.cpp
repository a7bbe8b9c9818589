// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"
#include "engine/filters/graph_text.h"

namespace {

using enctest::probe;
using enctest::runAll;

// Converts generated clips with the encoder and checks the results with ffprobe and ffmpeg. It
// covers codec, picture size and tag per container, overlays from files whose names hold
// filter-graph syntax, a per-frame input hook, joined inputs, constant output rates, sound that
// starts late, and stream selection. Every test builds a QueueDispatcher and an Encoder, adds a
// task with addTask (and further parts with addInput), sets its output with setOutput, and runs it
// through runAll. VideoCase holds one format row, with each expected value kept as the text
// ffprobe prints.
struct VideoCase {
    const char* name;
    const char* ext;
    const char* options;
    const char* codec;
    const char* width;
    const char* height;
    const char* tag; // "" = not checked

    // gtest prints a failing case by its name instead of its raw bytes.
    friend void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }
};

class VideoConversion : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoConversion, WritesTheAskedCodecAndPicture)
{
    const VideoCase& c = GetParam();
    testmedia::TempDir dir;
    auto clip = testmedia::testClip(dir.path(), "clip.mp4", 1.0, 320, 240);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    // Reads the clip from zero microseconds on.
    ASSERT_EQ(encoder.addTask(clip, {" -ss_microsecond 0"}), 0) << encoder.lastErrMsg();
    auto out = (dir / (std::string("out") + c.ext)).string();
    ASSERT_EQ(encoder.setOutput(0, out, {c.options}), 0) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    auto v = probe(out, "v:0");
    EXPECT_EQ(v["codec_name"], c.codec);
    EXPECT_EQ(v["width"], c.width);
    EXPECT_EQ(v["height"], c.height);
    // An empty tag string skips the check; only the DIVX row sets one.
    if (*c.tag) {
        EXPECT_EQ(v["codec_tag_string"], c.tag);
    }
    // The output must also hold a sound stream.
    EXPECT_FALSE(probe(out, "a:0").empty());
    // Within 0.1 s of the 1 s clip.
    EXPECT_NEAR(enctest::probeDuration(out), 1.0, 0.1);
}

// The last argument names each test after its row, e.g.
// Formats/VideoConversion.WritesTheAskedCodecAndPicture/avi_divx. In the avi row the 300x240 crop
// is padded back to 320x240, and the mpeg row has no scaling, so both expect the clip's own
// 320x240.
INSTANTIATE_TEST_SUITE_P(
    Formats, VideoConversion,
    testing::Values(
        VideoCase{"mp4_h264", ".mp4",
                  " -c:a aac -ac 2 -ar 44100 -b:a 128k -c:v libx264 -r 25 -b:v 800k -preset ultrafast"
                  " -vf \"scale=160:120\"",
                  "h264", "160", "120", ""},
        VideoCase{
            "avi_divx", ".avi",
            " -c:a libmp3lame -ac 2 -ar 44100 -b:a 128k -c:v mpeg4 -r 25 -b:v 800k -c:v mpeg4 -tag:v DIVX"
            " -vstrict unofficial -vol 384 -aspect 4:3 -vf \"nativeeq=10:0,nativehue=0:-20,yadif,"
            "crop=300:240:10:0,pad=320:240:10:0:black,vflip,scale=320:240\"",
            "mpeg4", "320", "240", "DIVX"},
        VideoCase{"wmv", ".wmv", " -c:a wmav2 -ac 2 -ar 44100 -b:a 128k -c:v wmv2 -r 15 -b:v 500k -s 176x144",
                  "wmv2", "176", "144", ""},
        VideoCase{"flv", ".flv",
                  " -c:a libmp3lame -ac 1 -ar 22050 -b:a 64k -c:v flv -r 25 -b:v 300k "
                  "-vf \"scale=320:240\"",
                  "flv1", "320", "240", ""},
        VideoCase{"mpeg", ".mpg", " -c:a mp2 -ac 2 -ar 44100 -b:a 192k -c:v mpeg2video -r 25 -b:v 2000k",
                  "mpeg2video", "320", "240", ""},
        VideoCase{"webm", ".webm",
                  " -c:a libvorbis -ac 2 -ar 44100 -b:a 96k -c:v libvpx -r 25 -b:v 300k "
                  "-vf \"scale=160:120\"",
                  "vp8", "160", "120", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoOverlay, DrawsAPictureFromAFileWhoseNameHoldsGraphSyntax)
{
    testmedia::TempDir dir;
    auto clip = testmedia::testClip(dir.path(), "clip.mp4", 0.5, 320, 240, false);
    // The name holds a quote, brackets, a comma, a semicolon, a colon and a backslash, each of
    // which has a meaning inside a filter graph.
    auto logo = dir / "it's [a], b;c:d\\e.png";
    ASSERT_TRUE(
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"}, logo));
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(clip, {""}), 0) << encoder.lastErrMsg();
    // The test passes only if escapeFilterPath turns the whole path into one argument of movie=;
    // the logo is then laid at 0:0.
    std::string graph = "movie=" + engine::filters::escapeFilterPath(logo.string()) +
                        " [watermark]; [in] [watermark] overlay=0:0, nativeeq=0:0,scale=320:240 [out]";
    auto out = (dir / "overlay.mp4").string();
    ASSERT_EQ(encoder.setOutput(0, out, {"-c:v libx264 -preset ultrafast -vf \"" + graph + "\""}), 0)
        << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    // The top-left corner is red: compare the average colour of the corner.
    std::string rgb =
        testmedia::runProgram({"ffmpeg", "-v", "error", "-i", out, "-vf", "crop=16:16:8:8,scale=1:1",
                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(rgb.size(), 3u);
    // Red above 200 and green below 60 leave room for lossy coding.
    EXPECT_GT(uint8_t(rgb[0]), 200);
    EXPECT_LT(uint8_t(rgb[1]), 60);
}

TEST(VideoOverlay, RefusesAPlaylistAsThePicture)
{
    testmedia::TempDir dir;
    auto clip = testmedia::testClip(dir.path(), "clip.mp4", 0.5, 320, 240, false);
    // The file is named like a picture, but its text is an ffconcat playlist.
    auto list = dir / "logo.png";
    {
        std::FILE* f = std::fopen(list.c_str(), "w");
        std::fputs("ffconcat version 1.0\nfile '/etc/passwd'\n", f);
        std::fclose(f);
    }
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(clip, {""}), 0);
    std::string graph = "movie=" + engine::filters::escapeFilterPath(list.string()) +
                        " [watermark]; [in] [watermark] overlay=0:0, scale=320:240 [out]";
    ASSERT_EQ(encoder.setOutput(0, (dir / "o.mp4").string(), {"-c:v libx264 -vf \"" + graph + "\""}), 0);
    auto run = runAll(encoder, dispatcher, 1);
    // The task must end in an exception and leave no o.mp4.
    EXPECT_TRUE(run.ends.at(0).exception);
    EXPECT_FALSE(std::filesystem::exists(dir / "o.mp4"));
}

TEST(VideoHook, SeesEveryFrameBeforeTheFiltersAndItsDrawingReachesTheOutput)
{
    testmedia::TempDir dir;
    auto clip = testmedia::testClip(dir.path(), "clip.mp4", 0.4, 320, 240, false);
    // The hook runs once at 24 and once at 32 bits per pixel, each time with its own dispatcher
    // and encoder.
    for (int bits : {24, 32}) {
        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        int frames = 0, width = 0;
        encoder.setOnVideoInputHook([&](engine::HookInfo& info) {
            ++frames;
            width = info.bitmap->width;
            // A white square at the top-left corner of the source picture.
            for (int y = 0; y < 40; ++y)
                std::fill_n(info.bitmap->row(y), 40 * info.bitmap->bytesPerPixel(), uint8_t(255));
        });
        ASSERT_EQ(encoder.addTask(clip, {""}), 0);
        engine::OutputOptions options{
            "-c:v libx264 -preset ultrafast -vf \"crop=160:120:0:0,scale=160:120\""};
        // The hook is switched on in the output options, together with the pixel depth it
        // receives.
        options.videoInputHook = true;
        options.videoHookBitsPixel = bits;
        auto out = (dir / ("hook" + std::to_string(bits) + ".mp4")).string();
        ASSERT_EQ(encoder.setOutput(0, out, options), 0) << encoder.lastErrMsg();
        auto run = runAll(encoder, dispatcher, 1);
        ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
        // The 0.4 s clip yields 10 frames, and the hook must see each one.
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(width, 320); // before the crop
        // The 20x20 crop at 5,5 sits inside the 40x40 square, which the top-left 160x120 crop
        // keeps; averaged to one gray pixel, it must stay near white.
        std::string px =
            testmedia::runProgram({"ffmpeg", "-v", "error", "-i", out, "-vf", "crop=20:20:5:5,scale=1:1",
                                   "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        ASSERT_EQ(px.size(), 1u);
        EXPECT_GT(uint8_t(px[0]), 230) << bits;
    }
}

TEST(VideoJoin, WritesPartsOfOtherSizesOneAfterAnother)
{
    testmedia::TempDir dir;
    auto a = testmedia::testClip(dir.path(), "a.mp4", 1.0, 320, 240);
    auto b = testmedia::testClip(dir.path(), "b.mp4", 1.0, 176, 144);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(a, {""}), 0);
    // addInput attaches b as a second part of task 0; join makes the output play the parts one
    // after another.
    ASSERT_GE(encoder.addInput(0, b, {""}), 0) << encoder.lastErrMsg();
    engine::OutputOptions options{" -c:a aac -ac 2 -ar 44100 -b:a 128k -c:v libx264 -r 25 -preset ultrafast"};
    options.join = true;
    auto out = (dir / "joined.mp4").string();
    ASSERT_EQ(encoder.setOutput(0, out, options), 0) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    EXPECT_NEAR(enctest::probeDuration(out), 2.0, 0.1);
    auto v = probe(out, "v:0");
    // The output keeps the first part's width of 320, though b is 176 wide.
    EXPECT_EQ(v["width"], "320");
    // The first part's sound decodes to 1.02 s (its AAC end padding stays), so the second part starts
    // there and the first part's last picture is held until then: 26 + 25 pictures at the constant rate.
    EXPECT_EQ(v["nb_frames"], "51");
    // The last progress report has reached the full joined length.
    EXPECT_EQ(run.progress.back().totalDuration, run.progress.back().currentDuration);
}

// A constant output rate holds the last picture for its whole period: two seconds of 25 pictures a
// second stay 50 pictures at 25 and become 60 at 30, as long as the source.
TEST(VideoRate, KeepsTheLastPictureForItsWholePeriod)
{
    testmedia::TempDir dir;
    auto in = testmedia::testClip(dir.path(), "in.mp4", 2.0, 160, 120);
    // Each pair is an output rate and the frame count expected for the 2 s source.
    for (const auto& [rate, frames] : {std::pair{"25", "50"}, std::pair{"30", "60"}}) {
        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        ASSERT_EQ(encoder.addTask(in, {""}), 0);
        auto out = (dir / (std::string("out") + rate + ".mp4")).string();
        engine::OutputOptions options{std::string(" -an -c:v libx264 -preset ultrafast -r ") + rate};
        ASSERT_EQ(encoder.setOutput(0, out, options), 0) << encoder.lastErrMsg();
        auto run = runAll(encoder, dispatcher, 1);
        ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
        EXPECT_EQ(probe(out, "v:0")["nb_frames"], frames) << rate;
        // Tighter than the other duration checks: 0.01 s.
        EXPECT_NEAR(enctest::probeDuration(out), 2.0, 0.01) << rate;
    }
}

// Where a tone first sounds in `file`, in seconds from the start of its timeline (0 when its sound
// starts with the tone); -1 when it never does.
double toneOnset(const std::string& file)
{
    // aresample with async=1 and first_pts=0 fills the time before a late start with silence, so
    // sample positions count from the file's start; the sound is mono, 8000 samples a second,
    // 16-bit little-endian.
    const std::string pcm = testmedia::runProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-af",
                                                   "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "8000",
                                                   "-f", "s16le", "-"});
    // Two bytes per sample: byte 24000 is sample 12000, which is 1.5 s at 8000 samples a second.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int16_t v = int16_t(uint8_t(pcm[i]) | (uint8_t(pcm[i + 1]) << 8));
        // Only samples beyond ±2000 count as tone, so near-silence is passed over.
        if (v > 2000 || v < -2000)
            return double(i / 2) / 8000;
    }
    return -1;
}

// Camera and broadcast recordings often start their sound a little after their picture. Converted, the
// sound keeps its place beside the picture instead of moving to the start.
TEST(AudioSync, SoundThatStartsAfterThePictureKeepsItsPlace)
{
    testmedia::TempDir dir;
    const std::string in = (dir / "late sound.mkv").string();
    // A beep 1.0 s into a sound that starts 0.5 s into the picture: 1.5 s into the file.
    ASSERT_TRUE(testmedia::makeWithFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=3", "-itsoffset", "0.5", "-f", "lavfi", "-i",
         "sine=f=1000:d=2.5,volume=enable='not(between(t,1.0,1.2))':volume=0", "-map", "0", "-map", "1",
         "-c:v", "mpeg4", "-c:a", "pcm_s16le"},
        in));
    // The volume filter switches on whole frames of sound, so the beep begins near 1.5 s, not on it.
    const double onset = toneOnset(in);
    // Checks the fixture first, so a wrong onset in the output is not blamed on the input.
    ASSERT_NEAR(onset, 1.5, 0.05) << "the fixture's sound does not start late";
    const std::string out = (dir / "out.mkv").string();
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(in, {""}), 0) << encoder.lastErrMsg();
    ASSERT_EQ(encoder.setOutput(0, out, {" -c:v mpeg4 -c:a pcm_s16le"}), 0) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    // The converted beep must lie within 10 ms of the source's onset, not 0.5 s earlier.
    EXPECT_NEAR(toneOnset(out), onset, 0.01);
    // The 3 s of picture set the length.
    EXPECT_NEAR(enctest::probeDuration(out), 3.0, 0.05);
}

TEST(AudioJoin, KeepsTimeContinuousAcrossRates)
{
    testmedia::TempDir dir;
    auto a = testmedia::sineWav(dir.path(), 1.0, 44100, 2);
    // b differs from a in both sample rate and channel count.
    auto b = testmedia::sineWav(dir.path(), 0.5, 22050, 1);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(a, {" -vn"}), 0);
    ASSERT_GE(encoder.addInput(0, b, {" -vn"}), 0);
    // The third part is a again, from 0.5 s on: 1.0 + 0.5 + 0.5 gives the expected 2.0 s.
    ASSERT_GE(encoder.addInput(0, a, {" -vn -ss_microsecond 500000"}), 0);
    engine::OutputOptions options{" -c:a libmp3lame -b:a 128k"};
    options.join = true;
    auto out = (dir / "joined.mp3").string();
    ASSERT_EQ(encoder.setOutput(0, out, options), 0) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    EXPECT_NEAR(enctest::probeDuration(out), 2.0, 0.06);
    // The joined file takes the first part's 44100 rate.
    EXPECT_EQ(probe(out, "a:0")["sample_rate"], "44100");
}

TEST(StreamMap, PicksTheAskedAudioTrack)
{
    testmedia::TempDir dir;
    auto two = dir / "two.mkv";
    // Stream 0 is video, stream 1 a 440 Hz tone and stream 2 mono silence.
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-f",   "lavfi", "-i",   "testsrc=s=160x120:d=0.5",
                                           "-f",   "lavfi", "-i",   "sine=f=440:d=0.5",
                                           "-f",   "lavfi", "-i",   "anullsrc=cl=mono:d=0.5",
                                           "-map", "0",     "-map", "1",
                                           "-map", "2",     "-c:v", "libx264",
                                           "-c:a", "flac"},
                                          two));
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(two, {""}), 0);
    auto out = (dir / "second.mkv").string();
    // Maps the video and the silent track and leaves out the tone.
    ASSERT_EQ(encoder.setOutput(0, out, {" -map 0:0 -map 0:2 -c:a flac -c:v libx264"}), 0);
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    EXPECT_LT(enctest::meanVolume(out), -90); // the silent track
    // The encoder keeps task 0, so the new task is number 1.
    ASSERT_EQ(encoder.addTask(two, {""}), 1);
    // The input has only three streams, so 0:7 names none, and the failure must say so with the
    // words "no stream 7".
    ASSERT_EQ(encoder.setOutput(1, (dir / "bad.mkv").string(), {" -map 0:7"}), 1);
    auto bad = runAll(encoder, dispatcher, 1);
    EXPECT_NE(bad.ends.at(1).exceptionMsg.find("no stream 7"), std::string::npos) << bad.ends[1].exceptionMsg;
}

} // namespace
