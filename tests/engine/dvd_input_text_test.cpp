// SPDX-License-Identifier: GPL-3.0-or-later
#include <ostream>

#include <gtest/gtest.h>

#include "engine/dvd/dvd_input_text.h"
#include "engine/dvd/title_map.h"

namespace {

using engine::dvd::parseDvdInput;

// The path follows the "opendvd:" prefix up to the bar, and the settings after it fill the fields;
// formatDvdInput must rebuild exactly this string, so it writes the keys in this order and each
// number in decimal.
TEST(DvdInputText, ReadsTheExampleStringAndWritesItBack)
{
    const std::string text =
        "opendvd:/media/cdrom|Title=3,FromChapter=1,ToChapter=12,AudioID=128,SubtitleID=0,AudioChannels=2,"
        "Deinterlace=0";
    std::string error;
    const auto r = parseDvdInput(text, error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->path, "/media/cdrom");
    EXPECT_EQ(r->title, 3);
    EXPECT_EQ(r->fromChapter, 1);
    EXPECT_EQ(r->toChapter, 12);
    EXPECT_EQ(r->audioId, 0x80);
    EXPECT_EQ(r->subtitleId, 0);
    EXPECT_EQ(r->audioChannels, 2);
    EXPECT_FALSE(r->deinterlace);
    EXPECT_EQ(engine::dvd::formatDvdInput(*r), text);
}

// The split falls at the last bar, so a path may hold bars, commas and equals signs; only the text
// after the last bar is read as settings.
TEST(DvdInputText, ThePathRunsToTheLastBar)
{
    std::string error;
    const auto r = parseDvdInput("opendvd:/tmp/a|b,c=d|Title=1,FromChapter=2,ToChapter=2,AudioID=192,"
                                 "SubtitleID=33,AudioChannels=6,Deinterlace=1",
                                 error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->path, "/tmp/a|b,c=d");
    // The ids are written in decimal in the text: 192 and 33 arrive as 0xC0 and 0x21.
    EXPECT_EQ(r->audioId, 0xC0);
    EXPECT_EQ(r->subtitleId, 0x21);
    EXPECT_EQ(r->audioChannels, 6);
    EXPECT_TRUE(r->deinterlace);
}

// One refused input: settings appended to a valid path, and a piece of text the error message must
// contain.
struct BadCase {
    const char* params; // after "opendvd:/dvd|"
    const char* named;  // what the message must name

    // Lets GoogleTest print a failing case as readable text.
    friend void PrintTo(const BadCase& c, std::ostream* os)
    {
        *os << '"' << c.params << "\" naming \"" << c.named << '"';
    }
};

class DvdInputTextBad : public testing::TestWithParam<BadCase> {};

TEST_P(DvdInputTextBad, FailsNamingTheKeyAndValue)
{
    std::string error;
    // The fixed "/dvd" path keeps each failure on the settings, and the last check requires the
    // message to name that path too.
    EXPECT_FALSE(parseDvdInput(std::string("opendvd:/dvd|") + GetParam().params, error));
    EXPECT_NE(error.find(GetParam().named), std::string::npos) << error;
    EXPECT_NE(error.find("/dvd"), std::string::npos) << error;
}

// The cases show that an unknown key fails, keys match only in their exact case, a key given twice
// fails, and all seven are required. Title and FromChapter may not be 0, and ToChapter may not be
// below FromChapter. AudioID 127, SubtitleID 64, AudioChannels 9 and Deinterlace 2 are refused.
// Hex, signed, overflowing or space-led numbers fail quoting the raw text, and a trailing comma
// yields an empty setting.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvdInputTextBad,
    testing::Values(
        BadCase{
            "Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0,Angle=1",
            "Angle=1"},
        BadCase{"title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "title=1"},
        BadCase{
            "Title=1,Title=2,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
            "Title is given twice"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2",
                "Deinterlace is missing"},
        BadCase{"Title=0,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "value 0 of Title"},
        BadCase{"Title=1,FromChapter=3,ToChapter=2,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "value 2 of ToChapter"},
        BadCase{"Title=1,FromChapter=0,ToChapter=2,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "value 0 of FromChapter"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=127,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "value 127 of AudioID"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=64,AudioChannels=2,Deinterlace=0",
                "value 64 of SubtitleID"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=9,Deinterlace=0",
                "value 9 of AudioChannels"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=2",
                "value 2 of Deinterlace"},
        BadCase{"Title=0x1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "\"0x1\" of Title"},
        BadCase{"Title=-1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "\"-1\" of Title"},
        BadCase{"Title=99999999999,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,"
                "Deinterlace=0",
                "\"99999999999\" of Title"},
        BadCase{"Title= 1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0",
                "\" 1\" of Title"},
        BadCase{"Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=0,",
                "setting \"\""}));

TEST(DvdInputText, NeedsAPathAndTheTitlePart)
{
    std::string error;
    // With no bar there are no settings, and the message names Title.
    EXPECT_FALSE(parseDvdInput("opendvd:/dvd", error));
    EXPECT_NE(error.find("Title"), std::string::npos) << error;
    // An empty path before the bar is refused even when every setting is valid.
    EXPECT_FALSE(parseDvdInput("opendvd:|Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,"
                               "AudioChannels=2,Deinterlace=0",
                               error));
    EXPECT_NE(error.find("names no DVD"), std::string::npos) << error;
}

TEST(DvdPlaybackTime, ReadsBcdAtBothFrameRates)
{
    using engine::dvd::playbackTicks;
    // 01:02:03 gives 3723 seconds; 0x40 in the last byte selects 25 fps and its low bits 0x10 read
    // as frame 10, so at 3600 ticks a frame the result is (3723*25+10)*3600.
    EXPECT_EQ(playbackTicks(0x01, 0x02, 0x03, 0x40 | 0x10), (3723 * 25 + 10) * 3600);
    // 0xC0 selects the other rate, where the expectation counts 3003 ticks a frame: one second is
    // 90000 ticks, plus frame 29 (BCD 0x29) times 3003.
    EXPECT_EQ(playbackTicks(0x00, 0x00, 0x01, 0xC0 | 0x29), 90000 + 29 * 3003);
    EXPECT_EQ(playbackTicks(0x00, 0x0A, 0x00, 0x40), -1);        // not BCD
    EXPECT_EQ(playbackTicks(0x00, 0x00, 0x00, 0x40 | 0x25), -1); // frame 25 at 25 fps
    EXPECT_EQ(playbackTicks(0x00, 0x00, 0x02, 0x05), -1);        // frames without a rate
}

} // namespace
