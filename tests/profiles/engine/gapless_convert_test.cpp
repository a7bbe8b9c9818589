// SPDX-License-Identifier: GPL-3.0-or-later
// A live album cut into tracks must play back as the one recording it was: each lossy output decodes
// to its source's length, and the tracks decoded and laid end to end meet without a gap, an overlap
// or a click. The source is a continuous sweep, so that a track one sample too long or too short
// shows as a large error in every sample after its end; the tracks are cut at lengths that are whole
// numbers of neither a codec frame nor a millisecond, as a cue sheet cuts them.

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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

using namespace wavelorn;
namespace fs = std::filesystem;

namespace {

constexpr int kSourceRate = 44100;
// Samples of each track: 1.25 s, 1.5 s and 1.3 s, each a few samples off any round length.
const std::vector<int64_t> kTrackSamples = {55'127, 66'173, 57'331};

struct QuietView : LoadingView {
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void showLoadError(const QString& message) override { ADD_FAILURE() << message.toStdString(); }
};

struct AnswerYes : ConversionQuestions {
    bool convertAgain() override { return true; }
    void warn(const QString& message) override { ADD_FAILURE() << message.toStdString(); }
};

struct Lossy {
    const char* codec;     // the shipped format's encoder
    const char* extension; // and its file type
    int rate;              // the output's rate as the format ships
    int frameSize;         // samples of one codec frame at that rate
    // The container states the exact length but FFmpeg's decoder does not cut the end to it: the
    // test cuts there, as a gapless player does.
    bool statedEnd;

    friend void PrintTo(const Lossy& l, std::ostream* os) { *os << l.codec; }
};

const Lossy kLossy[] = {
    {"libmp3lame", ".mp3", 44100, 1152, false},
    {"aac", ".m4a", 44100, 1024, true},
    {"libopus", ".opus", 48000, 960, false},
    {"libvorbis", ".ogg", 44100, 2048, false},
};

// Decoded as a player would, as interleaved stereo floats at `rate`.
std::vector<float> decode(const fs::path& file, int rate)
{
    int status = 0;
    const std::string raw =
        testmedia::runProgram({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "f32le",
                               "-ac", "2", "-ar", std::to_string(rate), "-"},
                              &status);
    EXPECT_EQ(status, 0) << file;
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// The length of the first audio stream as its container states it, in samples of its time base.
int64_t statedSamples(const fs::path& file)
{
    int status = 0;
    const std::string text = testmedia::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                                    "-show_entries", "stream=duration_ts", "-of",
                                                    "default=noprint_wrappers=1:nokey=1", file.string()},
                                                   &status);
    EXPECT_EQ(status, 0) << file;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        ADD_FAILURE() << file << " states no length: " << text;
        return -1;
    }
}

// The first shipped sound format written by `codec` into `extension` files, found by both and
// never by its title.
FormatId shippedFormat(const Catalogue& c, const char* codec, const char* extension)
{
    for (int p = 0; p < c.Profiles.size(); ++p)
        for (int f = 0; f < c.Profiles[p].Formats.size(); ++f) {
            const Format& format = c.Profiles[p].Formats[f];
            if (format.isAudio() && format.AudioCodecName == QLatin1String(codec) &&
                format.FormatExt == QLatin1String(extension))
                return c.idAt(p, f);
        }
    return {};
}

class Gapless : public testing::TestWithParam<Lossy> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new testmedia::TempDir;
        // 50 Hz rising to about 2.7 kHz over the album (the tracks take all but its last fifth of a
        // second): at its end one sample of shift is an error of a fifth of its height.
        const fs::path album = *s_dir / "album.flac";
        testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                                   "aevalsrc=0.5*sin(2*PI*(50+300*t)*t)|0.4*sin(2*PI*(80+250*t)*t):s=" +
                                       std::to_string(kSourceRate) + ":c=stereo:d=4.5",
                                   "-c:a", "flac"},
                                  album);
        int64_t start = 0;
        for (size_t i = 0; i < kTrackSamples.size(); ++i) {
            const fs::path track = *s_dir / ("track" + std::to_string(i + 1) + ".flac");
            const int64_t end = start + kTrackSamples[i];
            testmedia::makeWithFfmpeg({"-i", album.string(), "-af",
                                       "atrim=start_sample=" + std::to_string(start) +
                                           ":end_sample=" + std::to_string(end) + ",asetpts=N/SR/TB",
                                       "-c:a", "flac"},
                                      track);
            s_tracks.push_back(track);
            start = end;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_tracks.clear();
    }

    // The three tracks loaded as the window loads them and converted through the engine with the
    // shipped format as it ships; the outputs in track order, or none after a failure.
    std::vector<fs::path> convertAlbum(const Lossy& lossy)
    {
        QTemporaryDir appData;
        Catalogue catalogue;
        catalogue.load(QStringLiteral(WAVELORN_PROFILES_DIR), appData.path(), {}, {});
        const FormatId format = shippedFormat(catalogue, lossy.codec, lossy.extension);
        if (!catalogue.setCurrent(format)) {
            ADD_FAILURE() << "no shipped format writes " << lossy.codec << " into " << lossy.extension;
            return {};
        }
        MediaListState list;
        ActionHistory history;
        MediaLoader loader(list, catalogue, history);
        QuietView view;
        QStringList sources;
        for (const fs::path& track : s_tracks)
            sources << QString::fromStdString(track.string());
        if (loader.load(sources, view).added != int(s_tracks.size())) {
            ADD_FAILURE() << "the tracks did not load";
            return {};
        }
        const fs::path out = m_dir / lossy.codec;
        fs::create_directories(out);
        BuildSettings settings;
        settings.destinationFolder = QString::fromStdString(out.string());
        settings.tempFilesFolder = settings.fallbackFolder = QString::fromStdString(m_dir.path().string());
        AnswerYes questions;
        TempFolder tempFiles;
        const ConversionPlan plan = buildConversion(list, catalogue, settings, questions, tempFiles);
        if (plan.outcome != ConversionPlan::Ready || plan.tasks.size() != qsizetype(s_tracks.size())) {
            ADD_FAILURE() << plan.errorMessage.toStdString();
            return {};
        }

        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        bool done = false;
        int finished = 0;
        std::string errors;
        encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
            if (info.taskIndex < 0)
                done = true;
            else if (info.finished)
                ++finished;
            else
                errors += info.exceptionMsg + "\n";
        });
        std::vector<fs::path> outputs;
        for (const TaskSpec& task : plan.tasks) {
            const int index = encoder.addTask(task.inputFile.toStdString(), task.input);
            if (index < 0 || encoder.setOutput(index, task.outputFile.toStdString(), task.output) < 0) {
                ADD_FAILURE() << task.output.options << ": " << encoder.lastErrMsg();
                return {};
            }
            outputs.push_back(task.outputFile.toStdString());
        }
        if (!encoder.start(1) || !dispatcher.runUntil([&] { return done; }, std::chrono::minutes(2)) ||
            finished != int(plan.tasks.size())) {
            ADD_FAILURE() << "the album did not convert: " << errors;
            return {};
        }
        return outputs;
    }

    static testmedia::TempDir* s_dir;
    static std::vector<fs::path> s_tracks;
    testmedia::TempDir m_dir;
};

testmedia::TempDir* Gapless::s_dir = nullptr;
std::vector<fs::path> Gapless::s_tracks;

TEST_P(Gapless, TracksDecodeToTheirLengthAndMeetWithoutAClick)
{
    const Lossy lossy = GetParam();
    // The cut itself is exact, or nothing below means anything.
    for (size_t i = 0; i < s_tracks.size(); ++i)
        ASSERT_EQ(int64_t(decode(s_tracks[i], kSourceRate).size() / 2), kTrackSamples[i]);

    const std::vector<fs::path> outputs = convertAlbum(lossy);
    ASSERT_EQ(outputs.size(), s_tracks.size());

    // Lengths at the output's rate, each rounded as a resampler does.
    const auto atOutputRate = [&](int64_t samples) {
        return int64_t(std::llround(double(samples) * lossy.rate / kSourceRate));
    };
    std::vector<float> album;
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].filename().string());
        std::vector<float> decoded = decode(outputs[i], lossy.rate);
        const int64_t expected = atOutputRate(kTrackSamples[i]);
        const int64_t got = int64_t(decoded.size() / 2);
        EXPECT_LE(std::abs(got - expected), lossy.frameSize) << "decoded " << got << " of " << expected;
        if (lossy.statedEnd) {
            const int64_t stated = statedSamples(outputs[i]);
            EXPECT_EQ(stated, expected) << "the container states another length";
            decoded.resize(size_t(std::clamp<int64_t>(stated, 0, got)) * 2);
        } else {
            // Where the decoder itself trims the priming and the padding, it is to the sample.
            EXPECT_LE(std::abs(got - expected), 1) << "decoded " << got << " of " << expected;
        }
        album.insert(album.end(), decoded.begin(), decoded.end());
    }

    // Against the uncut sweep at the output's rate, resampled in one go.
    std::vector<float> reference = decode(*s_dir / "album.flac", lossy.rate);
    int64_t total = 0;
    for (int64_t samples : kTrackSamples)
        total += samples;
    reference.resize(std::min(reference.size(), size_t(atOutputRate(total)) * 2));
    ASSERT_EQ(album.size(), reference.size()) << "the tracks laid end to end are not the album's length";
    const size_t frames = reference.size() / 2;
    // Error within a codec frame of each join, and elsewhere, leaving out the album's own first and
    // last frames, where every encoder starts from and ends in silence.
    std::vector<size_t> joins;
    int64_t at = 0;
    for (size_t i = 0; i + 1 < kTrackSamples.size(); ++i)
        joins.push_back(size_t(at += atOutputRate(kTrackSamples[i])));
    const size_t margin = size_t(lossy.frameSize);
    double nearPeak = 0, elsewherePeak = 0, oneSampleShift = 0;
    for (size_t f = margin; f + margin < frames; ++f) {
        const bool near = std::any_of(joins.begin(), joins.end(),
                                      [&](size_t j) { return f + margin > j && f < j + margin; });
        double& peak = near ? nearPeak : elsewherePeak;
        for (size_t c = 0; c < 2; ++c) {
            peak = std::max(peak, double(std::abs(album[f * 2 + c] - reference[f * 2 + c])));
            oneSampleShift =
                std::max(oneSampleShift, double(std::abs(reference[f * 2 + c] - reference[f * 2 + 2 + c])));
        }
    }
    RecordProperty("joinError", std::to_string(nearPeak));
    RecordProperty("elsewhereError", std::to_string(elsewherePeak));
    std::cout << lossy.codec << ": peak error within a frame of the joins " << nearPeak << ", elsewhere "
              << elsewherePeak << ", of one sample of shift " << oneSampleShift << "\n";
    EXPECT_GT(elsewherePeak, 0.0) << "the outputs were not compared";
    // A track a sample too long or too short moves every track after it: past the joins the error is
    // the codec's own, far below what one sample of shift makes of the sweep.
    EXPECT_LT(elsewherePeak, oneSampleShift / 2) << "the tracks laid end to end are out of step";
    // A gap or an overlap at a join (silence, padding, a repeated stretch) is an error the size of the
    // sweep itself. What an encoder does to a sound that starts or stops at a hard cut stays below
    // that: each track is encoded alone, as FFmpeg's own command line encodes it, and its encoder
    // never hears the neighbouring track.
    EXPECT_LT(nearPeak, 0.3) << "a gap or an overlap where two tracks meet";
}

INSTANTIATE_TEST_SUITE_P(ShippedFormats, Gapless, testing::ValuesIn(kLossy),
                         [](const testing::TestParamInfo<Lossy>& info) {
                             return std::string(info.param.extension + 1);
                         });

} // namespace
