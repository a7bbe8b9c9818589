// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"
#include "engine/probe/decoder.h"

// Files that used to end as an empty success or a damaged output: sources whose header states no
// length, tasks that decode nothing, hostile sample rates, and the last step before an output takes
// its name.

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A sound written as a stream: the writer could not go back to put the length into the header.
fs::path streamed(const fs::path& dir, const std::string& format, const std::string& ext)
{
    const fs::path out = dir / ("streamed." + ext);
    const std::string command = "ffmpeg -nostdin -v error -f lavfi -i sine=f=440:d=3 -ac 2 -f " + format +
                                " - > '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

class LengthlessSources : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(LengthlessSources, AreMeasuredAndConvertWhole)
{
    testmedia::TempDir dir;
    const auto [format, ext] = GetParam();
    const fs::path source = streamed(dir.path(), format, ext);
    ASSERT_TRUE(fs::file_size(source) > 1000);

    engine::Decoder decoder;
    ASSERT_TRUE(decoder.loadFile(source.string())) << decoder.lastErrMsg();
    ASSERT_EQ(decoder.context()->duration, AV_NOPTS_VALUE) << "the fixture states its length";
    EXPECT_NEAR(double(decoder.fileStreamInfo().Duration) / 1e6, 3.0, 0.05);
    EXPECT_NEAR(double(decoder.audioStreamInfo(0).DurationScaled) / 1e6, 3.0, 0.05);

    // No "-t": the whole source, not nothing.
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(source.string(), {""}), 0) << encoder.lastErrMsg();
    const fs::path out = dir / "out.mp3";
    ASSERT_EQ(encoder.setOutput(0, out.string(), {"-c:a libmp3lame -b:a 128k"}), 0) << encoder.lastErrMsg();
    auto run = enctest::runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    EXPECT_NEAR(enctest::probeDuration(out.string()), 3.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Streamed, LengthlessSources,
                         ::testing::Values(std::pair{"flac", "flac"}, std::pair{"wv", "wv"}),
                         [](const auto& info) { return std::string(info.param.second); });

struct Outcome {
    bool finished = false;
    std::string error;
    std::string warning;
};

Outcome convertOnce(const fs::path& input, const std::string& inputOptions, const fs::path& output,
                    const std::string& outputOptions)
{
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    if (encoder.addTask(input.string(), {inputOptions}) < 0)
        return {false, encoder.lastErrMsg(), {}};
    if (encoder.setOutput(0, output.string(), {outputOptions}) < 0)
        return {false, encoder.lastErrMsg(), {}};
    auto run = enctest::runAll(encoder, dispatcher, 1);
    if (run.timedOut || run.ends.empty())
        return {false, "timed out", {}};
    return {run.ends[0].finished, run.ends[0].exceptionMsg, run.ends[0].warning};
}

// A variable-rate MP3 written without its Xing header: FFmpeg guesses its length from the bit rate of
// its first frames, loud ones here, so the guess falls far short of the real eight seconds. The
// programs cut every conversion at the length loading found.
TEST(GuessedLengths, AVariableRateMp3WithoutItsHeaderIsMeasuredAndConvertsWhole)
{
    testmedia::TempDir dir;
    const fs::path mp3 = dir / "no header.mp3";
    const std::string command =
        "ffmpeg -nostdin -v error -f lavfi -i \"sine=f=440:d=8,volume=enable='gt(t,4)':volume=0\" "
        "-c:a libmp3lame -q:a 0 -write_xing 0 '" +
        mp3.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_LT(enctest::probeDuration(mp3.string()), 7.0)
        << "FFmpeg's guess is right: the fixture shows nothing";

    engine::Decoder decoder;
    ASSERT_TRUE(decoder.loadFile(mp3.string())) << decoder.lastErrMsg();
    const int64_t length = decoder.fileStreamInfo().Duration;
    EXPECT_NEAR(double(length) / 1e6, 8.0, 0.05);
    EXPECT_NEAR(double(decoder.audioStreamInfo(0).DurationScaled) / 1e6, 8.0, 0.05);

    const fs::path out = dir / "whole.flac";
    const Outcome o = convertOnce(mp3, "", out, "-c:a flac -t_microsecond " + std::to_string(length));
    ASSERT_TRUE(o.finished) << o.error;
    EXPECT_NEAR(enctest::probeDuration(out.string()), 8.0, 0.1);
}

TEST(EmptyOutputs, ATaskThatDecodedNothingFailsNamingTheFile)
{
    testmedia::TempDir dir;
    const fs::path wav = testmedia::sineWav(dir.path(), 1.0);
    const fs::path out = dir / "late.mp3";
    const Outcome late = convertOnce(wav, "-ss_microsecond 5000000", out, "-c:a libmp3lame");
    EXPECT_FALSE(late.finished);
    EXPECT_NE(late.error.find("Nothing could be decoded from \"" + wav.string() + "\""), std::string::npos)
        << late.error;
    EXPECT_FALSE(fs::exists(out));
    // The same file from its start is fine: the failure is about the missing frames, not the file.
    EXPECT_TRUE(convertOnce(wav, "", out, "-c:a libmp3lame").finished);
}

TEST(EmptyOutputs, AVideoWithoutSoundNamesTheMissingAudio)
{
    testmedia::TempDir dir;
    const fs::path clip = testmedia::testClip(dir.path(), "silent.mp4", 0.5, 160, 120, false);
    const Outcome o = convertOnce(clip, "-vn", dir / "silent.mp3", "-c:a libmp3lame");
    EXPECT_FALSE(o.finished);
    EXPECT_NE(o.error.find("has no audio stream"), std::string::npos) << o.error;
    // As the task builder writes it for a source whose only audio entry is "Disable audio".
    const Outcome built = convertOnce(clip, "-vn", dir / "silent.mp3", "-an -c:a libmp3lame");
    EXPECT_NE(built.error.find("has no audio stream"), std::string::npos) << built.error;
}

// A FLAC file with bytes changed in some of its frames, each of which then fails its decoding: at the
// fractions `at` of the file, every `every` bytes, and the sync code of the middle frame when
// `breakSync` is set. A frame without its sync code reaches the decoder in one packet with the frame
// before it, and its failure comes when the decoder's next frame is asked for, not when the packet
// is handed in.
fs::path damagedFlac(const fs::path& dir, const std::string& name, const std::vector<double>& at, int every,
                     bool breakSync)
{
    const fs::path flac = dir / "clean.flac";
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=4 -ac 2 '" + flac.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string bytes = readAll(flac);
    for (double where : at)
        bytes[size_t(where * double(bytes.size()))] ^= char(0xff);
    for (size_t i = 2000; every > 0 && i < bytes.size(); i += size_t(every))
        bytes[i] ^= char(0xff);
    if (breakSync) {
        std::vector<size_t> syncs;
        for (size_t i = 100; i + 1 < bytes.size(); ++i)
            if (uint8_t(bytes[i]) == 0xff && uint8_t(bytes[i + 1]) == 0xf8)
                syncs.push_back(i);
        EXPECT_GT(syncs.size(), 10u);
        if (!syncs.empty())
            bytes[syncs[syncs.size() / 2] + 1] ^= char(0x0f);
    }
    const fs::path out = dir / name;
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// What the ffmpeg tool says while it decodes `file`: empty when every packet decoded.
std::string decodeComplaints(const fs::path& file)
{
    return testmedia::runProgram(
        {"sh", "-c", "exec ffmpeg -nostdin -v error -i \"$0\" -f null - 2>&1", file.string()});
}

TEST(DamagedSources, AFewBadFramesAreSkippedAndTheRestConverts)
{
    testmedia::TempDir dir;
    const fs::path source = damagedFlac(dir.path(), "few.flac", {0.3, 0.7}, 0, true);
    ASSERT_NE(decodeComplaints(source), "") << "the damage reaches no frame";
    const fs::path out = dir / "few.mp3";
    const Outcome o = convertOnce(source, "", out, "-c:a libmp3lame");
    ASSERT_TRUE(o.finished) << o.error;
    // A few frames of 4096 samples at most are missing from the four seconds.
    const double seconds = enctest::probeDuration(out.string());
    EXPECT_GT(seconds, 3.6);
    EXPECT_LT(seconds, 4.1);
    EXPECT_EQ(o.warning, "") << "a few frames short is no damage worth a word";
}

// An Ogg Opus file with a bit changed every 600 bytes: every page but the first fails its checksum
// and is dropped, as the ffmpeg tool drops it, so only a few milliseconds of its four seconds decode.
// The last page still states the whole length.
TEST(DamagedSources, AnOutputFarShorterThanItsSourceStatesConvertsWithAWarning)
{
    testmedia::TempDir dir;
    const fs::path clean = dir / "clean.opus";
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=4", "-c:a", "libopus", "-b:a", "64k"},
                              clean);
    std::string bytes = readAll(clean);
    for (size_t i = 200; i < bytes.size(); i += 600)
        bytes[i] ^= char(0x10);
    const fs::path damaged = dir / "damaged.opus";
    std::ofstream(damaged, std::ios::binary) << bytes;
    ASSERT_NEAR(enctest::probeDuration(damaged.string()), 4.0, 0.1) << "the damage hides the stated length";

    const fs::path out = dir / "damaged.mp3";
    const Outcome o = convertOnce(damaged, "", out, "-c:a libmp3lame");
    ASSERT_TRUE(o.finished) << o.error;
    EXPECT_TRUE(fs::exists(out)) << "what could be decoded is kept";
    EXPECT_LT(enctest::probeDuration(out.string()), 0.5);
    EXPECT_TRUE(o.warning.starts_with("only 0.0") && o.warning.ends_with(" s of 0:04 could be decoded"))
        << o.warning;

    const Outcome whole = convertOnce(clean, "", dir / "clean.mp3", "-c:a libmp3lame");
    ASSERT_TRUE(whole.finished) << whole.error;
    EXPECT_EQ(whole.warning, "");
    // A trim asks for less than the file holds: its length is what it is measured against.
    const Outcome part = convertOnce(clean, "-ss_microsecond 1000000", dir / "part.mp3",
                                     "-c:a libmp3lame -t_microsecond 1000000");
    ASSERT_TRUE(part.finished) << part.error;
    EXPECT_EQ(part.warning, "");
}

TEST(DamagedSources, AMostlyDamagedFileFailsInWordsAndWritesNothing)
{
    testmedia::TempDir dir;
    const fs::path source = damagedFlac(dir.path(), "most.flac", {}, 300, false);
    const fs::path out = dir / "most.mp3";
    const Outcome o = convertOnce(source, "", out, "-c:a libmp3lame");
    EXPECT_FALSE(o.finished);
    EXPECT_NE(o.error.find("\"" + source.string() + "\" is too damaged to convert"), std::string::npos)
        << o.error;
    EXPECT_FALSE(fs::exists(out));
}

TEST(HostileRates, OutOfRangeSampleRatesAreRefusedInWords)
{
    testmedia::TempDir dir;
    // A valid WAV that plays 8000 samples at 1 Hz: a minute of it would ask the resampler for gigabytes.
    const fs::path wav = dir / "one-hertz.wav";
    {
        std::ofstream out(wav, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        u32(36 + 16000);
        out << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(1);
        u32(2);
        u16(2);
        u16(16);
        out << "data";
        u32(16000);
        out << std::string(16000, '\0');
    }
    const Outcome o = convertOnce(wav, "", dir / "out.mp3", "-c:a libmp3lame -t_microsecond 60000000");
    EXPECT_FALSE(o.finished);
    EXPECT_NE(o.error.find("sample rate of 1 Hz"), std::string::npos) << o.error;
}

TEST(OutputNames, ATargetNameNearTheLimitConverts)
{
    testmedia::TempDir dir;
    const fs::path wav = testmedia::sineWav(dir.path(), 0.3);
    std::string title;
    for (int i = 0; i < 80; ++i)
        title += "歌"; // 240 bytes: with ".mp3" 244 of the 255 a name may have
    const fs::path out = dir / (title + ".mp3");
    const Outcome o = convertOnce(wav, "", out, "-c:a libmp3lame");
    EXPECT_TRUE(o.finished) << o.error;
    EXPECT_GT(fs::file_size(out), 1000u);
}

TEST(RefusalMessages, SayWhatTheFileClaims)
{
    testmedia::TempDir dir;
    const fs::path y4m = dir / "huge.y4m";
    std::ofstream(y4m, std::ios::binary) << "YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\nFRAME\n"
                                         << std::string(1000, '\0');
    const fs::path many = dir / "many.mkv";
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=d=0.2"};
    for (int i = 0; i < 300; ++i)
        args.insert(args.end(), {"-map", "0:a"});
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
    ASSERT_TRUE(testmedia::makeWithFfmpeg(args, many));
    const fs::path words = dir / "words.mp3";
    std::ofstream(words) << "#EXTM3U\n#EXTINF:1,x\n/etc/passwd\n";

    const std::pair<fs::path, std::string> cases[] = {
        {y4m, "claims a picture of 100000 x 100000 pixels"},
        {many, "holds more than the 256 streams accepted"},
        {words, "is damaged or not in a media format that can be read"},
    };
    for (const auto& [file, words] : cases) {
        engine::Decoder decoder;
        EXPECT_FALSE(decoder.loadFile(file.string()));
        EXPECT_NE(decoder.lastErrMsg().find(words), std::string::npos) << decoder.lastErrMsg();
        EXPECT_NE(decoder.lastErrMsg().find(file.string()), std::string::npos) << decoder.lastErrMsg();
    }
}

class OutputWritten : public ::testing::Test {
protected:
    void SetUp() override
    {
        wav = testmedia::sineWav(dir.path(), 0.5);
        target = dir / "song.mp3";
        std::ofstream(target, std::ios::binary) << "an earlier song";
        encoder.setOnTerminate([this](const engine::TerminateInfo& info) { ends.push_back(info); });
        ASSERT_EQ(encoder.addTask(wav.string(), {""}), 0);
        ASSERT_EQ(encoder.setOutput(0, target.string(), {"-c:a libmp3lame"}), 0) << encoder.lastErrMsg();
    }

    bool run()
    {
        return encoder.start(1) &&
               dispatcher.runUntil([&] { return !ends.empty() && ends.back().taskIndex < 0; },
                                   std::chrono::seconds(60));
    }

    testmedia::TempDir dir;
    fs::path wav, target;
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder{dispatcher};
    std::vector<engine::TerminateInfo> ends;
};

TEST_F(OutputWritten, SeesTheCompleteFileBeforeItTakesItsName)
{
    std::atomic<bool> called = false;
    encoder.setOnOutputWritten([&](const engine::OutputWrittenInfo& info, std::string&) {
        called = true;
        EXPECT_EQ(info.outputFile, target.string());
        EXPECT_EQ(fs::path(info.tempFile).parent_path(), target.parent_path());
        EXPECT_GT(fs::file_size(info.tempFile), 1000u);
        EXPECT_EQ(readAll(target), "an earlier song");
        std::ofstream(info.tempFile, std::ios::binary | std::ios::app) << "TAG";
        return true;
    });
    ASSERT_TRUE(run());
    EXPECT_TRUE(called);
    ASSERT_TRUE(ends.at(0).finished) << ends[0].exceptionMsg;
    const std::string written = readAll(target);
    EXPECT_EQ(written.substr(written.size() - 3), "TAG");
}

TEST_F(OutputWritten, AFailureFailsTheTaskAndKeepsTheEarlierFile)
{
    encoder.setOnOutputWritten([](const engine::OutputWrittenInfo&, std::string& error) {
        error = "Failed to save tags";
        return false;
    });
    ASSERT_TRUE(run());
    ASSERT_FALSE(ends.at(0).finished);
    EXPECT_EQ(ends[0].exceptionMsg, "Failed to save tags");
    EXPECT_EQ(readAll(target), "an earlier song");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "the temporary file was left behind";
}

TEST_F(OutputWritten, AStopWhileFinishingLeavesTheEarlierFile)
{
    encoder.setOnOutputWritten([&](const engine::OutputWrittenInfo&, std::string&) {
        encoder.stop(false); // as a user's Stop arriving while the tags are written
        return true;
    });
    ASSERT_TRUE(run());
    EXPECT_FALSE(ends.at(0).finished);
    EXPECT_FALSE(ends[0].exception);
    EXPECT_EQ(readAll(target), "an earlier song");
}

} // namespace

namespace {

// A locale that writes a comma before the decimals, made for the test where the system has none.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        wav = testmedia::sineWav(dir.path(), 0.5); // before the locale: the fixture maker formats numbers
        const std::string made = testmedia::runProgram(
            {"sh", "-c",
             "localedef -i fr_FR -f UTF-8 '" + (dir / "fr_FR.UTF-8").string() + "' 2>&1; echo $?"});
        setenv("LOCPATH", dir.path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "fr_FR.UTF-8"))
            GTEST_SKIP() << "no French locale could be made: " << made;
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    testmedia::TempDir dir;
    fs::path wav;
};

TEST_F(CommaLocale, DecimalOptionValuesStillReadWithAPoint)
{
    ASSERT_EQ(std::strtod("4.5", nullptr), 4.0) << "the locale is not in effect";
    const Outcome o = convertOnce(wav, "-ss_microsecond 0", dir / "vbr.mp3",
                                  "-c:a libmp3lame -q:a 4.5 -b:a 127.5k -vol 300");
    EXPECT_TRUE(o.finished) << o.error;
    EXPECT_GT(fs::file_size(dir / "vbr.mp3"), 1000u);
}

} // namespace

namespace {

// A recording ends by its Stop: the input ends where it is and the output is complete.
TEST(FinishStop, EndsTheInputWhereItIsAndKeepsACompleteOutput)
{
    testmedia::TempDir dir;
    const fs::path wav = testmedia::sineWav(dir.path(), 60.0);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(wav.string(), {""}), 0);
    const fs::path out = dir / "finished.mp3";
    ASSERT_EQ(encoder.setOutput(0, out.string(), {"-c:a libmp3lame -b:a 320k"}), 0) << encoder.lastErrMsg();
    ASSERT_EQ(encoder.addTask(wav.string(), {""}), 1);
    ASSERT_EQ(encoder.setOutput(1, (dir / "pending.mp3").string(), {"-c:a libmp3lame"}), 1);
    std::vector<engine::TerminateInfo> ends;
    int64_t written = 0;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) { ends.push_back(info); });
    encoder.setOnProgress([&](const engine::ProgressInfo& info) { written = info.currentDuration; });
    ASSERT_TRUE(encoder.start(1));
    ASSERT_TRUE(dispatcher.runUntil([&] { return written > 2'000'000; }, std::chrono::seconds(60)));
    encoder.finish(false);
    ASSERT_TRUE(dispatcher.runUntil([&] { return !ends.empty() && ends.back().taskIndex < 0; },
                                    std::chrono::seconds(60)));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_TRUE(ends[0].finished) << ends[0].exceptionMsg;
    EXPECT_FALSE(ends[1].finished || ends[1].exception) << "a pending task started";
    const double seconds = enctest::probeDuration(out.string());
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 59.0);
    EXPECT_FALSE(fs::exists(dir / "pending.mp3"));
}

} // namespace
