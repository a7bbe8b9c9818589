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
    const std::string text =
        testmedia::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_name,sample_rate,channels,bits_per_raw_sample,bits_per_sample",
                               "-of", "default=noprint_wrappers=1", file},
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

TEST(OriginalSound, LosslessFormatsKeepEverySampleOfA24Bit96kHzSurroundSource)
{
    testmedia::TempDir dir;
    const std::filesystem::path source = dir / "surround.flac";
    // Six different tones, quiet enough to leave room, so that every channel and its place count.
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                               "aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
                               "0.2*sin(2*PI*50*t)|0.3*sin(2*PI*770*t)|0.25*sin(2*PI*880*t)"
                               ":s=96000:c=5.1:d=1.5",
                               "-c:a", "flac", "-sample_fmt", "s32"},
                              source);
    const std::string sourceSum = samplesChecksum(source.string());
    ASSERT_FALSE(sourceSum.empty());

    QTemporaryDir appData;
    Catalogue catalogue;
    catalogue.load(QStringLiteral(WAVELORN_PROFILES_DIR), appData.path(), {}, {});
    const QString out = QString::fromStdString((dir / "out").string());
    ASSERT_TRUE(QDir().mkpath(out));

    for (const char* codec : {"flac", "alac", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        const auto [profile, format] = shippedAudioFormat(catalogue, codec);
        ASSERT_GE(profile, 0);
        catalogue.CurrentProfileIndex = profile;
        catalogue.CurrentFormatIndex = format;

        MediaListState list;
        ActionHistory history;
        MediaLoader loader(list, catalogue, history);
        QuietView view;
        ASSERT_EQ(loader.load({QString::fromStdString(source.string())}, view).added, 1);
        ASSERT_EQ(list.MediaList[0].chosenSound(), (SourceSound{96000, 6, 24}));

        BuildSettings settings;
        settings.destinationFolder = out;
        settings.tempFilesFolder = settings.fallbackFolder = QString::fromStdString(dir.path().string());
        AnswerYes questions;
        TempFolder tempFiles;
        const ConversionPlan plan = buildConversion(list, catalogue, settings, questions, tempFiles);
        ASSERT_EQ(plan.outcome, ConversionPlan::Ready) << plan.errorMessage.toStdString();
        ASSERT_EQ(plan.tasks.size(), 1);
        const TaskSpec& task = plan.tasks[0];
        SCOPED_TRACE(task.output.options);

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
        ASSERT_EQ(encoder.addTask(task.inputFile.toStdString(), task.input), 0) << encoder.lastErrMsg();
        ASSERT_GE(encoder.setOutput(0, task.outputFile.toStdString(), task.output), 0)
            << encoder.lastErrMsg();
        ASSERT_TRUE(encoder.start(1)) << encoder.lastErrMsg();
        ASSERT_TRUE(dispatcher.runUntil([&] { return done; }, std::chrono::minutes(2)));
        ASSERT_TRUE(finished) << error;

        const std::string output = task.outputFile.toStdString();
        std::map<std::string, std::string> props = probeAudio(output);
        EXPECT_EQ(props["sample_rate"], "96000");
        EXPECT_EQ(props["channels"], "6");
        const std::string bits = props["bits_per_raw_sample"] != "N/A" && props["bits_per_raw_sample"] != "0"
                                     ? props["bits_per_raw_sample"]
                                     : props["bits_per_sample"];
        EXPECT_EQ(bits, "24");
        EXPECT_EQ(samplesChecksum(output), sourceSum);
    }
}

} // namespace
