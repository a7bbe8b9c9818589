// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/media_fixtures.h"
#include "engine/analysis/sound_peaks.h"

namespace {

using engine::analysis::computeSoundPeaks;
using engine::analysis::PeakRequest;

// One second of silence, then one second of a 440 Hz tone at 0.8 of full scale.
const std::string kSilenceThenTone = "aevalsrc=if(lt(t\\,1)\\,0\\,0.8*sin(2*PI*440*t)):s=48000:d=2";

// The tone on both sides at its own level (ffmpeg's own upmix would lower it by 3 dB).
const std::string kBothSides = "pan=stereo|c0=c0|c1=c0";

std::filesystem::path silenceThenTone(const testmedia::TempDir& dir, const std::string& name,
                                      std::vector<std::string> codec)
{
    std::vector<std::string> args{"-f", "lavfi", "-i", kSilenceThenTone};
    args.insert(args.end(), codec.begin(), codec.end());
    testmedia::makeWithFfmpeg(args, dir / name);
    return dir / name;
}

// Silence gives flat slices, the tone slices that reach near its peak both ways. Lossy coders smear a
// little sound across the edge, so the slices next to it are left out.
void expectSilenceThenTone(const std::vector<engine::analysis::PeakPair>& peaks, size_t toneFrom,
                           const std::string& what)
{
    SCOPED_TRACE(what);
    for (size_t i = 0; i < peaks.size(); ++i) {
        if (i + 1 == toneFrom || i == toneFrom)
            continue;
        if (i < toneFrom) {
            EXPECT_LT(peaks[i].high, 0.02f) << "slice " << i;
            EXPECT_GT(peaks[i].low, -0.02f) << "slice " << i;
        } else {
            EXPECT_NEAR(peaks[i].high, 0.8f, 0.08f) << "slice " << i;
            EXPECT_NEAR(peaks[i].low, -0.8f, 0.08f) << "slice " << i;
        }
    }
}

TEST(SoundPeaks, SilenceThenToneFallInTheirSlicesWhateverTheStoredFormat)
{
    testmedia::TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> codec;
    };
    const std::vector<Case> cases{
        {"mono-s16.wav", {"-c:a", "pcm_s16le"}},
        {"stereo-u8.wav", {"-af", kBothSides, "-c:a", "pcm_u8"}},
        {"stereo-s32.flac", {"-af", kBothSides, "-c:a", "flac", "-sample_fmt", "s32"}},
        // Planar float sound beside a picture stream that must be skipped.
        {"film.mkv",
         {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-map", "1:v", "-map", "0:a", "-af",
          kBothSides, "-c:a", "libmp3lame", "-b:a", "192k", "-c:v", "libx264", "-preset", "ultrafast"}},
    };
    for (const Case& c : cases) {
        const auto file = silenceThenTone(dir, c.name, c.codec);
        const auto result = computeSoundPeaks({file.string(), 20, 0, 0, nullptr});
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error;
        ASSERT_EQ(result.peaks.size(), 20u) << c.name;
        EXPECT_NEAR(double(result.spanUs), 2e6, 0.1e6) << c.name;
        expectSilenceThenTone(result.peaks, 10, c.name);
    }
}

TEST(SoundPeaks, PartOfTheFileAndAnUnstatedLength)
{
    testmedia::TempDir dir;
    const auto wav = silenceThenTone(dir, "part.wav", {"-c:a", "pcm_s16le"});
    // From 0.5 s for one second: the tone begins in the middle.
    const auto part = computeSoundPeaks({wav.string(), 10, 500000, 1000000, nullptr});
    ASSERT_TRUE(part.ok()) << part.error;
    EXPECT_EQ(part.spanUs, 1000000);
    expectSilenceThenTone(part.peaks, 5, "part");

    // A FLAC written to a pipe states no length: the sound is gathered first and folded.
    const auto flac = dir / "stream.flac";
    int status = 0;
    testmedia::runProgram({"sh", "-c", "ffmpeg -v error -f lavfi -i \"$1\" -c:a flac -f flac - > \"$2\"",
                           "sh", kSilenceThenTone, flac.string()},
                          &status);
    ASSERT_EQ(status, 0);
    const auto unstated = computeSoundPeaks({flac.string(), 8, 0, 0, nullptr});
    ASSERT_TRUE(unstated.ok()) << unstated.error;
    ASSERT_EQ(unstated.peaks.size(), 8u);
    EXPECT_NEAR(double(unstated.spanUs), 2e6, 0.05e6);
    expectSilenceThenTone(unstated.peaks, 4, "unstated length");
}

TEST(SoundPeaks, CancelAndFilesWithoutSound)
{
    testmedia::TempDir dir;
    const auto wav = silenceThenTone(dir, "cancel.wav", {"-c:a", "pcm_s16le"});
    std::atomic<bool> cancel{true};
    const auto cancelled = computeSoundPeaks({wav.string(), 10, 0, 0, &cancel});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.error.empty());
    EXPECT_TRUE(cancelled.peaks.empty());

    const auto silent = testmedia::testClip(dir.path(), "silent.mp4", 1.0, 160, 120, false);
    const auto noSound = computeSoundPeaks({silent.string(), 10, 0, 0, nullptr});
    EXPECT_FALSE(noSound.ok());
    EXPECT_NE(noSound.error.find("silent.mp4"), std::string::npos) << noSound.error;

    const auto missing = computeSoundPeaks({(dir / "missing.wav").string(), 10, 0, 0, nullptr});
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.peaks.empty());
}

} // namespace
