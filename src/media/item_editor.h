// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The choices made for one item of the list below the grid: its audio track, its subtitles and its
// deinterlacing. A file keeps them in its own fields; a DVD title in its title record, which the
// engine's DVD input reads. Plain code the window forwards to; user-interface thread only.

#include "media/media_item.h"

#include <QStringList>

namespace wavelorn {

// What the audio, subtitle and deinterlace controls show for an item, and which of them take a
// choice. An index of -1 selects nothing.
struct ItemControls {
    QStringList audioTracks;
    int audioIndex = -1;
    QStringList subtitles;
    int subtitleIndex = -1;
    bool deinterlace = false;
    bool audioEnabled = false;
    bool subtitleEnabled = false;
    bool deinterlaceEnabled = false;
};

class ItemEditor {
public:
    explicit ItemEditor(MediaListState& list);

    // The item at `row`, or none for a row outside the list.
    MediaFile* item(int row);

    // What the controls show for the item at `row`. Nothing is enabled for a row outside the list or
    // a DVD title without its title record.
    ItemControls controls(int row) const;

    // The entry `index` of the audio box: a file takes one of its tracks, a title one of its
    // streams or none ("Disable", and anything past the streams).
    void chooseAudio(int row, int index);
    // The entry `index` of the subtitle box. Files keep the subtitles they have; only DVD titles
    // choose one, which is burned into the picture.
    void chooseSubtitle(int row, int index);
    // A title is deinterlaced by the engine's DVD input, a file by its own filters.
    void setDeinterlace(int row, bool checked);

private:
    // The item at `row` and, in DVD mode, its title record; no item when the row is outside the list
    // or the title has no record to take the choice.
    struct Target {
        MediaFile* item = nullptr;
        DvdTitleInfo* title = nullptr;
    };
    Target target(int row) const;

    MediaListState& m_list;
};

} // namespace wavelorn
