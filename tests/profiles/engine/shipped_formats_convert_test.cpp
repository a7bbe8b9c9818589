// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a two-second clip with every shipped format as it ships, and a short, small clip with the
// first and with the last entry of each of its value lists, then reads the output back with the
// engine's probe. The list ends reach the largest pictures and the slowest settings of each encoder;
// a few frames show whether they are accepted and written as asked as well as two seconds would. The
// conversion task builder writes the option texts, for one untrimmed, unedited item per variant, as it does
// for a conversion started from the window.

#include "support/temp_folder.h"
#include "conversion/task_builder.h"
#include "media/output_sound.h"
#include "profiles/catalogue.h"
#include "profiles/parameters.h"

#include "common/media_fixtures.h"
#include "engine/encoder.h"
#include "engine/probe/decoder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace wavelorn;

namespace {

struct Clip {
    const char* name;
    int64_t lengthUs;
    int width;
    int height;
};
// Only the as-shipped variant gets the full clip; every list-end variant converts the short 0.4 s,
// 160x120 clip.
constexpr Clip kFullClip{"clip.mp4", 2'000'000, 320, 240};
constexpr Clip kShortClip{"short.mp4", 400'000, 160, 120};

// The name labels the variant in failure traces; the format is the shipped one with at most one
// parameter changed.
struct Variant {
    std::string name;
    Format format;
};

// Loaded once into a function-local static on the first call, so the test suite's Range, its name
// generator and each test all index the same list in the same order; the app data folder is a
// throwaway that is removed when the lambda returns.
const QList<Format>& shippedFormats()
{
    static const QList<Format> formats = [] {
        QTemporaryDir appData;
        Catalogue c;
        c.load(QStringLiteral(WAVELORN_PROFILES_DIR), appData.path(), {}, {});
        QList<Format> all;
        for (const Profile& p : c.Profiles)
            all.append(p.Formats);
        return all;
    }();
    return formats;
}

// The first variant is always the format unchanged, and each later one changes a single parameter
// to the first or last entry of its value list; a variant is added only when storing the choice
// changes the format and no earlier variant already equals the result.
std::vector<Variant> variantsOf(const Format& f)
{
    std::vector<Variant> out{{"as shipped", f}};
    for (int i = 0; i < kParameterCount; ++i) {
        const Parameter p = Parameter(i);
        // Sound-only formats skip every parameter ordered before SampleRate in the Parameter
        // enumeration.
        if (f.isAudio() && p < Parameter::SampleRate)
            continue;
        const ValueList list = splitValueList(listField(f, p));
        // Picture size is chosen by its label, typed as the edit text of an editable control;
        // every other parameter is chosen by value.
        const QStringList& entries = p == Parameter::PictureSize ? list.labels : list.values;
        if (entries.isEmpty())
            continue;
        // A list of one entry yields the same entry twice, and the duplicate check below drops the
        // second; for example a three-entry list whose shipped value is its first entry adds only
        // the last one.
        for (const QString& entry : {entries.first(), entries.last()}) {
            Format changed = f;
            ParameterControl c;
            c.editable = p == Parameter::PictureSize;
            c.editText = entry;
            c.values = list.values;
            c.select(int(list.values.indexOf(entry)));
            ProfileSettings::storeChoice(changed, p, c);
            if (changed == f ||
                std::any_of(out.begin(), out.end(), [&](const Variant& v) { return v.format == changed; }))
                continue;
            // The variant's name is the parameter's label, a space and the chosen entry.
            out.push_back({(parameterLabel(p) + u' ' + entry).toStdString(), changed});
        }
    }
    return out;
}

// Says yes to converting again, and fails the test on any warning the task builder raises.
struct AnswerYes : ConversionQuestions {
    bool convertAgain() override { return true; }
    void warn(const QString& message) override { ADD_FAILURE() << message.toStdString(); }
};

// The sound of a clip's stream 1, as the media loader probes it.
SourceSound clipSound(const QString& file)
{
    engine::Decoder probe;
    if (!probe.loadFile(file.toStdString()))
        return {};
    // Stream 1 is read as the sound because each test clip holds its picture at stream 0; a file
    // that fails to load yields an empty sound.
    const engine::AudioStreamInfo a = probe.audioStreamInfo(1);
    return {a.SampleRate, a.Channels, a.Bits};
}

// What the media loader makes of a clip: its picture at stream 0 and sound at stream 1.
MediaFile clipItem(const QString& file, const Clip& clip, FormatId format)
{
    MediaFile item;
    item.Source = file;
    item.SourceTitleExt = QString::fromLatin1(clip.name);
    item.DestinationTitle = QStringLiteral("clip");
    item.Checked = true;
    item.OutputFormat = format;
    item.SourceWidth = clip.width;
    item.SourceHeight = clip.height;
    // One real track plus the "Disable audio" choice, with one probed sound for the real track.
    item.AudioTracks = {QStringLiteral("Audio Track #1"), QStringLiteral("Disable audio")};
    item.AudioTrackSounds = {clipSound(file)};
    item.Subtitles = {QStringLiteral("Not available")};
    // TimeEnd and TrimmedLength both set to the whole length leave the item untrimmed.
    item.Trim.TimeEnd = item.Trim.TrimmedLength = clip.lengthUs;
    return item;
}

// Turns an encoder name into the codec name the probe reports, so that libmp3lame compares as mp3;
// an unknown encoder returns a text no probe can report, so the comparison fails and names it.
std::string codecOf(const QString& encoder)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.toUtf8().constData());
    return codec ? avcodec_get_name(codec->id) : "(no encoder " + encoder.toStdString() + ")";
}

class ShippedFormat : public ::testing::TestWithParam<int> {};

TEST_P(ShippedFormat, ConvertsWithEveryListEnd)
{
    const Format& format = shippedFormats()[GetParam()];
    const std::vector<Variant> variants = variantsOf(format);
    testmedia::TempDir dir;
    auto make = [&](const Clip& c) {
        return QString::fromStdString(
            testmedia::testClip(dir.path(), c.name, double(c.lengthUs) / 1e6, c.width, c.height, true)
                .string());
    };
    const QString fullClip = make(kFullClip);
    const QString shortClip = make(kShortClip);
    const QString out = QString::fromStdString((dir / "out").string());
    const QString temp = QString::fromStdString((dir / "temp").string());
    ASSERT_TRUE(QDir().mkpath(out) && QDir().mkpath(temp));

    // One profile holding every variant, one item for each.
    Catalogue catalogue;
    Profile profile;
    MediaListState list;
    for (const auto& variant : variants)
        profile.Formats.append(variant.format);
    catalogue.Profiles = {profile};
    catalogue.identifyFormats();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const FormatId format = catalogue.idAt(0, int(i));
        list.append() =
            i == 0 ? clipItem(fullClip, kFullClip, format) : clipItem(shortClip, kShortClip, format);
    }
    BuildSettings settings;
    settings.destinationFolder = out;
    settings.tempFilesFolder = temp;
    settings.fallbackFolder = QString::fromStdString((dir / "fallback").string());
    AnswerYes questions;
    TempFolder tempFiles;
    const ConversionPlan plan = buildConversion(list, catalogue, settings, questions, tempFiles);
    ASSERT_EQ(plan.outcome, ConversionPlan::Ready) << plan.errorMessage.toStdString();
    // Exactly one task per item is required, since task.itemIndex is used directly as the variant
    // index.
    ASSERT_EQ(std::size_t(plan.tasks.size()), variants.size());

    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    std::vector<engine::TerminateInfo> ends;
    bool done = false;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
        if (info.taskIndex < 0)
            done = true;
        else
            ends.push_back(info);
    });
    // By task index: the variant, the output file and the output option text.
    std::vector<std::size_t> variantOf;
    std::vector<std::string> outputs, options;
    for (const TaskSpec& task : plan.tasks) {
        const std::string& name = variants[std::size_t(task.itemIndex)].name;
        const int k = encoder.addTask(task.inputFile.toStdString(), task.input);
        // The encoder must number its tasks 0, 1, 2 and so on in the order they are added, for
        // variantOf, outputs and options to be indexed by task index.
        ASSERT_EQ(k, int(variantOf.size())) << name << ": " << encoder.lastErrMsg();
        variantOf.push_back(std::size_t(task.itemIndex));
        outputs.push_back(task.outputFile.toStdString());
        options.push_back(task.output.options);
        ASSERT_GE(encoder.setOutput(k, outputs.back(), task.output), 0)
            << name << ": " << options.back() << ": " << encoder.lastErrMsg();
    }
    ASSERT_TRUE(encoder.start(1)) << encoder.lastErrMsg();
    // The dispatcher runs until the terminate callback reports the whole run done, with a
    // ten-minute limit for every variant together.
    ASSERT_TRUE(dispatcher.runUntil([&] { return done; }, std::chrono::minutes(10)));
    // One report per task; the report with a negative task index marks the end of the run and is
    // not counted.
    ASSERT_EQ(ends.size(), variants.size());

    // Reports are matched to their task by taskIndex, not by the order in which they arrive.
    for (const engine::TerminateInfo& end : ends) {
        const std::size_t task = std::size_t(end.taskIndex);
        const Variant& v = variants[variantOf[task]];
        const Format& f = v.format;
        SCOPED_TRACE(v.name + ":" + options[task]);
        EXPECT_TRUE(end.finished) << end.exceptionMsg;
        if (!end.finished)
            continue;
        engine::Decoder probe;
        ASSERT_TRUE(probe.loadFile(outputs[task])) << probe.lastErrMsg();
        bool audioSeen = false, videoSeen = false;
        // Only the first audio stream and the first video stream of each output are checked.
        for (int s = 0; s < probe.streamCount(); ++s) {
            if (probe.isAudioStream(s) && !audioSeen) {
                audioSeen = true;
                const engine::AudioStreamInfo a = probe.audioStreamInfo(s);
                EXPECT_EQ(a.CodecName, codecOf(f.AudioCodecName));
                // "Original" values are the clip's own, or the nearest the encoder takes.
                const OutputSound sound =
                    resolveOutputSound(f, list.MediaList[variantOf[task]].chosenSound());
                EXPECT_GT(sound.SampleRate, 0);
                EXPECT_EQ(a.SampleRate, sound.SampleRate);
                EXPECT_EQ(a.Channels, sound.Channels);
            } else if (probe.isVideoStream(s) && !videoSeen) {
                videoSeen = true;
                const engine::VideoStreamInfo vi = probe.videoStreamInfo(s);
                // Formats whose title contains "divx" are checked against the mpeg4 codec rather
                // than their VideoCodecName.
                EXPECT_EQ(vi.CodecName,
                          codecOf(f.Title.toLower().contains(QStringLiteral("divx")) ? QStringLiteral("mpeg4")
                                                                                     : f.VideoCodecName));
                EXPECT_EQ(vi.Width, f.Width.toInt());
                EXPECT_EQ(vi.Height, f.Height.toInt());
            }
        }
        EXPECT_TRUE(audioSeen);
        // A sound-only format must write no picture stream, and every other format must write one.
        EXPECT_EQ(videoSeen, !f.isAudio());
    }
}

// Test names are "<index>_<title>", with every character that is not an ASCII letter or digit
// replaced by an underscore, as test names allow only those; the index keeps names unique when two
// titles are the same, so index 3 titled "MP3 (192k)" becomes "3_MP3__192k_".
INSTANTIATE_TEST_SUITE_P(Catalogue, ShippedFormat, ::testing::Range(0, int(shippedFormats().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = std::to_string(info.param) + "_";
                             for (const QChar c : shippedFormats()[info.param].Title)
                                 name += c.isLetterOrNumber() && c.unicode() < 128 ? char(c.unicode()) : '_';
                             return name;
                         });

} // namespace
