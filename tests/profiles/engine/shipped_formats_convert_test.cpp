// Converts a two-second clip with every shipped format: once with the format as it ships and once
// with the first and with the last entry of each of its value lists, then reads the output back
// with the engine's probe. The option texts are put together the way the conversion task builder
// does for an untrimmed, unedited item.

#include "profiles/catalogue.h"
#include "profiles/parameters.h"

#include "common/media_fixtures.h"
#include "engine/encoder.h"
#include "engine/probe/decoder.h"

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

constexpr int64_t kClipUs = 2'000'000;

struct Variant {
    std::string name;
    Format format;
};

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

std::vector<Variant> variantsOf(const Format& f)
{
    std::vector<Variant> out{{"as shipped", f}};
    for (int i = 0; i < kParameterCount; ++i) {
        const Parameter p = Parameter(i);
        if (f.isAudio() && p < Parameter::SampleRate)
            continue;
        const ValueList list = splitValueList(listField(f, p));
        const QStringList& entries = p == Parameter::PictureSize ? list.labels : list.values;
        if (entries.isEmpty())
            continue;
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
            out.push_back({(parameterLabel(p) + u' ' + entry).toStdString(), changed});
        }
    }
    return out;
}

std::string outputOptions(const Format& f)
{
    std::string o;
    auto add = [&o](const QString& text) { o += ' ' + text.toStdString(); };
    if (!f.ExtraParam.isEmpty())
        add(f.ExtraParam);
    add(QStringLiteral("-c:a ") + f.AudioCodecName);
    add(QStringLiteral("-ac ") + f.Channel);
    add(QStringLiteral("-ar ") + f.SampleRate);
    add(QStringLiteral("-b:a ") + f.AudioBitRate);
    if (!f.isAudio()) {
        add(QStringLiteral("-c:v ") + f.VideoCodecName);
        add(QStringLiteral("-r ") + QString::number(std::lrint(f.FrameRate.toDouble() / 1000)));
        add(QStringLiteral("-b:v ") + f.VideoBitRate);
        if (f.Title.toLower().contains(QStringLiteral("divx")))
            add(QStringLiteral("-c:v mpeg4 -tag:v DIVX -vstrict unofficial"));
        add(QStringLiteral("-vf \"scale=") + f.Width + u':' + f.Height + u'"');
    }
    add(QStringLiteral("-t_microsecond ") + QString::number(kClipUs));
    return o;
}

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
    const std::string clip = testmedia::testClip(dir.path(), "clip.mp4", 2.0, 320, 240, true).string();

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
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Format& f = variants[i].format;
        const std::string input = f.isAudio() ? " -vn -ss_microsecond 0" : " -ss_microsecond 0";
        ASSERT_EQ(encoder.addTask(clip, {input}), int(i)) << encoder.lastErrMsg();
        outputs.push_back((dir / ("out" + std::to_string(i) + f.FormatExt.toStdString())).string());
        ASSERT_GE(encoder.setOutput(int(i), outputs.back(), {outputOptions(f)}), 0)
            << variants[i].name << ": " << outputOptions(f) << ": " << encoder.lastErrMsg();
    }
    ASSERT_TRUE(encoder.start(1)) << encoder.lastErrMsg();
    ASSERT_TRUE(dispatcher.runUntil([&] { return done; }, std::chrono::minutes(10)));
    ASSERT_EQ(ends.size(), variants.size());

    for (const engine::TerminateInfo& end : ends) {
        const Variant& v = variants[std::size_t(end.taskIndex)];
        const Format& f = v.format;
        SCOPED_TRACE(v.name + ":" + outputOptions(f));
        EXPECT_TRUE(end.finished) << end.exceptionMsg;
        if (!end.finished)
            continue;
        engine::Decoder probe;
        ASSERT_TRUE(probe.loadFile(outputs[std::size_t(end.taskIndex)])) << probe.lastErrMsg();
        bool audioSeen = false, videoSeen = false;
        for (int s = 0; s < probe.streamCount(); ++s) {
            if (probe.isAudioStream(s) && !audioSeen) {
                audioSeen = true;
                const engine::AudioStreamInfo a = probe.audioStreamInfo(s);
                EXPECT_EQ(a.CodecName, codecOf(f.AudioCodecName));
                EXPECT_EQ(a.SampleRate, f.SampleRate.toInt());
                EXPECT_EQ(a.Channels, f.Channel.toInt());
            } else if (probe.isVideoStream(s) && !videoSeen) {
                videoSeen = true;
                const engine::VideoStreamInfo vi = probe.videoStreamInfo(s);
                EXPECT_EQ(vi.CodecName,
                          codecOf(f.Title.toLower().contains(QStringLiteral("divx")) ? QStringLiteral("mpeg4")
                                                                                     : f.VideoCodecName));
                EXPECT_EQ(vi.Width, f.Width.toInt());
                EXPECT_EQ(vi.Height, f.Height.toInt());
            }
        }
        EXPECT_TRUE(audioSeen);
        EXPECT_EQ(videoSeen, !f.isAudio());
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ShippedFormat, ::testing::Range(0, int(shippedFormats().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = std::to_string(info.param) + "_";
                             for (const QChar c : shippedFormats()[info.param].Title)
                                 name += c.isLetterOrNumber() && c.unicode() < 128 ? char(c.unicode()) : '_';
                             return name;
                         });

} // namespace
