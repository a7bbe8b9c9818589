// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/parameters.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace wavelorn;
using profiles_test::markTranslated;

namespace {

// One splitValueList case: the input text and the values and labels it must give; PrintTo makes
// gtest show the case as its quoted input.
struct SplitCase {
    const char* list;
    QStringList values;
    QStringList labels;
    friend void PrintTo(const SplitCase& c, std::ostream* os)
    {
        *os << ::testing::PrintToString(std::string(c.list));
    }
};

class SplitValueList : public ::testing::TestWithParam<SplitCase> {};

// Entries split at ","; the text before each "$" is a value, and the text after the last one, or a
// whole entry without "$", is a label. The two lists need not line up: "" gives no values but one
// empty label, "x,a$A" gives values {a} and labels {x, A}, a trailing "," adds an empty label, and
// "a$b$C" gives two values and one label.
TEST_P(SplitValueList, PairsValuesAndLabels)
{
    const ValueList v = splitValueList(QString::fromUtf8(GetParam().list));
    EXPECT_EQ(v.values, GetParam().values);
    EXPECT_EQ(v.labels, GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitValueList,
    ::testing::Values(SplitCase{"a$A,b$B", {"a", "b"}, {"A", "B"}}, SplitCase{"", {}, {""}},
                      SplitCase{"8000$8 kHz,44100$44.1 kHz", {"8000", "44100"}, {"8 kHz", "44.1 kHz"}},
                      // An entry without "$" shifts the pairing of the later ones.
                      SplitCase{"x,a$A", {"a"}, {"x", "A"}}, SplitCase{"a$A,", {"a"}, {"A", ""}},
                      SplitCase{"a$b$C", {"a", "b"}, {"C"}}));

// The expected halves of a picture-size text, with -1 for a half that does not read as a number.
struct SizeCase {
    const char* text;
    int width;
    int height;
    friend void PrintTo(const SizeCase& c, std::ostream* os)
    {
        *os << ::testing::PrintToString(std::string(c.text));
    }
};

class SizeHalves : public ::testing::TestWithParam<SizeCase> {};

// The width is read before the first "*" and the height after the last, each on its own: "1*2*3"
// and "1*x*3" both give 1 and 3, "a*480" still gives the height, and text with no "*" gives -1
// twice.
TEST_P(SizeHalves, SplitAtTheFirstAndLastStar)
{
    EXPECT_EQ(widthOfSize(QString::fromUtf8(GetParam().text)), GetParam().width) << GetParam().text;
    EXPECT_EQ(heightOfSize(QString::fromUtf8(GetParam().text)), GetParam().height) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeHalves,
                         ::testing::Values(SizeCase{"640*480", 640, 480}, SizeCase{"640x480", -1, -1},
                                           SizeCase{"", -1, -1}, SizeCase{"*", -1, -1},
                                           SizeCase{"a*480", -1, 480}, SizeCase{"640*b", 640, -1},
                                           SizeCase{"1*2*3", 1, 3}, SizeCase{"1*x*3", 1, 3}));

// A video format whose chosen values all appear among their lists' values, except the audio bit
// rate 96000, which its list lacks; a fresh call also serves as the untouched baseline that a
// refused commit is compared against.
Format videoFormat()
{
    Format f;
    f.Title = "MP4";
    f.IsAudioFormat = "0";
    f.Resolutions = "640*480$640*480,1280*720$1280*720";
    f.Width = "640";
    f.Height = "480";
    f.VideoCodecs = "libx264$H.264";
    f.VideoCodecName = "libx264";
    f.VideoBitRates = "1000000$1 Mbit/s,2000000$2 Mbit/s";
    f.VideoBitRate = "1000000";
    f.FrameRates = "25000$25 fps,30000$30 fps";
    f.FrameRate = "25000";
    f.SampleRates = "8000$8 kHz,44100$44.1 kHz";
    f.SampleRate = "8000";
    f.AudioCodecs = "aac$AAC";
    f.AudioCodecName = "aac";
    f.AudioBitRates = "128000$128 kbit/s";
    f.AudioBitRate = "96000"; // not in its list
    f.Channels = "1$Mono,2$Stereo";
    f.Channel = "2";
    return f;
}

// fill puts each list's labels into its control and shows the label whose value matches the chosen
// one (SampleRate "8000" shows "8 kHz", Channel "2" shows "Stereo"), and the picture size shows
// Width and Height as "640*480"; enableForShowing then enables only controls that show something.
TEST(ProfileSettings, FillShowsLabelsAndSelectsTheFormatsValues)
{
    const Format f = videoFormat();
    ProfileSettings s;
    s.fill(&f);
    s.enableForShowing();
    EXPECT_EQ(s.ProfileTitle, "MP4");
    EXPECT_EQ(s.control(Parameter::PictureSize).text(), "640*480");
    EXPECT_EQ(s.control(Parameter::PictureSize).items, (QStringList{"640*480", "1280*720"}));
    EXPECT_EQ(s.control(Parameter::SampleRate).items, (QStringList{"8 kHz", "44.1 kHz"}));
    EXPECT_EQ(s.control(Parameter::SampleRate).text(), "8 kHz");
    EXPECT_EQ(s.control(Parameter::Channels).text(), "Stereo");
    // A value missing from its list leaves the control empty, and so disabled.
    EXPECT_TRUE(s.control(Parameter::AudioBitRate).text().isEmpty());
    EXPECT_FALSE(s.control(Parameter::AudioBitRate).enabled);
    EXPECT_TRUE(s.control(Parameter::Channels).enabled);

    // A bare audio format has empty lists, so its picture size is empty and disabled, and the
    // video encoder holds the single empty label that an empty text splits into.
    Format audio;
    audio.IsAudioFormat = "1";
    s.fill(&audio);
    s.enableForShowing();
    EXPECT_TRUE(s.control(Parameter::PictureSize).text().isEmpty());
    EXPECT_FALSE(s.control(Parameter::PictureSize).enabled);
    EXPECT_EQ(s.control(Parameter::VideoEncoder).items, QStringList{""});
}

// commit writes each control's choice back: item 1 of the sample rates stores its value "44100",
// and the typed "1280*720" is split into Width and Height. The disabled audio bit rate keeps its
// unlisted 96000, and the change sets AreSettingsChanged.
TEST(ProfileSettings, CommitStoresChosenValuesAndLeavesDisabledOnesAlone)
{
    Format f = videoFormat();
    ProfileSettings s;
    s.fill(&f);
    s.enableForShowing();
    s.control(Parameter::SampleRate).select(1);
    s.control(Parameter::PictureSize).editText = "1280*720";
    const CommitResult r = s.commit(f, markTranslated);
    EXPECT_EQ(r.outcome, CommitResult::Stored);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(f.AreSettingsChanged);
    EXPECT_EQ(f.SampleRate, "44100");
    EXPECT_EQ(f.Width, "1280");
    EXPECT_EQ(f.Height, "720");
    EXPECT_EQ(f.AudioBitRate, "96000");

    // The same values again keep the mark as it was, set or not.
    ProfileSettings again;
    again.fill(&f);
    again.enableForShowing();
    EXPECT_TRUE(again.commit(f, {}).changed);
    // Once the mark is cleared, a commit that changes nothing reports false and leaves it cleared,
    // so changed reports the mark, which an unchanged commit neither sets nor clears.
    f.AreSettingsChanged = false;
    EXPECT_FALSE(again.commit(f, {}).changed);
    EXPECT_FALSE(f.AreSettingsChanged);
}

// A typed picture size, the format's IsAudioFormat text, and whether commit must store the size.
struct SizeCheckCase {
    const char* size;
    const char* isAudio;
    bool accepted;
    friend void PrintTo(const SizeCheckCase& c, std::ostream* os)
    {
        *os << c.size << (*c.isAudio == '1' ? " audio" : " video");
    }
};

class SizeCheck : public ::testing::TestWithParam<SizeCheckCase> {};

// Only a video format's typed size is checked: both sides must be even and between 64*64 and
// 1920*1280, so 641, 481, 32, 2000 and 1282 fail, as do "640x480" and an empty text, while an
// audio format stores even "nonsense". The stored channel shows the rest of the commit ran.
TEST_P(SizeCheck, OnlyVideoFormatsAreChecked)
{
    Format f = videoFormat();
    f.IsAudioFormat = GetParam().isAudio;
    ProfileSettings s;
    s.fill(&f);
    s.enableForShowing();
    s.control(Parameter::PictureSize).editText = GetParam().size;
    s.control(Parameter::Channels).select(0);
    // markTranslated prefixes "T:", which shows the refusal message passed through the translator.
    const CommitResult r = s.commit(f, markTranslated);
    if (GetParam().accepted) {
        EXPECT_EQ(r.outcome, CommitResult::Stored) << GetParam().size;
        EXPECT_EQ(f.Channel, "1");
    } else {
        EXPECT_EQ(r.outcome, CommitResult::SizeRefused) << GetParam().size;
        EXPECT_EQ(r.message,
                  "T:Please input valid resolution. Both width and height must be multiples of 2, and "
                  "range from 64*64 to 1920*1280.");
        // After a refusal the format equals a fresh one, channel choice included, so the size is
        // checked before any field is written.
        EXPECT_EQ(f, videoFormat()); // nothing stored
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeCheck,
    ::testing::Values(SizeCheckCase{"640*480", "0", true}, SizeCheckCase{"64*64", "0", true},
                      SizeCheckCase{"1920*1280", "0", true}, SizeCheckCase{"641*480", "0", false},
                      SizeCheckCase{"640*481", "0", false}, SizeCheckCase{"32*480", "0", false},
                      SizeCheckCase{"2000*1000", "0", false}, SizeCheckCase{"1920*1282", "0", false},
                      SizeCheckCase{"640x480", "0", false}, SizeCheckCase{"", "0", false},
                      SizeCheckCase{"641*3", "1", true}, SizeCheckCase{"nonsense", "1", true}));

// Channels "Mono,2$Stereo" splits into the one value "2" and the labels {Mono, Stereo}, so item 1
// has no value behind it. The commit fails there but keeps the sample rate stored before it,
// without setting AreSettingsChanged, so a commit is not all or nothing.
TEST(ProfileSettings, AMisPairedListFailsTheCommitAfterTheEarlierStores)
{
    Format f = videoFormat();
    f.Channels = "Mono,2$Stereo"; // one value, two labels
    f.Channel = "2";
    ProfileSettings s;
    s.fill(&f);
    s.enableForShowing();
    s.control(Parameter::SampleRate).select(1);
    s.control(Parameter::Channels).select(1); // a label with no value behind it
    s.control(Parameter::AudioEncoder).select(0);
    const CommitResult r = s.commit(f, markTranslated);
    EXPECT_EQ(r.outcome, CommitResult::Failed);
    EXPECT_EQ(r.message, "T:Error setting profile");
    EXPECT_EQ(r.mark, "CLM_SettingProfile");
    EXPECT_EQ(f.SampleRate, "44100"); // stored before channels
    EXPECT_FALSE(f.AreSettingsChanged);

    // An IsAudioFormat of "audio" also makes the commit fail.
    Format badKind = videoFormat();
    badKind.IsAudioFormat = "audio";
    s.fill(&badKind);
    EXPECT_EQ(s.commit(badKind, {}).outcome, CommitResult::Failed);
}

// storeChoice writes one control's choice straight into the format: the odd "33*33" skips the
// range check, AreSettingsChanged stays unset, the optional flag reports a changed value (25000 to
// 30000), and an index past the two frame rates returns false.
TEST(ProfileSettings, GridChoiceStoresWithoutSizeCheckOrMark)
{
    Format f = videoFormat();
    ParameterControl size;
    size.editable = true;
    size.editText = "33*33";
    EXPECT_TRUE(ProfileSettings::storeChoice(f, Parameter::PictureSize, size));
    EXPECT_EQ(f.Width, "33");
    ProfileSettings s;
    s.fill(&f);
    // A copy of the filled control, so selecting on it leaves s alone.
    ParameterControl rate = s.control(Parameter::FrameRate);
    rate.select(1);
    bool changed = false;
    EXPECT_TRUE(ProfileSettings::storeChoice(f, Parameter::FrameRate, rate, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.FrameRate, "30000");
    EXPECT_FALSE(f.AreSettingsChanged);
    rate.select(7);
    EXPECT_FALSE(ProfileSettings::storeChoice(f, Parameter::FrameRate, rate));
}

// fill(nullptr) clears the title and the text of every control, all kParameterCount of them.
TEST(ProfileSettings, FillWithNoFormatEmptiesEverything)
{
    const Format f = videoFormat();
    ProfileSettings s;
    s.fill(&f);
    s.fill(nullptr);
    EXPECT_TRUE(s.ProfileTitle.isEmpty());
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_TRUE(s.control(Parameter(i)).text().isEmpty());
}

// A video format gives 10 rows: the video header, four video rows, the audio header at row 5 and
// four audio rows; an audio format gets a blank video header and then its audio section. toggle
// reports whether the section at that header row changed. The folds are kept in the grid, not in
// the format: after audio is folded on the audio format and video on the video one, the video
// format shows only its two headers, so row 5 is gone.
TEST(ParameterGrid, RowsFollowTheFormatKindAndCollapsedSections)
{
    Format video = videoFormat();
    Format audio;
    audio.IsAudioFormat = "1";
    ParameterGrid g;
    QList<GridRow> rows = g.rows(&video);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].kind, GridRow::VideoHeader);
    EXPECT_EQ(rows[0].picture, GridRow::Minus);
    EXPECT_EQ(rows[1].label, "Video Resolution:");
    EXPECT_EQ(rows[4].label, "Video Frame Rate:");
    EXPECT_EQ(rows[5].kind, GridRow::AudioHeader);
    EXPECT_EQ(rows[9].label, "Audio Channels:");

    rows = g.rows(&audio);
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].picture, GridRow::Blank);
    EXPECT_FALSE(g.toggle(0, &audio)); // an audio format's video section stays shut
    EXPECT_TRUE(g.toggle(1, &audio));
    EXPECT_EQ(g.rows(&audio).size(), 2);
    EXPECT_EQ(g.rows(&audio)[1].picture, GridRow::Plus);

    EXPECT_TRUE(g.toggle(0, &video));
    rows = g.rows(&video);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].picture, GridRow::Plus);
    EXPECT_FALSE(g.toggle(5, &video));
}

// Column 0 is 20 wide and the other two share, rounding down, what is left after it and the scroll
// bar: 300 - 17 - 20 = 263 gives 131 each, and 301 - 20 = 281 gives 140 each.
TEST(ParameterGrid, ColumnsShareWhatColumnZeroAndTheScrollBarLeave)
{
    EXPECT_EQ(ParameterGrid::columnWidths(300, 17), (std::array<int, 3>{20, 131, 131}));
    EXPECT_EQ(ParameterGrid::columnWidths(301, 0), (std::array<int, 3>{20, 140, 140}));
}

} // namespace
