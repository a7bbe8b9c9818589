// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/replay_gain_tags.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <map>
#include <ostream>

namespace fs = std::filesystem;
using namespace wavelorn;

namespace {

// Converts through the path's native narrow string, the form every call into the tag code here
// receives.
QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// Every level tag and the title as TagLib reads them back, by upper-case name.
std::map<std::string, std::string> readBack(const fs::path& path)
{
    // Names are upper-cased before filtering so that the lower-case stale tag written by ffmpeg
    // and the tag written by the code under test land on the same key.
    std::map<std::string, std::string> found;
    auto keep = [&found](std::string name, const TagLib::String& value) {
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // rfind(prefix, 0) == 0 is a starts-with test. TITLE is kept so the caller can check that
        // an unrelated tag survived the rewrite.
        if (name.rfind("REPLAYGAIN_", 0) == 0 || name.rfind("R128_", 0) == 0 || name == "TITLE")
            found[name] = value.to8Bit(true);
    };
    const std::string ext = path.extension().string();
    if (ext == ".mp3") {
        TagLib::MPEG::File file(path.c_str());
        // ID3v2 keeps level values in TXXX frames named by their description, and the last field
        // of the frame is taken as the value.
        for (TagLib::ID3v2::Frame* frame : file.ID3v2Tag(true)->frameList("TXXX"))
            if (auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame))
                keep(txxx->description().to8Bit(true), txxx->fieldList().back());
        keep("TITLE", file.tag()->title());
    } else if (ext == ".m4a") {
        TagLib::MP4::File file(path.c_str());
        // MP4 freeform items carry this prefix before the tag name. It is stripped so the names
        // match the other containers.
        const std::string prefix = "----:com.apple.iTunes:";
        for (const auto& [key, item] : file.tag()->itemMap())
            if (key.to8Bit(true).rfind(prefix, 0) == 0)
                keep(key.to8Bit(true).substr(prefix.size()), item.toStringList().front());
        keep("TITLE", file.tag()->title());
    } else {
        TagLib::FileRef ref(path.c_str());
        TagLib::Ogg::XiphComment* comment = nullptr;
        // A FLAC file's generic tag is not its XiphComment, so the comment block is fetched from
        // the FLAC object. Ogg files expose the XiphComment as their tag directly.
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()))
            comment = flac->xiphComment();
        else
            comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag());
        // Only the first value of each field is read.
        if (comment)
            for (const auto& [key, values] : comment->fieldListMap())
                keep(key.to8Bit(true), values.front());
    }
    return found;
}

// One container under test: ext, with its leading dot, names the file and the test instance; codec
// holds the ffmpeg encoder arguments; expected holds the level tags wanted after the rewrite.
struct Container {
    const char* ext;
    std::vector<std::string> codec;
    std::map<std::string, std::string> expected;

    // Lets gtest print a parameter by its extension instead of as raw bytes.
    friend void PrintTo(const Container& c, std::ostream* os) { *os << c.ext; }
};

class ReplayGainContainers : public testing::TestWithParam<Container> {};

// Each container is made with stale level tags of its own (a lower-case name where other taggers
// write one): they are replaced, never duplicated, and the other tags stay.
TEST_P(ReplayGainContainers, ValuesReadBackWithTheirNames)
{
    const Container& c = GetParam();
    testmedia::TempDir dir;
    const fs::path file = dir / (std::string("song") + c.ext);
    // A one-second 1 kHz sine from lavfi gives each container real audio to tag.
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=frequency=1000:duration=1"};
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    // A stale ReplayGain value under a lower-case name, a stale R128 value and a title are written
    // beforehand. This lets the test see both replacement and survival.
    for (const char* tag : {"title=Keep", "replaygain_track_gain=+9.99 dB", "R128_TRACK_GAIN=999"}) {
        args.push_back("-metadata");
        args.push_back(tag);
    }
    testmedia::makeWithFfmpeg(args, file);

    // Traced for the non-Opus expectations: track -23.01 LUFS gives -18 - -23.01 = 5.01 dB and
    // album -25.6 gives 7.60 dB, matching the -18 reference shown by replayGainText. Peaks print
    // with six decimals.
    ReplayGainValues values;
    values.trackLufs = -23.01;
    values.trackPeak = 0.1;
    values.albumLufs = -25.6;
    values.albumPeak = 0.1;
    ASSERT_EQ(rewriteWithReplayGain(q(file), values).status, TagWriteStatus::Saved);
    auto found = readBack(file);
    const bool opus = std::string(c.ext) == ".opus";
    EXPECT_EQ(found["TITLE"], "Keep");
    found.erase("TITLE");
    if (!opus)
        found.erase("R128_TRACK_GAIN"); // only Opus readers take it; a stale one elsewhere is not ours
    // Exact map equality means the stale lower-case value was replaced by the new one and no extra
    // level tag remained.
    EXPECT_EQ(found, c.expected);
    // Nothing left beside the file.
    EXPECT_EQ(QDir(q(dir.path())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Shared expectation for the four ReplayGain containers; Opus gets its own R128 pair instead.
const std::map<std::string, std::string> kReplayGain{{"REPLAYGAIN_TRACK_GAIN", "5.01 dB"},
                                                     {"REPLAYGAIN_TRACK_PEAK", "0.100000"},
                                                     {"REPLAYGAIN_ALBUM_GAIN", "7.60 dB"},
                                                     {"REPLAYGAIN_ALBUM_PEAK", "0.100000"}};

INSTANTIATE_TEST_SUITE_P(
    Formats, ReplayGainContainers,
    testing::Values(
        Container{".mp3", {"-c:a", "libmp3lame"}, kReplayGain},
        Container{".flac", {"-c:a", "flac"}, kReplayGain},
        Container{".ogg", {"-c:a", "libvorbis"}, kReplayGain},
        Container{".m4a", {"-c:a", "aac"}, kReplayGain},
        // 256 × (-23 - -23.01) = 2.56 and 256 × (-23 - -25.6) = 665.6, rounded.
        Container{".opus", {"-c:a", "libopus"}, {{"R128_TRACK_GAIN", "3"}, {"R128_ALBUM_GAIN", "666"}}}),
    [](const auto& info) { return std::string(info.param.ext + 1); });

TEST(ReplayGainTags, TextsAndOpusGains)
{
    // The result is -18 minus the loudness: -18 gives 0.00 dB and -8.5 gives -9.50 dB, with two
    // decimals and the unit.
    EXPECT_EQ(replayGainText(-18.0), QStringLiteral("0.00 dB"));
    EXPECT_EQ(replayGainText(-8.5), QStringLiteral("-9.50 dB"));
    EXPECT_EQ(replayGainPeakText(1.25), QStringLiteral("1.250000"));
    // The result is 256 × (-23 - LUFS). For -13 that is 256 × -10 = -2560. For -400 it is 96512,
    // beyond the signed 16-bit range, so it is held at 32767.
    EXPECT_EQ(opusR128Gain(-23.0), 0);
    EXPECT_EQ(opusR128Gain(-13.0), -2560);
    EXPECT_EQ(opusR128Gain(-400.0), 32767); // clamped to the field
}

TEST(ReplayGainTags, AFileThatIsNoMediaStaysAsItWas)
{
    testmedia::TempDir dir;
    const fs::path file = dir / "noise.mp3";
    {
        QFile f(q(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Text under an .mp3 name, so the extension picks a format that the content does not
        // match.
        f.write("not an mp3 at all");
    }
    ReplayGainValues values;
    values.trackLufs = -20.0;
    EXPECT_FALSE(rewriteWithReplayGain(q(file), values).saved());
    QFile f(q(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not an mp3 at all"));
    // A single entry means the failed rewrite left no temporary file behind.
    EXPECT_EQ(QDir(q(dir.path())).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
