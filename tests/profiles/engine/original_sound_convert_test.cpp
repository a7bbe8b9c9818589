// SPDX-License-Identifier: GPL-3.0-or-later
// A 24-bit, 96 kHz, 5.1 source loaded as the window loads it and converted through the engine with the
// shipped lossless formats as they ship ("Original" sample rate and channels): the outputs hold exactly
// the source's samples, at its rate, channels and precision.

#include "conversion/task_builder.h"
#include "media/media_loader.h"
#include "profiles/catalogue.h"
#include "support/history.h"
#include "support/temp_folder.h"

#include "common/media_fixtures.h"
#include "engine/encoder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace wavelorn;

namespace {

struct QuietView : LoadingView {
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void showLoadError(const QString& message) override { ADD_FAILURE() << message.toStdString(); }
};

struct AnswerYes : ConversionQuestions {
    bool convertAgain() override { return true; }
    void warn(const QString& message) override { ADD_FAILURE() << message.toStdString(); }
};

// The first shipped sound format written by `codec`, found by its codec and never by its title.
std::pair<int, int> shippedAudioFormat(const Catalogue& c, const char* codec)
{
    for (int p = 0; p < c.Profiles.size(); ++p)
        for (int f = 0; f < c.Profiles[p].Formats.size(); ++f) {
            const Format& format = c.Profiles[p].Formats[f];
            if (format.isAudio() && format.AudioCodecName == QLatin1String(codec))
                return {p, f};
        }
    return {-1, -1};
}

// ffprobe's words on the first audio stream: "sample_rate" -> "96000" and so on.
std::map<std::string, std::string> probeAudio(const std::string& file)
{
    int status = 0;
    const std::string text = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=codec_name,sample_rate,channels,channel_layout,bits_per_raw_sample,bits_per_sample", "-of",
         "default=noprint_wrappers=1", file},
        &status);
    EXPECT_EQ(status, 0) << file;
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

// The checksum of the decoded samples, all read as 32-bit integers in FFmpeg's channel order.
std::string samplesChecksum(const std::string& file)
{
    int status = 0;
    const std::string md5 = testmedia::runProgram(
        {"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-c:a", "pcm_s32le", "-f", "md5", "-"},
        &status);
    EXPECT_EQ(status, 0) << file;
    return md5;
}

// Six different tones at `rate` Hz in `layout`, quiet enough to leave room, so that every channel and
// its place count.
std::filesystem::path surroundSource(const testmedia::TempDir& dir, const std::string& name, int rate,
                                     const std::string& layout, const std::vector<std::string>& codec)
{
    const std::filesystem::path file = dir / name;
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
                                  "0.2*sin(2*PI*50*t)|0.3*sin(2*PI*770*t)|0.25*sin(2*PI*880*t):s=" +
                                      std::to_string(rate) + ":c=" + layout + ":d=1.5"};
    args.insert(args.end(), codec.begin(), codec.end());
    testmedia::makeWithFfmpeg(args, file);
    return file;
}

class OriginalSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        QTemporaryDir appData;
        m_catalogue.load(QStringLiteral(WAVELORN_PROFILES_DIR), appData.path(), {}, {});
    }

    // Loads `source` as the window does and converts it through the engine with the first shipped sound
    // format of `codec`, as it ships; returns the output file, or "" after a failure.
    std::string convert(const std::filesystem::path& source, const char* codec, const SourceSound& probed)
    {
        const auto [profile, format] = shippedAudioFormat(m_catalogue, codec);
        EXPECT_GE(profile, 0);
        EXPECT_TRUE(m_catalogue.setCurrent(m_catalogue.idAt(profile, format)));

        MediaListState list;
        ActionHistory history;
        MediaLoader loader(list, m_catalogue, history);
        QuietView view;
        if (loader.load({QString::fromStdString(source.string())}, view).added != 1)
            return {};
        const SourceSound loaded = list.MediaList[0].chosenSound();
        EXPECT_EQ(std::tuple(loaded.SampleRate, loaded.Channels, loaded.Bits),
                  std::tuple(probed.SampleRate, probed.Channels, probed.Bits));
        EXPECT_FALSE(loaded.Lossy);

        const QString out = QString::fromStdString((m_dir / codec).string());
        QDir().mkpath(out);
        BuildSettings settings;
        settings.destinationFolder = out;
        settings.tempFilesFolder = settings.fallbackFolder = QString::fromStdString(m_dir.path().string());
        AnswerYes questions;
        TempFolder tempFiles;
        const ConversionPlan plan = buildConversion(list, m_catalogue, settings, questions, tempFiles);
        if (plan.outcome != ConversionPlan::Ready || plan.tasks.size() != 1) {
            ADD_FAILURE() << plan.errorMessage.toStdString();
            return {};
        }
        const TaskSpec& task = plan.tasks[0];
        // The source's own rate and channels go through untouched: no option changes them.
        const std::string options = task.output.options;
        EXPECT_EQ(options.find("-ar "), std::string::npos) << options;
        EXPECT_EQ(options.find("-ac "), std::string::npos) << options;

        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        bool done = false, finished = false;
        std::string error;
        encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
            if (info.taskIndex < 0) {
                done = true;
            } else {
                finished = info.finished;
                error = info.exceptionMsg;
            }
        });
        if (encoder.addTask(task.inputFile.toStdString(), task.input) != 0 ||
            encoder.setOutput(0, task.outputFile.toStdString(), task.output) < 0 || !encoder.start(1)) {
            ADD_FAILURE() << options << ": " << encoder.lastErrMsg();
            return {};
        }
        if (!dispatcher.runUntil([&] { return done; }, std::chrono::minutes(2)) || !finished) {
            ADD_FAILURE() << options << ": " << error;
            return {};
        }
        return task.outputFile.toStdString();
    }

    testmedia::TempDir m_dir;
    Catalogue m_catalogue;
};

TEST_F(OriginalSound, LosslessFormatsKeepEverySampleOfA24Bit96kHzSurroundSource)
{
    const std::filesystem::path source =
        surroundSource(m_dir, "surround.flac", 96000, "5.1", {"-c:a", "flac", "-sample_fmt", "s32"});
    const std::string sourceSum = samplesChecksum(source.string());
    ASSERT_FALSE(sourceSum.empty());

    for (const char* codec : {"flac", "alac", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        const std::string output = convert(source, codec, {96000, 6, 24});
        ASSERT_FALSE(output.empty());
        std::map<std::string, std::string> props = probeAudio(output);
        EXPECT_EQ(props["sample_rate"], "96000");
        EXPECT_EQ(props["channels"], "6");
        const std::string raw = props["bits_per_raw_sample"];
        EXPECT_EQ(raw != "N/A" && raw != "0" ? raw : props["bits_per_sample"], "24");
        EXPECT_EQ(samplesChecksum(output), sourceSum);
    }
}

TEST_F(OriginalSound, SurroundChannelsKeepTheirSpeakerPlaces)
{
    // Side speakers, where a 5.1 by default has them at the back.
    const std::filesystem::path source =
        surroundSource(m_dir, "side.wav", 48000, "5.1(side)", {"-c:a", "pcm_s24le"});
    ASSERT_EQ(probeAudio(source.string())["channel_layout"], "5.1(side)");
    for (const char* codec : {"flac", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        const std::string output = convert(source, codec, {48000, 6, 24});
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(probeAudio(output)["channel_layout"], "5.1(side)");
        EXPECT_EQ(samplesChecksum(output), samplesChecksum(source.string()));
    }
}

} // namespace
