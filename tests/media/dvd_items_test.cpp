// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/dvd_items.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace wavelorn;

namespace {

// A title of `chapters` chapters with the given audio and subtitle stream identifiers.
std::unique_ptr<DvdTitleInfo> title(int index, double length, int chapters, std::vector<int> audio,
                                    std::vector<int> subtitles)
{
    // Info is zeroed first, so counts, names and IDs not set here are zero.
    auto info = std::make_unique<DvdTitleInfo>();
    std::memset(&info->Info, 0, sizeof info->Info);
    info->Info.Length = length;
    info->Info.ChapterCount = chapters;
    info->Info.AudioCount = static_cast<int>(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        info->Info.Audio[i].StreamID = audio[i];
        // The first audio stream is named English and any later one Deutsch; subtitles are all
        // named Français.
        std::strcpy(info->Info.Audio[i].LanguageName, i == 0 ? "English" : "Deutsch");
    }
    info->Info.SubtitleCount = static_cast<int>(subtitles.size());
    for (size_t i = 0; i < subtitles.size(); ++i) {
        info->Info.Subtitles[i].StreamID = subtitles[i];
        std::strcpy(info->Info.Subtitles[i].LanguageName, "Français");
    }
    // initDvdSelection sets the title's index and its default choices, on which the input strings
    // below depend.
    initDvdSelection(*info, index);
    return info;
}

void add(MediaListState& list, std::unique_ptr<DvdTitleInfo> info, bool checked = true)
{
    MediaFile& item = list.append();
    // The trim spans the whole title, with its length in microseconds.
    item.Trim = TrimRange::wholeSource(std::llround(info->Info.Length * 1000000.0));
    item.Checked = checked;
    item.DVDTitleInfo = std::move(info);
}

} // namespace

TEST(DvdItems, InputStringsCarryTheChoiceAndTheTitlesOwnNumber)
{
    MediaListState list;
    list.DVDMode = true;
    list.DVDPath = QStringLiteral("/dev/sr0");
    add(list, title(0, 10, 1, {}, {}), false);
    // The second title on the disc could not be read; the third keeps its own number.
    add(list, title(2, 600, 12, {128, 129}, {}));
    add(list, title(3, 60, 2, {0xC0}, {0x20}));

    // The string's Title is the stored index plus one (index 2 gives Title=3), ToChapter is the
    // chapter count, and with no subtitles SubtitleID is 0.
    EXPECT_EQ(DVDInputString(list, 1),
              QStringLiteral("opendvd:/dev/sr0|Title=3,FromChapter=1,ToChapter=12,AudioID=128,SubtitleID=0,"
                             "AudioChannels=2,Deinterlace=0"));
    list.MediaList[2].DVDTitleInfo->Deinterlace = true;
    list.MediaList[2].DVDTitleInfo->AudioChannels = 6;
    QStringList inputs{QStringLiteral("stale")};
    // The stale entry is discarded and the list is rebuilt from checked rows only, so unchecked
    // row 0 gives two entries.
    ASSERT_TRUE(CheckedDVDInputStrings(list, inputs));
    ASSERT_EQ(inputs.size(), 2);
    // The default audio 0xC0 appears as 192 and the default subtitle 0x20 as 32.
    EXPECT_EQ(inputs[1], QStringLiteral("opendvd:/dev/sr0|Title=4,FromChapter=1,ToChapter=2,AudioID=192,"
                                        "SubtitleID=32,AudioChannels=6,Deinterlace=1"));

    for (MediaFile& item : list.MediaList)
        item.Checked = false;
    EXPECT_FALSE(CheckedDVDInputStrings(list, inputs));
    // With nothing checked the call returns false and leaves the list empty.
    EXPECT_TRUE(inputs.isEmpty());
    // A row past the end of the list gives an empty string.
    EXPECT_EQ(DVDInputString(list, 7), QString());

    // A folder's name is taken as it is, percent signs and bars included.
    list.DVDPath = QStringLiteral("/media/100%2 rip|a");
    EXPECT_TRUE(DVDInputString(list, 1).startsWith(QStringLiteral("opendvd:/media/100%2 rip|a|Title=3,")))
        << DVDInputString(list, 1).toStdString();
}

TEST(DvdItems, TheLongestTitleIsTheFirstOfTheLongest)
{
    MediaListState list;
    // An empty list has no longest title and yields -1.
    EXPECT_EQ(longestTitleIndex(list), -1);
    add(list, title(0, 0, 1, {}, {}));
    add(list, title(1, 0, 1, {}, {}));
    // Ties go to the earlier row, even when every length is 0.
    EXPECT_EQ(longestTitleIndex(list), 0);
    add(list, title(2, 90, 1, {}, {}));
    add(list, title(3, 90, 1, {}, {}));
    EXPECT_EQ(longestTitleIndex(list), 2);
}

TEST(DvdItems, StreamBoxesOfferTheStreamsThenDisableOrNone)
{
    auto none = title(0, 10, 1, {}, {});
    EXPECT_EQ(none->AudioID, 0);
    const DvdStreamChoices noAudio = dvdAudioChoices(*none);
    // A title with no streams offers a single placeholder entry, selected, with AudioID 0.
    EXPECT_EQ(noAudio.entries, QStringList{QStringLiteral("No audio tracks")});
    EXPECT_EQ(noAudio.selected, 0);
    EXPECT_EQ(dvdSubtitleChoices(*none).entries, QStringList{QStringLiteral("No subtitles")});

    auto two = title(0, 10, 1, {0x80, 0xC1}, {0x20});
    DvdStreamChoices audio = dvdAudioChoices(*two);
    // Each stream is shown as its language with its ID in hex, followed by a final Disable entry.
    EXPECT_EQ(audio.entries, (QStringList{QStringLiteral("English[0x80]"), QStringLiteral("Deutsch[0xC1]"),
                                          QStringLiteral("Disable")}));
    EXPECT_EQ(audio.selected, 0);
    chooseDvdAudio(*two, 1);
    EXPECT_EQ(two->AudioID, 0xC1);
    EXPECT_EQ(dvdAudioChoices(*two).selected, 1);
    chooseDvdAudio(*two, 2); // "Disable"
    // Choosing the Disable entry sets the ID to 0, and an ID of 0 maps back to that last entry.
    EXPECT_EQ(two->AudioID, 0);
    EXPECT_EQ(dvdAudioChoices(*two).selected, 2);
    chooseDvdSubtitle(*two, 1);
    // Entry 1 after the single subtitle stands for no subtitle, which stores ID 0.
    EXPECT_EQ(two->SubtitleID, 0);
    EXPECT_EQ(dvdSubtitleChoices(*two).entries[0], QStringLiteral("Français[0x20]"));
}
