// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/item_editor.h"

#include "common/qt_printers.h"
#include "media/dvd_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace wavelorn;

namespace {

// A title record offering the audio streams 0x80 and 0x81 and the subtitles 0x20 and 0x21.
std::unique_ptr<DvdTitleInfo> twoStreamTitle()
{
    // Info is zeroed first so that every count, stream slot and name not set below reads as zero;
    // only two audio and two subtitle streams are filled in.
    auto info = std::make_unique<DvdTitleInfo>();
    std::memset(&info->Info, 0, sizeof info->Info);
    info->Info.AudioCount = 2;
    info->Info.SubtitleCount = 2;
    for (int i = 0; i < 2; ++i) {
        // With i = 0 and 1 the audio IDs are 0x80 and 0x81 and the subtitle IDs 0x20 and 0x21; the
        // edit cases expect entry 1 of each box to store the second of these.
        info->Info.Audio[i].StreamID = 0x80 + i;
        std::strcpy(info->Info.Audio[i].LanguageName, i == 0 ? "English" : "Deutsch");
        info->Info.Subtitles[i].StreamID = 0x20 + i;
        std::strcpy(info->Info.Subtitles[i].LanguageName, "Français");
    }
    // Runs before the record is handed over, so the AudioID and SubtitleID it leaves are part of
    // the baseline that fieldsOf reads and every case compares against.
    initDvdSelection(*info, 0);
    return info;
}

// Files: one with two audio tracks and a subtitle. DVD: a title with its record, then one without.
MediaListState makeList(bool dvd)
{
    MediaListState list;
    // The mode flag is set before any item exists; in DVD mode the items carry title records
    // instead of source files.
    list.DVDMode = dvd;
    MediaFile& first = list.append();
    if (dvd) {
        first.DVDTitleInfo = twoStreamTitle();
        list.append(); // its record was lost: it takes no choice
        return list;
    }
    first.Source = QStringLiteral("/m/a.mkv");
    // Three entries, the last being the disable choice, so indexes 0 to 2 are valid and the case
    // with value 3 falls past them.
    first.AudioTracks = {QStringLiteral("Audio Track #1"), QStringLiteral("Audio Track #2"),
                         QStringLiteral("Disable audio")};
    first.Subtitles = {QStringLiteral("Subtitle #1"), QStringLiteral("No subtitles")};
    return list;
}

// Every field the controls change, of every item.
struct Fields {
    int audioIndex = 0;
    int subtitleIndex = 0;
    bool deinterlace = false;
    bool hasTitle = false;
    int audioId = 0;
    int subtitleId = 0;
    bool titleDeinterlace = false;

    // The defaulted comparison covers all seven fields, so one EXPECT_EQ on the vectors checks
    // every field of every item at once.
    bool operator==(const Fields&) const = default;
};

// Found by name by googletest to print Fields in failure messages; the title fields are printed
// only when the item has a record, as they stay zero otherwise.
void PrintTo(const Fields& f, std::ostream* os)
{
    *os << "{audioIndex " << f.audioIndex << ", subtitleIndex " << f.subtitleIndex << ", deinterlace "
        << f.deinterlace;
    if (f.hasTitle)
        *os << ", AudioID " << f.audioId << ", SubtitleID " << f.subtitleId << ", title deinterlace "
            << f.titleDeinterlace;
    *os << '}';
}

std::vector<Fields> fieldsOf(const MediaListState& list)
{
    std::vector<Fields> all;
    for (const MediaFile& item : list.MediaList) {
        Fields f;
        f.audioIndex = item.AudioTrackIndex;
        f.subtitleIndex = item.SubtitleIndex;
        f.deinterlace = item.Edits.Deinterlace;
        // Items without a record keep hasTitle false and zero title fields, so any write that
        // reaches a record shows up only for the item that has one.
        if (const DvdTitleInfo* info = item.DVDTitleInfo.get()) {
            f.hasTitle = true;
            f.audioId = info->AudioID;
            f.subtitleId = info->SubtitleID;
            f.titleDeinterlace = info->Deinterlace;
        }
        all.push_back(f);
    }
    return all;
}

enum class Control { Audio, Subtitle, Deinterlace };

struct EditCase {
    const char* name;
    bool dvd;
    Control control;
    // Index of the item in the list; -1 stands for no selected row and values at or past the count
    // for a row that does not exist.
    int row;
    int value; // the box's entry, or 1 for a checked deinterlace box
    // What changes in the first item; none: nothing changes anywhere.
    std::function<void(Fields&)> change;
};

} // namespace

TEST(ItemEditor, ChoicesReachTheFileOrTheTitleRecordAndNothingElse)
{
    // A null change means the whole list must come out exactly as it went in, which is how the
    // rejected inputs are checked.
    const std::vector<EditCase> cases = {
        {"file: audio track", false, Control::Audio, 0, 1, [](Fields& f) { f.audioIndex = 1; }},
        {"file: Disable audio", false, Control::Audio, 0, 2, [](Fields& f) { f.audioIndex = 2; }},
        {"file: past its tracks", false, Control::Audio, 0, 3, nullptr},
        {"file: negative index (box emptied)", false, Control::Audio, 0, -1, nullptr},
        {"file: subtitles are kept as they are", false, Control::Subtitle, 0, 1, nullptr},
        {"file: deinterlace", false, Control::Deinterlace, 0, 1, [](Fields& f) { f.deinterlace = true; }},
        {"file: row past the list", false, Control::Audio, 1, 1, nullptr},
        {"file: no row selected", false, Control::Deinterlace, -1, 1, nullptr},
        {"title: audio stream", true, Control::Audio, 0, 1,
         [](Fields& f) {
             f.audioIndex = 1;
             f.audioId = 0x81;
         }},
        {"title: Disable", true, Control::Audio, 0, 2,
         [](Fields& f) {
             f.audioIndex = 2;
             // Entry 2 is one past the two streams, the Disable entry, and it stores 0 as the
             // stream ID rather than leaving the previous ID.
             f.audioId = 0;
         }},
        {"title: negative index", true, Control::Audio, 0, -1, nullptr},
        {"title: subtitle stream", true, Control::Subtitle, 0, 1,
         [](Fields& f) {
             f.subtitleIndex = 1;
             f.subtitleId = 0x21;
         }},
        {"title: negative subtitle index", true, Control::Subtitle, 0, -1, nullptr},
        // The engine's DVD input deinterlaces a title; the item's own filter would do it twice.
        {"title: deinterlace goes to the title record", true, Control::Deinterlace, 0, 1,
         [](Fields& f) { f.titleDeinterlace = true; }},
        {"title without record: audio", true, Control::Audio, 1, 0, nullptr},
        {"title without record: subtitle", true, Control::Subtitle, 1, 0, nullptr},
        {"title without record: deinterlace", true, Control::Deinterlace, 1, 1, nullptr},
        {"title: row past the list", true, Control::Subtitle, 2, 0, nullptr},
        {"title: no row selected", true, Control::Audio, -1, 0, nullptr},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        MediaListState list = makeList(c.dvd);
        // The baseline is read from a fresh list before the editor exists, and the change touches
        // item 0 only, so a write to any other item or field fails the comparison.
        std::vector<Fields> expected = fieldsOf(list);
        if (c.change)
            c.change(expected[0]);
        // The editor is built over the list and the checks read the list afterwards, so every
        // choice must be written straight into the items.
        ItemEditor editor(list);
        switch (c.control) {
        case Control::Audio:
            editor.chooseAudio(c.row, c.value);
            break;
        case Control::Subtitle:
            editor.chooseSubtitle(c.row, c.value);
            break;
        case Control::Deinterlace:
            // Any nonzero value counts as a checked box.
            editor.setDeinterlace(c.row, c.value != 0);
            break;
        }
        EXPECT_EQ(fieldsOf(list), expected);
    }
}

TEST(ItemEditor, ControlsShowTheItemsOwnChoicesAndTakeOnlyWhatIsKept)
{
    MediaListState files = makeList(false);
    files.MediaList[0].AudioTrackIndex = 1;
    files.MediaList[0].Edits.Deinterlace = true;
    // A second file with empty track and subtitle lists, which must give -1 indexes and disabled
    // audio and subtitle boxes.
    files.append().Source = QStringLiteral("/m/silent.mkv"); // no audio track to choose
    MediaListState titles = makeList(true);
    // Temporary editors are enough: the choices land in the list itself, and the controls built
    // later must show Disable (entry 2) and a checked deinterlace box taken from the title record.
    ItemEditor(titles).chooseAudio(0, 2); // "Disable"
    ItemEditor(titles).setDeinterlace(0, true);

    // The audio index 1 and the checked deinterlace box are the values set above; the subtitle box
    // is shown but disabled, matching the first test where a file's subtitle choice changes
    // nothing.
    const ItemControls file{files.MediaList[0].AudioTracks,
                            1,
                            files.MediaList[0].Subtitles,
                            0,
                            true,
                            /*audio*/ true,
                            /*subtitle*/ false,
                            /*deinterlace*/ true};
    // Empty lists and -1 indexes; of the three boxes only deinterlace can be used.
    const ItemControls silent{{}, -1, {}, -1, false, false, false, true};
    // Each entry joins the stream's LanguageName with its StreamID in hex, and a Disable entry
    // ends each box, so two streams give three entries.
    const ItemControls title{
        {QStringLiteral("English[0x80]"), QStringLiteral("Deutsch[0x81]"), QStringLiteral("Disable")},
        2,
        {QStringLiteral("Français[0x20]"), QStringLiteral("Français[0x21]"), QStringLiteral("Disable")},
        0,
        true,
        true,
        true,
        true};
    // Default controls are what a row with nothing to edit must show: no row, a row past the list
    // or a title without a record.
    const ItemControls nothing{};

    const struct {
        const char* name;
        // A reference, so the cases read the lists prepared above rather than copies of them.
        MediaListState& list;
        int row;
        const ItemControls& shown;
    } cases[] = {
        {"file", files, 0, file},
        {"file without audio", files, 1, silent},
        {"file: no row", files, -1, nothing},
        {"file: past the list", files, 2, nothing},
        {"title", titles, 0, title},
        {"title without record", titles, 1, nothing},
        {"title: past the list", titles, 2, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ItemControls got = ItemEditor(c.list).controls(c.row);
        // Each field is compared on its own so a failure names the control that differs.
        EXPECT_EQ(got.audioTracks, c.shown.audioTracks);
        EXPECT_EQ(got.audioIndex, c.shown.audioIndex);
        EXPECT_EQ(got.subtitles, c.shown.subtitles);
        EXPECT_EQ(got.subtitleIndex, c.shown.subtitleIndex);
        EXPECT_EQ(got.deinterlace, c.shown.deinterlace);
        EXPECT_EQ(got.audioEnabled, c.shown.audioEnabled);
        EXPECT_EQ(got.subtitleEnabled, c.shown.subtitleEnabled);
        EXPECT_EQ(got.deinterlaceEnabled, c.shown.deinterlaceEnabled);
    }
}
