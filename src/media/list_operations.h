// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the user does to the list as a whole: checking, removing, reordering, joining and renaming
// items, and which format a selected item makes current. Plain functions over the list state, so the
// grid, the menus and the tests share one behaviour. Items are addressed by their index in the list
// (the grid's row below its header). Functions that stand for a user's command leave that command's
// own history line to the caller, which writes it before asking any question; they write only the
// lines of the commands they run on their own (Remove of the only item is a Clear All).
// User-interface thread only.

#include "media/media_item.h"

#include <QString>

namespace wavelorn {

class Catalogue;

// Inverts one item's check box; the header's box then shows whether every item is checked.
void toggleItemChecked(MediaListState& list, int index);
// Inverts the header's check box and gives every item its new state.
void toggleAllChecked(MediaListState& list);
// Whether Convert has anything to do.
bool anyChecked(const MediaListState& list);

struct RemoveResult {
    enum Outcome {
        Nothing,    // empty list or no item selected
        ClearedAll, // the only item was selected: the list was cleared
        Removed,    // the selected item is gone, the others kept their order
    };
    Outcome outcome = Nothing;
    int removedIndex = -1;
    // The item to select afterwards: the one that took the removed item's place, else the new last
    // one; -1 when the list is empty.
    int selection = -1;
    // The list is now empty: the item controls go off.
    bool emptied = false;
};

// Remove Selected. The caller writes "Remove Selected is clicked" first.
RemoveResult removeSelected(MediaListState& list, int selected);
// Clear All: the list is emptied and the thumbnails' pictures released; their places in Thumbnails
// stay, so a thumbnail index is never reused by a later item. The caller writes "Clear all items".
void clearAll(MediaListState& list);

// Move Up / Move Down: the index the item has afterwards. The first item up, the last one down, an
// index outside the list or a list of one do nothing and return `index` unchanged.
int moveUp(MediaListState& list, int index);
int moveDown(MediaListState& list, int index);

// The Yes branches of Join All and Unjoin All; the questions and the buttons' captions are the
// window's. Join gives every item, checked or not, the joined title and the last item's format, so
// that all parts share one output format, and estimates their sizes again for that format. Unjoin
// gives every item its source's file name without extension back; the formats stay. Both do nothing
// on an empty list.
void join(MediaListState& list, const Catalogue& catalogue);
void unjoin(MediaListState& list);

// Every item gets the current format and its size estimated for it.
void ApplyProfileToAll(MediaListState& list, const Catalogue& catalogue);

// Selecting an item makes its format the current one (the first format when its own was removed).
// False for an index outside the list.
bool selectItem(const MediaListState& list, Catalogue& catalogue, int index);

// The item's new title as typed in the grid, empty included; no check is made.
void renameItem(MediaListState& list, int index, const QString& title);

// The audio chooser and the deinterlace box below the grid, in file mode.
void setAudioTrack(MediaListState& list, int index, int track);
void setDeinterlace(MediaListState& list, int index, bool deinterlace);

} // namespace wavelorn
