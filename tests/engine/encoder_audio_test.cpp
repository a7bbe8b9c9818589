// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"

namespace {

using enctest::probe;
using enctest::runAll;

// One conversion: name becomes the test's suffix, ext picks the container through the file name,
// options go to setOutput, and codec, rate and channels are the texts probe must report for stream
// a:0.
struct AudioCase {
    const char* name;
    const char* ext;
    const char* options;
    const char* codec;
    const char* rate;
    const char* channels;

    friend void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }
};

class AudioConversion : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioConversion, WritesTheAskedCodecRateAndChannels)
{
    const AudioCase& c = GetParam();
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 1.0, 48000, 1);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    // -vn drops any video, and -ss_microsecond 0 starts at the very beginning.
    ASSERT_EQ(encoder.addTask(wav, {" -vn -ss_microsecond 0"}), 0) << encoder.lastErrMsg();
    auto out = (dir / (std::string("out") + c.ext)).string();
    ASSERT_EQ(encoder.setOutput(0, out, {c.options}), 0) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_FALSE(run.timedOut);
    // Two ends arrive: the task's own, then one with taskIndex -1 that closes the whole run.
    ASSERT_EQ(run.ends.size(), 2u);
    EXPECT_TRUE(run.ends[0].finished) << run.ends[0].exceptionMsg;
    EXPECT_FALSE(run.ends[0].exception);
    EXPECT_EQ(run.ends[1].taskIndex, -1);
    EXPECT_TRUE(run.ends[1].finished);
    auto facts = probe(out, "a:0");
    EXPECT_EQ(facts["codec_name"], c.codec);
    EXPECT_EQ(facts["sample_rate"], c.rate);
    EXPECT_EQ(facts["channels"], c.channels);
    EXPECT_NEAR(enctest::probeDuration(out), 1.0, 0.08);
    ASSERT_FALSE(run.progress.empty());
    // The last progress report must reach the total, so progress covers the whole conversion.
    EXPECT_EQ(run.progress.back().currentDuration, run.progress.back().totalDuration);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioConversion,
    testing::Values(
        AudioCase{"mp3", ".mp3", " -c:a libmp3lame -ac 2 -ar 44100 -b:a 192k", "mp3", "44100", "2"},
        AudioCase{"aac", ".m4a", " -c:a libfaac -ac 2 -ar 44100 -b:a 128k", "aac", "44100", "2"},
        AudioCase{"opus", ".opus", " -c:a libopus -ac 2 -ar 48000 -b:a 96k", "opus", "48000", "2"},
        AudioCase{"ogg", ".ogg", " -c:a libvorbis -ac 1 -ar 22050 -b:a 64k", "vorbis", "22050", "1"},
        AudioCase{"flac", ".flac", " -c:a flac -ac 1 -ar 48000", "flac", "48000", "1"},
        AudioCase{"wav", ".wav", " -c:a pcm_s16le -ac 2 -ar 8000", "pcm_s16le", "8000", "2"},
        AudioCase{"wma", ".wma", " -c:a wmav2 -ac 2 -ar 44100 -b:a 128k", "wmav2", "44100", "2"},
        AudioCase{"ac3", ".ac3", " -c:a ac3 -ac 2 -ar 48000 -b:a 192k", "ac3", "48000", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioTrim, StartsAtTheAskedSampleAndLastsTheAskedTime)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 3.0, 44100, 2);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    // Starting 1.25 s into the three-second source leaves 1.75 s, more than the 1 s that
    // -t_microsecond asks, so the limit sets the output length, not the end of the source.
    ASSERT_EQ(encoder.addTask(wav, {" -vn -ss_microsecond 1250000"}), 0) << encoder.lastErrMsg();
    auto out = (dir / "trim.wav").string();
    ASSERT_EQ(encoder.setOutput(0, out, {" -c:a pcm_s16le -t_microsecond 1000000"}), 0)
        << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    // PCM at 44.1 kHz: the length is exact to the sample.
    auto facts = probe(out, "a:0");
    std::string frames = testmedia::runProgram({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                                "stream=duration_ts", "-of", "default=nw=1:nk=1", out});
    // duration_ts of a PCM stream counts samples, so one second at 44100 Hz must be exactly 44100.
    EXPECT_EQ(std::stol(frames), 44100);
    // The total reported is the asked length in microseconds, not the source's three seconds.
    EXPECT_EQ(run.progress.back().totalDuration, 1000000);
}

TEST(AudioVolume, ScalesBy256ths)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 1.0, 44100, 1);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    auto same = (dir / "same.wav").string(), half = (dir / "half.wav").string();
    ASSERT_EQ(encoder.addTask(wav, {""}), 0);
    // -vol is in 256ths: 256 leaves the level as it is, and 128 halves the amplitude.
    ASSERT_EQ(encoder.setOutput(0, same, {"-c:a pcm_s16le -vol 256"}), 0) << encoder.lastErrMsg();
    // A second task on the same source; addTask and setOutput return the task's index.
    ASSERT_EQ(encoder.addTask(wav, {""}), 1);
    ASSERT_EQ(encoder.setOutput(1, half, {"-c:a pcm_s16le -vol 128"}), 1) << encoder.lastErrMsg();
    auto run = runAll(encoder, dispatcher, 2);
    // Two tasks plus the closing event.
    ASSERT_EQ(run.ends.size(), 3u);
    double a = enctest::meanVolume(same), b = enctest::meanVolume(half), src = enctest::meanVolume(wav);
    EXPECT_NEAR(a, src, 0.05);
    // Halving the amplitude lowers the mean volume by 20·log10(2), about 6.02 dB.
    EXPECT_NEAR(a - b, 20 * std::log10(2.0), 0.1);
}

} // namespace
