// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list never mixes files and DVD titles. Every way of adding media asks the same question
// before it replaces media of the other kind; this is that one routine, for the add-files, drop,
// recorder, download and DVD paths. User-interface thread only.

#include "media/media_item.h"

#include <QString>

namespace wavelorn {

// Where new media come from; the paths differ in when the old list goes and whether a joined list
// stays joined.
enum class MediaOrigin { AddFiles, Drop, Recorder, Download, Dvd };

// The "different type of media" question. The windows show a warning with Yes and No; the command
// line answers from its flags.
class MediaKindQuestion {
public:
    virtual ~MediaKindQuestion() = default;
    // True for Yes.
    virtual bool confirmReplace(const QString& text) = 0;
};

struct MediaKindDecision {
    bool proceed = true;      // false: the user said No, nothing is added and the list stays as it is
    bool joinCleared = false; // JoinAllVideos was cleared; the Join button reads translated "Join All"
};

// The question, translated, with its line break.
QString differentMediaQuestion();

// Asks when the list is not empty and holds the other kind (DVD titles for the file paths, files for
// the DVD path). On Yes: the drop and recorder paths empty the list at once; every path but the
// download clears JoinAllVideos. The add-files and download paths empty the list later, through
// enterFileMode, once their names are there (after the dialog, after the downloads).
MediaKindDecision prepareMediaKind(MediaListState& list, MediaOrigin origin, MediaKindQuestion& question);

// The last step before the loading window loads files: a list still holding DVD titles is emptied,
// with its thumbnails, and DVDMode is cleared.
void enterFileMode(MediaListState& list);

} // namespace wavelorn
