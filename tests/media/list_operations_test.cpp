// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/list_operations.h"

#include "common/qt_printers.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

using namespace wavelorn;

namespace {

// Two profiles: an audio one with MP3 at 128 kbit/s and OGG at 192 kbit/s, and a video one.
Catalogue smallCatalogue()
{
    // One audio profile with two formats and one video profile with one, so idAt(0, 1) is OGG and
    // idAt(1, 0) is AVI.
    Catalogue catalogue;
    Profile audio;
    audio.Title = QStringLiteral("Audio");
    Format mp3;
    mp3.Title = QStringLiteral("MP3 128");
    // Bit rates are kept as strings in bits per second: 128000 is 16 kB/s once divided by 8 and by
    // 1000.
    mp3.AudioBitRate = QStringLiteral("128000");
    Format ogg;
    ogg.Title = QStringLiteral("OGG 192");
    ogg.AudioBitRate = QStringLiteral("192000");
    audio.Formats = {mp3, ogg};
    Profile video;
    video.Title = QStringLiteral("Video");
    Format avi;
    avi.Title = QStringLiteral("AVI");
    avi.VideoBitRate = QStringLiteral("1000000");
    avi.AudioBitRate = QStringLiteral("128000");
    video.Formats = {avi};
    catalogue.Profiles = {audio, video};
    // Called once the profiles are in place; the tests then take their format ids from idAt.
    catalogue.identifyFormats();
    return catalogue;
}

// Items named after their source files; item i has thumbnail i and a 60 second length.
MediaListState listOf(const std::vector<QString>& sources)
{
    MediaListState list;
    for (const QString& source : sources) {
        MediaFile& item = list.append();
        item.Source = source;
        // The title comes from the file name alone, so the unjoin check later expects "song.live"
        // from "song.live.mp3" and "Tune" from a name with no extension.
        item.DestinationTitle = titleFromFileName(QFileInfo(source).fileName());
        item.Checked = true;
        // The index equals the number of thumbnails before this item's is added, so item i gets
        // thumbnail i.
        item.VideoThumbnailIndex = static_cast<int>(list.Thumbnails.size());
        // 60 000 000 is the 60 second length, which the size checks multiply by a format's rate in
        // kB/s.
        item.Trim.TrimmedLength = 60'000'000;
        list.Thumbnails.emplace_back(50, 37, QImage::Format_RGB32);
    }
    return list;
}

QStringList sourcesOf(const MediaListState& list)
{
    QStringList sources;
    for (const MediaFile& item : list.MediaList)
        sources << item.Source;
    return sources;
}

// Records the history lines written while it lives.
class HistoryLines {
public:
    // Installs this object's history as the current one for its lifetime; the destructor clears it
    // so nothing later writes into a destroyed history.
    HistoryLines() { setCurrentHistory(&m_history); }
    ~HistoryLines() { setCurrentHistory(nullptr); }
    // The entries, without the history's opening line.
    QStringList lines() const { return m_history.lines().mid(1); }

private:
    // The clock is fixed at 12:00 so each line's time part never varies between runs.
    ActionHistory m_history{[] { return QTime(12, 0); }};
};

} // namespace

TEST(ListOperations, RemoveKeepsTheOthersInOrderWithTheirThumbnails)
{
    struct Case {
        const char* name;
        int selected;
        QStringList remaining;
        int selection;
    };
    // The selection after a removal keeps the removed index, now holding the next item, except
    // after removing the last item, where it moves to the new last index (2 becomes 1).
    const std::vector<Case> cases = {
        {"first", 0, {"/m/b.mp3", "/m/c.mp3"}, 0},
        {"middle", 1, {"/m/a.mp3", "/m/c.mp3"}, 1},
        {"last", 2, {"/m/a.mp3", "/m/b.mp3"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryLines history;
        MediaListState list = listOf({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
        const RemoveResult result = removeSelected(list, c.selected);
        EXPECT_EQ(result.outcome, RemoveResult::Removed);
        EXPECT_EQ(sourcesOf(list), c.remaining);
        EXPECT_EQ(result.selection, c.selection);
        EXPECT_FALSE(result.emptied);
        // Each remaining item still points at the thumbnail it was loaded with.
        const QStringList loaded = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
        // Thumbnails are not compacted: the list keeps all three pictures and each item keeps the
        // index it was loaded with, so after removing a.mp3, b.mp3 still points at 1.
        for (const MediaFile& item : list.MediaList)
            EXPECT_EQ(item.VideoThumbnailIndex, loaded.indexOf(item.Source));
        EXPECT_EQ(list.Thumbnails.size(), 3u);
        // A removal that leaves items behind writes no history line; the lines are joined into the
        // message to show any that appear.
        EXPECT_TRUE(history.lines().isEmpty()) << history.lines().join('\n').toStdString();
    }
}

TEST(ListOperations, RemovingTheOnlyItemIsClearAllWithItsOwnHistoryLine)
{
    HistoryLines history;
    MediaListState list = listOf({"/m/a.mp3"});
    // Removing the last remaining item is reported as ClearedAll rather than Removed, with no
    // selection left.
    const RemoveResult result = removeSelected(list, 0);
    EXPECT_EQ(result.outcome, RemoveResult::ClearedAll);
    EXPECT_TRUE(result.emptied);
    EXPECT_EQ(result.selection, -1);
    EXPECT_EQ(list.count(), 0);
    // The picture is released but its place stays, so no later item takes thumbnail 0 by mistake.
    ASSERT_EQ(list.Thumbnails.size(), 1u);
    EXPECT_TRUE(list.Thumbnails[0].isNull());
    ASSERT_EQ(history.lines().size(), 1);
    // Only the end of the line is checked, leaving out the part before the arrow.
    EXPECT_TRUE(history.lines()[0].endsWith(QStringLiteral("-> Clear all items")));

    // Nothing to remove: an empty list, or no selection.
    EXPECT_EQ(removeSelected(list, 0).outcome, RemoveResult::Nothing);
    MediaListState two = listOf({"/m/a.mp3", "/m/b.mp3"});
    // A selection of -1 removes nothing and leaves both items.
    EXPECT_EQ(removeSelected(two, -1).outcome, RemoveResult::Nothing);
    EXPECT_EQ(two.count(), 2);
}

TEST(ListOperations, MovesStopAtTheEnds)
{
    struct Case {
        const char* name;
        bool up;
        int index;
        int newIndex;
        QStringList order;
    };
    // The returned value is the item's new index; at either end and for an index outside the list
    // it is the index given, with the order unchanged.
    const std::vector<Case> cases = {
        {"first up", true, 0, 0, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {"last down", false, 2, 2, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {"middle up", true, 1, 0, {"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}},
        {"middle down", false, 1, 2, {"/m/a.mp3", "/m/c.mp3", "/m/b.mp3"}},
        {"outside", true, 5, 5, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaListState list = listOf({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
        EXPECT_EQ(c.up ? moveUp(list, c.index) : moveDown(list, c.index), c.newIndex);
        EXPECT_EQ(sourcesOf(list), c.order);
    }
    MediaListState one = listOf({"/m/a.mp3"});
    // A one-item list has no room to move in either direction.
    EXPECT_EQ(moveDown(one, 0), 0);
}

TEST(ListOperations, CheckBoxesAndTheHeaderBox)
{
    MediaListState list = listOf({"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    ASSERT_TRUE(list.allChecked());

    // All checked: the header box unchecks them all, and Convert has nothing left to do.
    toggleAllChecked(list);
    EXPECT_FALSE(list.allChecked());
    EXPECT_FALSE(anyChecked(list));
    for (const MediaFile& item : list.MediaList)
        EXPECT_FALSE(item.Checked);

    // Checking items one by one sets the header box only with the last one.
    toggleItemChecked(list, 0);
    EXPECT_TRUE(anyChecked(list));
    toggleItemChecked(list, 1);
    EXPECT_FALSE(list.allChecked());
    toggleItemChecked(list, 2);
    EXPECT_TRUE(list.allChecked());
    // Unchecking any one item clears the header box again.
    toggleItemChecked(list, 1);
    EXPECT_FALSE(list.allChecked());
    EXPECT_FALSE(list.MediaList[1].Checked);

    // With two of three checked the header box checks them all, so it unchecks only when every
    // item was checked.
    toggleAllChecked(list);
    EXPECT_TRUE(list.allChecked());
    for (const MediaFile& item : list.MediaList)
        EXPECT_TRUE(item.Checked);
}

TEST(ListOperations, JoinGivesEveryItemTheLastFormatAndUnjoinTheFileNamesBack)
{
    const Catalogue catalogue = smallCatalogue();
    MediaListState list = listOf({"/m/song.live.mp3", "/m/clip.mp4", "/m/Tune"});
    // OGG at 192 kbit/s, the format of the last item and so the one every item gets on joining.
    const FormatId ogg = catalogue.idAt(0, 1);
    list.MediaList[0].OutputFormat = catalogue.idAt(1, 0); // AVI
    list.MediaList[1].OutputFormat = catalogue.idAt(0, 0); // MP3
    // The unchecked item is joined as well: join changes every item whatever its check box.
    list.MediaList[1].Checked = false;
    list.MediaList[2].OutputFormat = ogg;

    join(list, catalogue);
    EXPECT_TRUE(list.JoinAllVideos);
    for (const MediaFile& item : list.MediaList) {
        SCOPED_TRACE(item.Source.toStdString());
        EXPECT_EQ(item.DestinationTitle, QStringLiteral("All Media Joined in One"));
        EXPECT_EQ(item.OutputFormat, ogg);
        // The size shown is the one of the format the item now has: 24 kB/s for 60 s.
        EXPECT_DOUBLE_EQ(item.EstimatedSize, 24.0 * 60 / 1024);
    }

    // Titles are rebuilt from each source file name, while the joined format stays on every item.
    unjoin(list);
    EXPECT_FALSE(list.JoinAllVideos);
    EXPECT_EQ(list.MediaList[0].DestinationTitle, QStringLiteral("song.live"));
    EXPECT_EQ(list.MediaList[1].DestinationTitle, QStringLiteral("clip"));
    EXPECT_EQ(list.MediaList[2].DestinationTitle, QStringLiteral("Tune"));
    // The formats stay joined.
    EXPECT_EQ(list.MediaList[0].OutputFormat, ogg);

    // Joining an empty list does not set the joined mode.
    MediaListState empty;
    join(empty, catalogue);
    EXPECT_FALSE(empty.JoinAllVideos);
}

TEST(ListOperations, ApplyToAllAndSelectingAnItemMoveTheCurrentFormat)
{
    // Not const, since the test removes a format from it below.
    Catalogue catalogue = smallCatalogue();
    MediaListState list = listOf({"/m/a.mp3", "/m/b.mp4", "/m/c.mp3"});
    const FormatId avi = catalogue.idAt(1, 0);
    list.MediaList[1].OutputFormat = avi;
    // An item whose format the catalogue no longer holds converts to the first format.
    list.MediaList[2].OutputFormat = catalogue.idAt(0, 1);
    // With OGG removed, item 2's format id no longer matches a format, so selecting it makes the
    // catalogue's first format current.
    catalogue.Profiles[0].Formats.removeAt(1);
    // Selecting a row that exists returns true and makes that item's format the catalogue's
    // current one; row 3 is past the list, so it returns false and keeps AVI.
    ASSERT_TRUE(selectItem(list, catalogue, 2));
    EXPECT_EQ(catalogue.current(), catalogue.idAt(0, 0));

    ASSERT_TRUE(selectItem(list, catalogue, 1));
    EXPECT_EQ(catalogue.current(), avi);
    EXPECT_FALSE(selectItem(list, catalogue, 3));
    EXPECT_EQ(catalogue.current(), avi);

    // Every item takes the current format, AVI, and its size is worked out again: 1 000 000 bit/s
    // is 125 kB/s and 128 000 bit/s is 16 kB/s, times 60 s, divided by 1024.
    ApplyProfileToAll(list, catalogue);
    for (const MediaFile& item : list.MediaList) {
        EXPECT_EQ(item.OutputFormat, avi);
        EXPECT_DOUBLE_EQ(item.EstimatedSize, (125.0 + 16.0) * 60 / 1024);
    }
}

TEST(ListOperations, RenameTakesTheTextAsTypedAndTheChoosersSetTheItem)
{
    MediaListState list = listOf({"/m/a.mp3"});
    // No trimming or removal of characters: leading and trailing spaces, punctuation and non-ASCII
    // letters are kept, and an empty name is stored as empty.
    renameItem(list, 0, QStringLiteral("  Ünïcode: name?  "));
    EXPECT_EQ(list.MediaList[0].DestinationTitle, QStringLiteral("  Ünïcode: name?  "));
    renameItem(list, 0, QString());
    EXPECT_TRUE(list.MediaList[0].DestinationTitle.isEmpty());

    list.MediaList[0].AudioTracks = {QStringLiteral("Audio Track #1"), QStringLiteral("Audio Track #2"),
                                     QStringLiteral("Disable audio")};
    setAudioTrack(list, 0, 2);
    EXPECT_EQ(list.MediaList[0].AudioTrackIndex, 2);
    // Index 3 is past the three entries, so the earlier choice of 2 stays.
    setAudioTrack(list, 0, 3); // no such entry
    EXPECT_EQ(list.MediaList[0].AudioTrackIndex, 2);
    setDeinterlace(list, 0, true);
    EXPECT_TRUE(list.MediaList[0].Edits.Deinterlace);
}
