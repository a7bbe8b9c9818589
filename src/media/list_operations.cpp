// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/list_operations.h"

#include "media/size_estimate.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <QFileInfo>

#include <algorithm>

namespace wavelorn {

namespace {

// True for 0 to count() - 1. An empty list has no valid index, so every function below that takes
// an index returns early on it.
bool validIndex(const MediaListState& list, int index)
{
    return index >= 0 && index < list.count();
}

MediaFile& itemAt(MediaListState& list, int index)
{
    // No bounds check here; callers check the index with validIndex first.
    return list.MediaList[static_cast<size_t>(index)];
}

void estimate(MediaFile& item, const Catalogue& catalogue)
{
    // An item whose format the catalogue cannot find keeps its previous estimate.
    if (const Format* format = catalogue.formatFor(item.OutputFormat))
        EstimateItemSize(item, *format);
}

} // namespace

void toggleItemChecked(MediaListState& list, int index)
{
    if (!validIndex(list, index))
        return;
    MediaFile& item = itemAt(list, index);
    item.Checked = !item.Checked;
}

void toggleAllChecked(MediaListState& list)
{
    // If every item is checked, all become unchecked; even one unchecked item makes all of them
    // checked. An empty list counts as all checked, and the loop then does nothing.
    const bool check = !list.allChecked();
    for (MediaFile& item : list.MediaList)
        item.Checked = check;
}

bool anyChecked(const MediaListState& list)
{
    // False on an empty list.
    return std::any_of(list.MediaList.begin(), list.MediaList.end(),
                       [](const MediaFile& item) { return item.Checked; });
}

RemoveResult removeSelected(MediaListState& list, int selected)
{
    RemoveResult result;
    const int n = list.count();
    if (!validIndex(list, selected))
        return result;
    result.removedIndex = selected;
    // Removing the only item goes through clearAll, which also resets the join flag and blanks the
    // thumbnails, and writes that command's own history line.
    if (n == 1) {
        AddHistoryEntry(QStringLiteral("Clear all items"));
        clearAll(list);
        result.outcome = RemoveResult::ClearedAll;
        result.emptied = true;
        return result;
    }
    // The item travels to the end through its successors, so the others keep their order.
    for (int index = selected; index < n - 1; ++index)
        list.SwapItems(index, index + 1);
    // After the swaps the selected item is the last one: with n = 4 and selected = 1, swaps (1,2)
    // and (2,3) carry it to index 3 before pop_back drops it.
    list.MediaList.pop_back();
    result.outcome = RemoveResult::Removed;
    // The item that slid into the removed place is selected; removing the last one, e.g. index 3
    // of 4, selects the new last, index 2.
    result.selection = std::min(selected, list.count() - 1);
    // With n at least 2 on this path, at least one item remains.
    result.emptied = list.count() == 0;
    return result;
}

void clearAll(MediaListState& list)
{
    // An empty list joins nothing: the next file added starts a list of its own titles.
    list.JoinAllVideos = false;
    list.MediaList.clear();
    for (QImage& picture : list.Thumbnails)
        picture = QImage();
}

int moveUp(MediaListState& list, int index)
{
    // A first item (index 0), an index at or past count(), or a one-item list returns the index
    // unchanged.
    if (list.count() < 2 || index < 1 || index >= list.count())
        return index;
    list.SwapItems(index - 1, index);
    return index - 1;
}

int moveDown(MediaListState& list, int index)
{
    if (list.count() < 2 || index < 0 || index >= list.count() - 1)
        return index;
    list.SwapItems(index, index + 1);
    return index + 1;
}

void join(MediaListState& list, const Catalogue& catalogue)
{
    if (list.MediaList.empty())
        return;
    // The last item's format is read before the loop rewrites any item, so every part ends up with
    // that one format.
    const FormatId format = list.MediaList.back().OutputFormat;
    list.JoinAllVideos = true;
    for (MediaFile& item : list.MediaList) {
        item.DestinationTitle = MediaListState::joinedTitle();
        item.OutputFormat = format;
        estimate(item, catalogue);
    }
}

void unjoin(MediaListState& list)
{
    if (list.MediaList.empty())
        return;
    list.JoinAllVideos = false;
    for (MediaFile& item : list.MediaList)
        item.DestinationTitle = titleFromFileName(QFileInfo(item.Source).fileName());
}

void ApplyProfileToAll(MediaListState& list, const Catalogue& catalogue)
{
    for (MediaFile& item : list.MediaList) {
        // current() is read for each item; estimate then leaves alone any item whose format the
        // catalogue cannot find.
        item.OutputFormat = catalogue.current();
        estimate(item, catalogue);
    }
}

bool selectItem(const MediaListState& list, Catalogue& catalogue, int index)
{
    if (!validIndex(list, index))
        return false;
    const MediaFile& item = list.MediaList[static_cast<size_t>(index)];
    // The item's stored format goes through resolve before it becomes current; the item itself is
    // not changed.
    catalogue.setCurrent(catalogue.resolve(item.OutputFormat));
    return true;
}

void renameItem(MediaListState& list, int index, const QString& title)
{
    if (validIndex(list, index))
        itemAt(list, index).DestinationTitle = title;
}

void setAudioTrack(MediaListState& list, int index, int track)
{
    if (!validIndex(list, index))
        return;
    MediaFile& item = itemAt(list, index);
    // An out-of-range track is ignored. The last AudioTracks entry, "Disable audio", is a valid
    // index here.
    if (track >= 0 && track < item.AudioTracks.size())
        item.AudioTrackIndex = track;
}

void setDeinterlace(MediaListState& list, int index, bool deinterlace)
{
    if (validIndex(list, index))
        itemAt(list, index).Edits.Deinterlace = deinterlace;
}

} // namespace wavelorn
