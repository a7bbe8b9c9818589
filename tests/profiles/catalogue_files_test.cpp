// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue_files.h"

#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelorn;
using profiles_test::readBytes;
using profiles_test::writeBytes;

namespace {

// Tests the readers and writers of the profile catalogue files. splitLines and decodeUtf8 turn raw
// bytes into lines, while parseFormatRow and parseProfilesText pull attribute values out by plain
// text search. readScrambledList and formatsFromLines unpack a byte-complemented list into rows
// between fixed framing lines. customProfileRow, customProfilesFileBytes and
// writeCustomProfilesFile write the custom group, and parseCustomProfilesText reads it back.
// Several cases pin the text search's quirks, so a change to the search shows up here.
struct LinesCase {
    const char* text;
    QStringList lines;
    friend void PrintTo(const LinesCase& c, std::ostream* os)
    {
        *os << ::testing::PrintToString(std::string(c.text));
    }
};

class SplitLines : public ::testing::TestWithParam<LinesCase> {};

// Each of CR, LF and CR LF ends a line, and a final line end adds no empty line: "\n" is one empty
// line, and "a\r\r\nb" has an empty line between a and b.
TEST_P(SplitLines, BreaksAtEveryKindOfLineEnd)
{
    EXPECT_EQ(splitLines(QString::fromUtf8(GetParam().text)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitLines,
                         ::testing::Values(LinesCase{"", {}}, LinesCase{"a", {"a"}},
                                           LinesCase{"a\r\nb\r\n", {"a", "b"}},
                                           LinesCase{"a\rb\rc", {"a", "b", "c"}},
                                           LinesCase{"a\n\nb", {"a", "", "b"}},
                                           LinesCase{"a\r\r\nb", {"a", "", "b"}}, LinesCase{"\n", {""}},
                                           LinesCase{"a\n\r\nb\r", {"a", "", "b"}}));

TEST(DecodeUtf8, DropsALeadingByteOrderMark)
{
    // Only a mark at the very start is dropped; the same bytes later decode to U+FEFF and stay.
    EXPECT_EQ(decodeUtf8("\xEF\xBB\xBF"
                         "abc"),
              QStringLiteral("abc"));
    EXPECT_EQ(decodeUtf8("a\xEF\xBB\xBF"), QStringLiteral("a") + QChar(0xFEFF));
    EXPECT_EQ(decodeUtf8("caf\xC3\xA9"), QStringLiteral("café"));
}

TEST(ParseFormatRow, FindsEachAttributeByItsFirstOccurrence)
{
    // Each attribute is taken from its first occurrence, so with fields in this order everything
    // comes out whole, and icon is met before icon_large.
    const Format f = parseFormatRow(
        u"<ROW id=\"mp3\" name=\"MP3 - 320\" description=\"Best\" icon=\"mp3\" icon_large=\"big\" "
        u"format_ext=\".mp3\" format_name=\"ignored\" audio_format=\"1\" video_codec_name=\"\" width=\"640\" "
        u"height=\"480\" keep_ori_frame_rate=\"1\" frame_rate=\"25000\" video_bitrate=\"1000000\" "
        u"audio_codec_name=\"libmp3lame\" sample_rate=\"44100\" channel=\"2\" audio_bitrate=\"320000\" "
        u"extra_param=\"-q:a 0\" video_codecs=\"a$A\" resolutions=\"640*480$640*480\" "
        u"frame_rates=\"25000$25\" "
        u"video_bitrates=\"1$1\" audio_codecs=\"libmp3lame$MP3\" sample_rates=\"44100$44.1\" "
        u"channels=\"1$Mono,2$Stereo\" audio_bitrates=\"320000$320\"/>");
    EXPECT_EQ(f.Category, "mp3");
    EXPECT_EQ(f.Title, "MP3 - 320");
    EXPECT_EQ(f.Icon, "mp3");
    EXPECT_EQ(f.FormatExt, ".mp3");
    EXPECT_EQ(f.IsAudioFormat, "1");
    EXPECT_EQ(f.Width, "640");
    EXPECT_EQ(f.Height, "480");
    // keep_ori_frame_rate ends in the same name; frame_rate is searched with a blank before it.
    EXPECT_EQ(f.KeepOriFrameRate, "1");
    EXPECT_EQ(f.FrameRate, "25000");
    EXPECT_EQ(f.AudioCodecName, "libmp3lame");
    // channel and channels, like sample_rate and sample_rates, differ in the character before the
    // quote, so neither search matches the other.
    EXPECT_EQ(f.Channel, "2");
    EXPECT_EQ(f.Channels, "1$Mono,2$Stereo");
    EXPECT_EQ(f.SampleRate, "44100");
    EXPECT_EQ(f.SampleRates, "44100$44.1");
    EXPECT_EQ(f.AudioBitRate, "320000");
    // The value keeps its inner blanks: it runs up to the next double quote.
    EXPECT_EQ(f.ExtraParam, "-q:a 0");
    // Parsing a row never marks the settings as changed.
    EXPECT_FALSE(f.AreSettingsChanged);
}

TEST(ParseFormatRow, KnownQuirksOfTheRowSyntax)
{
    // A name after format_name is never reached: the first "name=" is format_name's.
    EXPECT_EQ(parseFormatRow(u"<ROW format_name=\"mp3\" name=\"Title\"/>").Title, "mp3");
    // A value ends at its first double quote.
    EXPECT_EQ(parseFormatRow(u"<ROW description=\"a \"quoted\" word\"/>").Description, "a ");
    // Missing attributes and a value with no closing quote are empty.
    const Format f = parseFormatRow(u"<ROW name=\"open");
    EXPECT_TRUE(f.Title.isEmpty());
    EXPECT_TRUE(f.Category.isEmpty());
    // Without its leading blank frame_rate is not found at the very start of a line.
    EXPECT_TRUE(parseFormatRow(u"frame_rate=\"25\"").FrameRate.isEmpty());
}

TEST(ProfilesText, ReadsHeightsAndCategories)
{
    ProfilesFileContent c;
    // The profile line carries height and itemheight. Category lines become profiles with id,
    // title and icon, surrounding blanks and blank lines are passed over, and a line like <other/>
    // adds nothing.
    const Status parsed =
        parseProfilesText(u"<?xml?>\r\n<profile height=\"470\" itemheight=\"48\">\r\n<categories>\r\n"
                          u"  <category id=\"mp3\" title=\"MP3\" icon=\"menump3\"/>  \r\n"
                          u"\r\n"
                          u"<category id=\"v\" icon=\"menuvideo\" title=\"Video\"/>\r\n"
                          u"<other/>\r\n</categories>\r\n</profile>\r\n",
                          c);
    ASSERT_TRUE(parsed) << parsed.error().toStdString();
    EXPECT_EQ(c.height, 470);
    EXPECT_EQ(c.itemHeight, 48);
    // Only the two category lines count.
    ASSERT_EQ(c.profiles.size(), 2);
    EXPECT_EQ(c.profiles[0].ID, "mp3");
    EXPECT_EQ(c.profiles[0].Title, "MP3");
    EXPECT_EQ(c.profiles[0].Icon, "menump3");
    // The icon is searched after the title's closing quote: written before it, it is not found.
    EXPECT_EQ(c.profiles[1].Title, "Video");
    EXPECT_TRUE(c.profiles[1].Icon.isEmpty());
}

struct ProfilesCase {
    const char* name;
    const char* text;
    bool ok;
    int height;
    int itemHeight;
    int profiles;
    friend void PrintTo(const ProfilesCase& c, std::ostream* os) { *os << c.name; }
};

class ProfilesTextCases : public ::testing::TestWithParam<ProfilesCase> {};

TEST_P(ProfilesTextCases, KeepWhatWasReadBeforeAFault)
{
    const ProfilesCase& c = GetParam();
    ProfilesFileContent out;
    // Whatever was read before a failure stays in out, so each row states both the result and the
    // values read.
    const Status parsed = parseProfilesText(QString::fromUtf8(c.text), out);
    EXPECT_EQ(parsed.ok(), c.ok) << c.name;
    EXPECT_EQ(out.height, c.height) << c.name;
    EXPECT_EQ(out.itemHeight, c.itemHeight) << c.name;
    EXPECT_EQ(out.profiles.size(), c.profiles) << c.name;
    // The error text is empty exactly when parsing succeeds.
    EXPECT_EQ(parsed.error().isEmpty(), c.ok) << c.name;
}

const char kCat[] = "<category id=\"a\" title=\"A\" icon=\"i\"/>";

// The tag's name plays no part: "<p" serves as "<profile". The search for height=" also matches
// inside itemheight, so itemheight written first sets both to 40. A bad height stops reading
// before the category after it, while a bad itemheight keeps the height. Ending without </profile>
// fails but keeps the category read, since </categories> does not count. Lines after </profile>
// are not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfilesTextCases,
    ::testing::Values(
        ProfilesCase{"no itemheight", "x\n<profile height=\"300\">\nx\n</profile>", true, 300, 0, 0},
        ProfilesCase{"empty itemheight", "x\n<p height=\"300\" itemheight=\"\">\nx\n</profile>", true, 300, 0,
                     0},
        ProfilesCase{"itemheight first", "x\n<p itemheight=\"40\" height=\"300\">\nx\n</profile>", true, 40,
                     40, 0},
        ProfilesCase{"height not a number", "x\n<p height=\"tall\">\nx\n<category id=\"a\"/>\n</profile>",
                     false, 0, 0, 0},
        ProfilesCase{"itemheight not a number", "x\n<p height=\"300\" itemheight=\"4x\">\nx\n</profile>",
                     false, 300, 0, 0},
        ProfilesCase{"height missing", "x\n<p>\nx\n</profile>", false, 0, 0, 0},
        ProfilesCase{"missing closing line",
                     "x\n<p height=\"300\">\nx\n<category id=\"a\" title=\"A\" icon=\"i\"/>\n</categories>",
                     false, 300, 0, 1},
        ProfilesCase{"one line only", "x", false, 0, 0, 0},
        ProfilesCase{
            "CR-only line ends",
            "x\r<p height=\"300\" itemheight=\"50\">\rx\r<category id=\"a\" title=\"A\" icon=\"i\"/>\r"
            "</profile>",
            true, 300, 50, 1},
        ProfilesCase{
            "byte-order mark and blank lines",
            "\xEF\xBB\xBFx\n<p height=\"300\">\n\n\n\n<category id=\"a\" title=\"A\" icon=\"i\"/>\n\n"
            "</profile>\n\n",
            true, 300, 0, 1},
        ProfilesCase{"closing line ends reading",
                     "x\n<p height=\"1\">\nx\n</profile>\n<category id=\"late\"/>", true, 1, 0, 0}),
    [](const ::testing::TestParamInfo<ProfilesCase>& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character becomes '_': "CR-only line ends" runs as CR_only_line_ends.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ScrambledList, ComplementsEveryByteAndSkipsAByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("formats0.dat");
    // Mixed line ends, a byte-order mark and a two-byte é must all survive scrambling and reading
    // back.
    const QByteArray text = "\xEF\xBB\xBFone\r\ntwo\rthree\ncaf\xC3\xA9\r\n";
    ASSERT_TRUE(writeBytes(path, scrambleBytes(text)));
    const auto lines = readScrambledList(path);
    ASSERT_TRUE(lines.ok());
    EXPECT_EQ(*lines, (QStringList{"one", "two", "three", QStringLiteral("café")}));
    // Complementing twice restores every byte, so the same call both scrambles and unscrambles.
    EXPECT_EQ(scrambleBytes(scrambleBytes(text)), text);

    const Result<QStringList> missing = readScrambledList(dir.filePath("missing.dat"));
    ASSERT_FALSE(missing);
    // A file that cannot be read fails with an error naming it.
    EXPECT_TRUE(missing.error().contains("missing.dat"));
}

TEST(ScrambledList, RowsAreTheLinesBetweenTheFraming)
{
    const QStringList five{"1", "2", "3", "4", "5"};
    // Three header lines and two trailer lines frame the rows, so five lines hold none and six
    // hold only the line at index 3.
    EXPECT_TRUE(formatsFromLines(five).isEmpty());
    const QStringList six{"h1", "h2", "h3", "<ROW name=\"only\"/>", "t1", "t2"};
    const QList<Format> rows = formatsFromLines(six);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Title, "only");
}

TEST(ScrambledList, AHugeLineIsOneRow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("formats0.dat");
    QByteArray huge = "<ROW id=\"x\" name=\"big\" description=\"";
    huge += QByteArray(10 * 1024 * 1024, 'd');
    huge += "\" format_ext=\".mp3\"/>";
    // A 10 MiB value stays within one line and one row, and attributes after it are still found.
    ASSERT_TRUE(writeBytes(path, scrambleBytes("a\nb\nc\n" + huge + "\ny\nz\n")));
    const auto lines = readScrambledList(path);
    ASSERT_TRUE(lines.ok());
    const QList<Format> rows = formatsFromLines(*lines);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Description.size(), 10 * 1024 * 1024);
    EXPECT_EQ(rows[0].FormatExt, ".mp3");
}

// Every field is set, the description with non-ASCII text, so the round trip shows that each one
// survives UTF-8 encoding.
Format sampleCustom(const QString& title)
{
    Format f;
    f.Category = "mp3";
    f.Title = title;
    f.Description = QStringLiteral("Beschreibung – ünïcode");
    f.Icon = "mp3";
    f.FormatExt = ".mp3";
    f.IsAudioFormat = "1";
    f.KeepOriFrameRate = "0";
    f.FrameRate = "25000";
    f.Width = "640";
    f.Height = "480";
    f.AudioCodecName = "libmp3lame";
    f.SampleRate = "44100";
    f.Channel = "2";
    f.AudioBitRate = "192000";
    f.ExtraParam = "-q:a 2";
    f.AudioBitRates = "128000$128 kbit/s,192000$192 kbit/s";
    f.SampleRates = "44100$44.1 kHz";
    f.Channels = "1$Mono,2$Stereo";
    f.AudioCodecs = "libmp3lame$MP3";
    f.Resolutions = "640*480$640*480";
    f.VideoCodecName = "libx264";
    f.VideoBitRate = "1000000";
    f.VideoCodecs = "libx264$H.264";
    f.FrameRates = "25000$25 fps";
    f.VideoBitRates = "1000000$1000 kbit/s";
    return f;
}

TEST(CustomProfilesFile, RowIsTheFixedTemplate)
{
    Format f;
    f.Title = "T";
    f.Icon = "ic";
    f.Category = "mp3";
    f.ExtraParam = "-x";
    // Every attribute is written in a fixed order, even when empty. id is -1 rather than the
    // category, icon_large repeats icon, and format_name is written empty.
    EXPECT_EQ(
        customProfileRow(f),
        "<ROW id=\"-1\" name=\"T\" description=\"\" icon=\"ic\" icon_large=\"ic\" format_ext=\"\" "
        "format_name=\"\" audio_format=\"\" video_codec_name=\"\" width=\"\" height=\"\" "
        "keep_ori_frame_rate=\"\" frame_rate=\"\" video_bitrate=\"\" audio_codec_name=\"\" sample_rate=\"\" "
        "channel=\"\" audio_bitrate=\"\" extra_param=\"-x\" video_codecs=\"\" resolutions=\"\" "
        "frame_rates=\"\" "
        "video_bitrates=\"\" audio_codecs=\"\" sample_rates=\"\" channels=\"\" audio_bitrates=\"\"/>");
}

TEST(CustomProfilesFile, EmptyGroupIsExactlyFiveLines)
{
    // Five CRLF-ended lines: the XML declaration, the opening DATAPACKET and ROWDATA, and their
    // closings; reading them back gives no rows.
    EXPECT_EQ(customProfilesFileBytes({}), QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n"
                                                      "<DATAPACKET Version=\"2.0\">\r\n<ROWDATA>\r\n"
                                                      "</ROWDATA>\r\n</DATAPACKET>\r\n"));
    EXPECT_TRUE(parseCustomProfilesText(QString::fromUtf8(customProfilesFileBytes({}))).isEmpty());
}

TEST(CustomProfilesFile, RoundTripKeepsEveryFieldButTheCategory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("custom-profiles.dat");
    const QList<Format> formats{sampleCustom("First"), sampleCustom(QStringLiteral("Второй"))};
    const Status written = writeCustomProfilesFile(path, formats);
    ASSERT_TRUE(written) << written.error().toStdString();
    const QList<Format> back = parseCustomProfilesText(decodeUtf8(readBytes(path)));
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        Format expected = formats[i];
        // Rows are written with id -1, and the id is read back into Category, so that is the only
        // field that differs.
        expected.Category = "-1";
        EXPECT_EQ(back[i], expected) << i;
    }
    // Only the file itself is left: the temporary file was renamed over it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"custom-profiles.dat"});
}

TEST(CustomProfilesFile, WritingReplacesTheOldFileOrLeavesItWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("custom-profiles.dat");
    ASSERT_TRUE(writeCustomProfilesFile(path, {sampleCustom("Old")}));
    ASSERT_TRUE(writeCustomProfilesFile(path, {sampleCustom("New")}));
    // The second write replaces the first: the only row read back is New.
    EXPECT_EQ(parseCustomProfilesText(decodeUtf8(readBytes(path)))[0].Title, "New");

    // A folder that does not exist makes writing fail with a non-empty error.
    const Status refused = writeCustomProfilesFile(dir.filePath("no-such-folder/custom-profiles.dat"), {});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().isEmpty());
}

struct CustomTextCase {
    const char* name;
    const char* text;
    QStringList titles;
    friend void PrintTo(const CustomTextCase& c, std::ostream* os) { *os << c.name; }
};

class CustomProfilesText : public ::testing::TestWithParam<CustomTextCase> {};

TEST_P(CustomProfilesText, ReadsRowsUpToRowDataEnd)
{
    QStringList titles;
    for (const Format& f : parseCustomProfilesText(decodeUtf8(GetParam().text)))
        titles.append(f.Title);
    EXPECT_EQ(titles, GetParam().titles) << GetParam().name;
}

// Rows begin after three header lines and end at </ROWDATA> or at the end of the text, so, unlike
// formatsFromLines, a missing trailer loses nothing. A blank line inside still counts as a row
// with an empty title, and nothing after </ROWDATA> is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CustomProfilesText,
    ::testing::Values(
        CustomTextCase{
            "missing last lines", "h\r\nh\r\nh\r\n<ROW name=\"a\"/>\r\n<ROW name=\"b\"/>", {"a", "b"}},
        CustomTextCase{"blank lines are empty rows", "h\nh\nh\n<ROW name=\"a\"/>\n\n</ROWDATA>\n", {"a", ""}},
        CustomTextCase{"stops at ROWDATA end", "h\nh\nh\n</ROWDATA>\n<ROW name=\"late\"/>\n", {}},
        CustomTextCase{
            "quote cuts the title", "h\nh\nh\n<ROW name=\"My \"best\" one\"/>\n</ROWDATA>", {"My "}},
        CustomTextCase{"CR-only ends and a byte-order mark",
                       "\xEF\xBB\xBFh\rh\rh\r  <ROW name=\"a\"/>  \r</ROWDATA>\r",
                       {"a"}},
        CustomTextCase{"fewer than three lines", "h\nh", {}}));

} // namespace
