// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/options/option_text.h"

#include <ostream>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "engine/options/encoder_names.h"

using namespace engine::options;

namespace {

// A double-quoted value becomes one word without its quotes, and the backslashes inside are kept
// for the graph parser.
TEST(OptionText, SplitsAtBlanksAndKeepsQuotedGraphsWhole)
{
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(splitOptionText(
        R"( -c:v libx264  -vf "movie=a\\:b [wm]; [in][wm] overlay=1:2, scale=320:240 [out]" -an)", words,
        error));
    // The five words are -c:v, libx264, -vf, the graph and -an.
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[3], R"(movie=a\\:b [wm]; [in][wm] overlay=1:2, scale=320:240 [out])");
    // An escaped quote stays inside the value, with its backslash, for the graph parser.
    ASSERT_TRUE(splitOptionText(R"(-vf "movie=a\"b")", words, error));
    EXPECT_EQ(words[1], R"(movie=a\"b)");
    // A quote that never closes makes the split fail.
    EXPECT_FALSE(splitOptionText(R"(-vf "scale=1:2)", words, error));
    EXPECT_NE(error.find("Unterminated"), std::string::npos);
}

TEST(OptionText, ReadsWhatTheTaskBuilderWrites)
{
    OutputSpec out;
    std::string error;
    // Rates with k are scaled by 1000, so 192k gives 192000; -vstrict takes the name unofficial,
    // and the quotes around the -vf graph are dropped.
    ASSERT_TRUE(
        parseOutputOptions(" -map 0:0 -map 0:2 -c:a libmp3lame -ac 2 -ar 44100 -b:a 192k -c:v mpeg4 -r 30"
                           " -b:v 1200k -c:v mpeg4 -tag:v DIVX -vstrict unofficial -vol 384 -aspect 16:9"
                           " -vf \"nativeeq=10:0,scale=640:480\" -t_microsecond 2500000",
                           out, error))
        << error;
    ASSERT_EQ(out.maps.size(), 2u);
    // The second map, 0:2, yields stream 2.
    EXPECT_EQ(out.maps[1].stream, 2);
    EXPECT_EQ(out.audioCodec, "libmp3lame");
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, 44100);
    EXPECT_EQ(out.audioBitRate, 192000);
    EXPECT_EQ(out.videoBitRate, 1200000);
    EXPECT_EQ(out.frameRate->num, 30);
    EXPECT_EQ(out.videoTag, "DIVX");
    EXPECT_EQ(out.videoStrict, FF_COMPLIANCE_UNOFFICIAL);
    EXPECT_EQ(out.volume, 384);
    EXPECT_EQ(out.aspect->num, 16);
    EXPECT_EQ(out.videoFilter, "nativeeq=10:0,scale=640:480");
    EXPECT_EQ(out.durationUs, 2500000);

    InputSpec in;
    // Input options have their own parser: -vn sets noVideo and -ss_microsecond sets the start in
    // microseconds.
    ASSERT_TRUE(parseInputOptions(" -vn -ss_microsecond 1500000", in, error)) << error;
    EXPECT_TRUE(in.noVideo);
    EXPECT_EQ(in.startUs, 1500000);
}

TEST(OptionText, AcceptsAspectMinusOneAndRecorderOutput)
{
    OutputSpec out;
    std::string error;
    ASSERT_TRUE(parseOutputOptions("-aspect -1", out, error)) << error;
    // -aspect -1 is accepted and leaves a numerator that is not positive.
    EXPECT_LE(out.aspect->num, 0);
    OutputSpec rec;
    ASSERT_TRUE(parseOutputOptions(
        "-c:v libx264 -preset ultrafast -s 1280x720 -r 5 -c:a libfaac -b:a 128k -ar 44100", rec, error))
        << error;
    // Of the recorder options only -preset lands in codecOptions, and libfaac is accepted as a
    // codec name at this stage.
    ASSERT_EQ(rec.codecOptions.size(), 1u);
    EXPECT_EQ(rec.codecOptions[0].name, "preset");
    EXPECT_EQ(rec.size->first, 1280);
}

TEST(OptionText, PassesFfmpegOwnOptionsThrough)
{
    OutputSpec out;
    std::string error;
    ASSERT_TRUE(parseOutputOptions("-crf 23 -g:v 50 -movflags +faststart -profile:v baseline", out, error))
        << error;
    // Options with no field of their own go through by kind, in order: -crf, -g:v and -profile:v
    // to codecOptions, so index 1 is -g:v with stream type 'v', and -movflags to muxerOptions.
    ASSERT_EQ(out.codecOptions.size(), 3u);
    EXPECT_EQ(out.codecOptions[1].streamType, 'v');
    ASSERT_EQ(out.muxerOptions.size(), 1u);
    EXPECT_EQ(out.muxerOptions[0].name, "movflags");
}

struct BadOption {
    const char* text;
    bool input;
    const char* named; // must appear in the message

    // Lets gtest print a failing case as its text, direction and expected name.
    friend void PrintTo(const BadOption& c, std::ostream* os)
    {
        *os << (c.input ? "input " : "output ") << '"' << c.text << "\" naming \"" << c.named << '"';
    }
};

class OptionErrors : public testing::TestWithParam<BadOption> {};

TEST_P(OptionErrors, NameTheOptionAtFault)
{
    const BadOption& c = GetParam();
    std::string error;
    bool ok;
    // Each case goes to the input or the output parser as its flag says, and both report through
    // error.
    if (c.input) {
        InputSpec in;
        ok = parseInputOptions(c.text, in, error);
    } else {
        OutputSpec out;
        ok = parseOutputOptions(c.text, out, error);
    }
    EXPECT_FALSE(ok) << c.text;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
}

// Missing or malformed values, out-of-range numbers, unknown options and stream specifiers, an
// empty graph, -vol given as an input option and a bare word without an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionErrors,
    testing::Values(BadOption{"-ar", false, "-ar"}, BadOption{"-ar 44.1k", false, "-ar"},
                    BadOption{"-ar 0", false, "-ar"}, BadOption{"-ac 0", false, "-ac"},
                    BadOption{"-ac 65", false, "-ac"}, BadOption{"-b:a fast", false, "-b:a"},
                    BadOption{"-r 0", false, "-r"}, BadOption{"-s 10xbig", false, "-s"},
                    BadOption{"-map 0", false, "-map"}, BadOption{"-map 0:-1", false, "-map"},
                    BadOption{"-tag:v TOOLONG", false, "-tag:v"},
                    BadOption{"-vstrict loose", false, "-vstrict"}, BadOption{"-vol -1", false, "-vol"},
                    BadOption{"-t_microsecond -5", false, "-t_microsecond"},
                    BadOption{"-ss_microsecond 1e6", true, "-ss_microsecond"},
                    BadOption{"-nosuchoption 1", false, "-nosuchoption"},
                    BadOption{"-crf:s 1", false, "-crf:s"}, BadOption{"-vf \"\"", false, "-vf"},
                    BadOption{"-vol 256", true, "-vol"}, BadOption{"libmp3lame", false, "libmp3lame"},
                    BadOption{"-pix_fmt nonsense", false, "-pix_fmt"}));

TEST(EncoderNames, MissingEncodersMapToTheNearestOne)
{
    std::string error;
    struct Case {
        const char* asked;
        AVMediaType type;
    };
    for (const Case& c : {Case{"libfaac", AVMEDIA_TYPE_AUDIO}, Case{"libvo_aacenc", AVMEDIA_TYPE_AUDIO},
                          Case{"libfdk_aac", AVMEDIA_TYPE_AUDIO}}) {
        // Each of these AAC encoder names must resolve to the built-in aac.
        EncoderChoice choice = findEncoder(c.asked, c.type, error);
        ASSERT_NE(choice.codec, nullptr) << c.asked;
        EXPECT_STREQ(choice.codec->name, "aac");
    }
    EXPECT_STREQ(findEncoder("mp3", AVMEDIA_TYPE_AUDIO, error).codec->name, "libmp3lame");
    EXPECT_STREQ(findEncoder("vorbis", AVMEDIA_TYPE_AUDIO, error).codec->name, "libvorbis");
    EXPECT_STREQ(findEncoder("libx264", AVMEDIA_TYPE_VIDEO, error).codec->name, "libx264");
    // An audio encoder asked for as video gives no codec, and so does an unknown name, whose
    // message then names it.
    EXPECT_EQ(findEncoder("libmp3lame", AVMEDIA_TYPE_VIDEO, error).codec, nullptr);
    EXPECT_EQ(findEncoder("nosuchcodec", AVMEDIA_TYPE_AUDIO, error).codec, nullptr);
    EXPECT_NE(error.find("nosuchcodec"), std::string::npos);
}

} // namespace
