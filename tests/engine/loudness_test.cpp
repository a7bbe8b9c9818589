// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/analysis/loudness.h"
#include "engine/encoder.h"

namespace {

// A 1 kHz sine of peak `amplitude` (0.1 = -20 dBFS), mono: by BS.1770 its loudness is
// 20 log10(amplitude) - 3.01 dB (the mean square of a sine) + 0.69 dB (the K-weighting at 1 kHz)
// - 0.691 = -23.01 LUFS at -20 dBFS. The extra expression adds what the case needs (a click).
std::filesystem::path tone(const testmedia::TempDir& dir, const std::string& name,
                           const std::string& expression, double seconds = 3.0)
{
    // Writes 48 kHz 24-bit PCM through ffmpeg's aevalsrc. The result of makeWithFfmpeg is not
    // checked, so a failed render shows up only in later assertions.
    auto out = dir / name;
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=" + expression + ":s=48000:d=" + std::to_string(seconds), "-c:a",
                               "pcm_s24le"},
                              out);
    return out;
}

// ffmpeg's own EBU R128 filter, independent of ours: integrated loudness and linear true peak.
std::pair<double, double> referenceLoudness(const std::string& file)
{
    // ebur128 with metadata=1 tags each frame, and csv=p=0 prints one "I,true_peak" line per
    // frame. The last non-empty line carries the final values.
    const std::string text = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-f", "lavfi", "-i", "amovie=" + file + ",ebur128=metadata=1:peak=true",
         "-show_entries", "frame_tags=lavfi.r128.I,lavfi.r128.true_peak", "-of", "csv=p=0"});
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    const auto comma = last.find(',');
    // With no comma, {1000, 1000} is returned. That pair is far outside every tolerance, so the
    // comparison fails instead of parsing nothing.
    if (comma == std::string::npos)
        return {1000, 1000};
    return {std::stod(last.substr(0, comma)), std::stod(last.substr(comma + 1))};
}

// Holds the run's end records together with the meter the output-written hook received, so a test
// can check that both refer to the same object.
struct Converted {
    enctest::RunResult run;
    std::shared_ptr<const engine::analysis::LoudnessMeter> written; // as the output-written hook saw it
};

Converted convert(const std::filesystem::path& in, const std::string& out,
                  const engine::OutputOptions& options,
                  const std::string& inputOptions = " -vn -ss_microsecond 0")
{
    // Builds a fresh encoder per call and captures info.loudness from the hook. It then adds one
    // task and one output and runs them to completion.
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    Converted result;
    encoder.setOnOutputWritten([&result](const engine::OutputWrittenInfo& info, std::string&) {
        result.written = info.loudness;
        return true;
    });
    EXPECT_EQ(encoder.addTask(in, {inputOptions}), 0) << encoder.lastErrMsg();
    EXPECT_EQ(encoder.setOutput(0, out, options), 0) << encoder.lastErrMsg();
    result.run = enctest::runAll(encoder, dispatcher, 1);
    return result;
}

// lufs is the expected integrated loudness; truePeak is the expected peak on a linear scale, where
// 0.1 is -20 dBFS.
struct ToneCase {
    const char* name;
    const char* options;
    double lufs;
    double truePeak;

    // Lets gtest print the case by its name instead of raw bytes.
    friend void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }
};

class ToneLoudness : public testing::TestWithParam<ToneCase> {};

// Mono into stereo spreads the channel at -3 dB on each side: the same loudness, a lower peak.
TEST_P(ToneLoudness, IsMeasuredOnTheEncodedSamples)
{
    const ToneCase& c = GetParam();
    testmedia::TempDir dir;
    const auto in = tone(dir, "tone.wav", "0.1*sin(2*PI*1000*t)");
    engine::OutputOptions options{c.options};
    options.measureLoudness = true;
    const Converted done = convert(in, (dir / "out.flac").string(), options);
    // The second end record belongs to no task and never carries a loudness.
    ASSERT_EQ(done.run.ends.size(), 2u);
    ASSERT_TRUE(done.run.ends[0].finished) << done.run.ends[0].exceptionMsg;
    const auto& measure = done.run.ends[0].loudness;
    ASSERT_TRUE(measure);
    // This compares pointers: the end record and the hook must share one meter.
    EXPECT_EQ(measure, done.written);
    ASSERT_TRUE(measure->integratedLufs());
    EXPECT_NEAR(*measure->integratedLufs(), c.lufs, 0.1);
    // Stereo gives 0.1 / √2 ≈ 0.0707 per side, which is 3 dB down. For a 1 kHz sine the true peak
    // and the sample peak agree within 0.002.
    EXPECT_NEAR(measure->truePeak(), c.truePeak, 0.002);
    EXPECT_NEAR(measure->samplePeak(), c.truePeak, 0.002);
    EXPECT_FALSE(done.run.ends[1].loudness);
}

// The stereo case also resamples to 44.1 kHz. The loudness must still come out at -23.01 LUFS.
INSTANTIATE_TEST_SUITE_P(Channels, ToneLoudness,
                         testing::Values(ToneCase{"mono", " -c:a flac -ac 1 -ar 48000", -23.01, 0.1},
                                         ToneCase{"stereo", " -c:a flac -ac 2 -ar 44100", -23.01, 0.0707}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Loudness, NotMeasuredUnlessAsked)
{
    testmedia::TempDir dir;
    const Converted done = convert(tone(dir, "tone.wav", "0.1*sin(2*PI*1000*t)", 1.0),
                                   (dir / "out.flac").string(), {" -c:a flac"});
    ASSERT_TRUE(done.run.ends.at(0).finished);
    EXPECT_FALSE(done.run.ends[0].loudness);
    EXPECT_FALSE(done.written);
}

TEST(Loudness, SilenceHasNoIntegratedLoudness)
{
    testmedia::TempDir dir;
    engine::OutputOptions options{" -c:a flac"};
    options.measureLoudness = true;
    // Silence falls below the absolute gate in every block, so there is no integrated value. Its
    // peak is exactly zero.
    const Converted done = convert(tone(dir, "silence.wav", "0", 1.0), (dir / "out.flac").string(), options);
    ASSERT_TRUE(done.run.ends.at(0).loudness);
    EXPECT_FALSE(done.run.ends[0].loudness->integratedLufs());
    EXPECT_EQ(done.run.ends[0].loudness->truePeak(), 0.0);
}

// An album's loudness gates the blocks of all its tracks together: a -23 and a -33 LUFS track of
// equal length give 10 log10((10^-2.3 + 10^-3.3) / 2) = -25.6 LUFS, not the mean of the two (-28).
TEST(Loudness, AlbumGatesAllTracksTogether)
{
    testmedia::TempDir dir;
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    const auto loud = tone(dir, "loud.wav", "0.1*sin(2*PI*1000*t)");
    // 0.0316228 is 0.1 scaled by -10 dB, which makes this track about -33.01 LUFS against the loud
    // one's -23.01.
    const auto quiet = tone(dir, "quiet.wav", "0.0316228*sin(2*PI*1000*t)");
    engine::OutputOptions options{" -c:a flac"};
    options.measureLoudness = true;
    ASSERT_EQ(encoder.addTask(loud, {" -vn"}), 0);
    ASSERT_EQ(encoder.setOutput(0, (dir / "a.flac").string(), options), 0);
    ASSERT_EQ(encoder.addTask(quiet, {" -vn"}), 1);
    ASSERT_EQ(encoder.setOutput(1, (dir / "b.flac").string(), options), 1);
    const auto run = enctest::runAll(encoder, dispatcher, 2);
    ASSERT_EQ(run.ends.size(), 3u);
    std::vector<const engine::analysis::LoudnessMeter*> album;
    // taskIndex >= 0 keeps only the per-task ends, dropping the extra end that has no loudness.
    for (const auto& end : run.ends)
        if (end.taskIndex >= 0 && end.loudness)
            album.push_back(end.loudness.get());
    ASSERT_EQ(album.size(), 2u);
    // combinedLufs pools the gated blocks of both meters, rather than averaging the two LUFS
    // figures.
    const auto combined = engine::analysis::LoudnessMeter::combinedLufs(album);
    ASSERT_TRUE(combined);
    EXPECT_NEAR(*combined, -25.6, 0.1);
}

struct NormalizeCase {
    const char* name;
    const char* expression;
    double target;
    bool peakLimited; // the -1 dBTP ceiling, not the target, decides the gain

    friend void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.name; }
};

class Normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, ReachesTheTargetWithoutPassingTheCeiling)
{
    const NormalizeCase& c = GetParam();
    testmedia::TempDir dir;
    const auto in = tone(dir, "in.wav", c.expression);
    // The input's loudness is kept so that the last check proves the gain actually changed it.
    const auto before = referenceLoudness(in.string());
    engine::OutputOptions options{" -c:a flac -ac 1 -ar 48000"};
    options.normalizeLufs = c.target;
    const std::string out = (dir / "out.flac").string();
    const Converted done = convert(in, out, options);
    ASSERT_TRUE(done.run.ends.at(0).finished) << done.run.ends[0].exceptionMsg;
    const auto [lufs, truePeak] = referenceLoudness(out);
    // Whatever the target, the output's true peak may not exceed -1 dBTP.
    EXPECT_LE(20 * std::log10(truePeak), -1.0);
    if (c.peakLimited) {
        // When the ceiling decides the gain, the peak lands within 1 dB under it and the loudness
        // stays more than 1 dB short of the target.
        EXPECT_GT(20 * std::log10(truePeak), -2.0);
        EXPECT_LT(lufs, c.target - 1.0);
    } else {
        EXPECT_NEAR(lufs, c.target, 0.5);
    }
    EXPECT_NE(lufs, before.first);
}

// "up" starts at -23 LUFS and needs +5 dB, which leaves its 0.1 peak near -15 dBFS. "click" starts
// near -37 LUFS and would need about +19 dB, which would lift its 0.92 peak far past the ceiling.
// The "\\," in its expression keeps the comma from ending the filter's arguments.
INSTANTIATE_TEST_SUITE_P(
    Targets, Normalize,
    testing::Values(NormalizeCase{"up", "0.1*sin(2*PI*1000*t)", -18.0, false},
                    NormalizeCase{"down", "0.7*sin(2*PI*1000*t)", -23.0, false},
                    // A quiet tone with one loud click: raising it to the target would clip the click.
                    NormalizeCase{"click", "0.02*sin(2*PI*1000*t)+0.9*between(t\\,1\\,1.0005)", -18.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Normalize, RefusesATargetOutOfRange)
{
    testmedia::TempDir dir;
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(tone(dir, "in.wav", "0.1*sin(2*PI*1000*t)", 1.0), {" -vn"}), 0);
    engine::OutputOptions options{" -c:a flac"};
    // 6 LUFS is out of range: setOutput returns -1 and the message names LUFS.
    options.normalizeLufs = 6.0;
    EXPECT_EQ(encoder.setOutput(0, (dir / "out.flac").string(), options), -1);
    EXPECT_NE(encoder.lastErrMsg().find("LUFS"), std::string::npos);
}

} // namespace

namespace {

// dropAsked sets the option on the output; dropped is whether the level tags are expected to be
// missing afterwards.
struct LevelCase {
    const char* name;
    const char* input;
    const char* output;
    bool dropAsked;
    bool dropped;

    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class LevelTags : public testing::TestWithParam<LevelCase> {};

// The source's level tags go along only while its level is kept.
TEST_P(LevelTags, FollowTheOutputsLevel)
{
    const LevelCase& c = GetParam();
    testmedia::TempDir dir;
    const auto in = dir / "tagged.flac";
    // The source carries two level tags and a title. The title must survive in every case.
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "aevalsrc=0.1*sin(2*PI*1000*t):s=44100:d=2", "-metadata",
                               "REPLAYGAIN_TRACK_GAIN=-4.00 dB", "-metadata", "R128_TRACK_GAIN=-256",
                               "-metadata", "TITLE=kept"},
                              in);
    engine::OutputOptions options{c.output};
    options.dropLevelTags = c.dropAsked;
    const std::string out = (dir / "out.flac").string();
    const Converted done = convert(in, out, options, c.input);
    ASSERT_TRUE(done.run.ends.at(0).finished) << done.run.ends[0].exceptionMsg;
    const std::string text = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", out});
    EXPECT_NE(text.find("TITLE=kept"), std::string::npos) << text;
    // Each level tag must be absent exactly when the case expects it dropped.
    EXPECT_EQ(text.find("REPLAYGAIN_TRACK_GAIN") == std::string::npos, c.dropped) << text;
    EXPECT_EQ(text.find("R128_TRACK_GAIN") == std::string::npos, c.dropped) << text;
}

// Keeping all 2 seconds from the start keeps the tags. An explicit request, a volume change, or a
// later start or earlier end each drop them.
INSTANTIATE_TEST_SUITE_P(Changes, LevelTags,
                         testing::Values(LevelCase{"unchanged", " -vn -ss_microsecond 0",
                                                   " -c:a flac -t_microsecond 2000000", false, false},
                                         LevelCase{"asked", " -vn", " -c:a flac", true, true},
                                         LevelCase{"volume", " -vn", " -c:a flac -vol 384", false, true},
                                         LevelCase{"start", " -vn -ss_microsecond 500000", " -c:a flac",
                                                   false, true},
                                         LevelCase{"end", " -vn -ss_microsecond 0",
                                                   " -c:a flac -t_microsecond 1000000", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
