// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A DVD in the list. Opening one replaces the list by the disc's titles and puts it in DVD mode; the
// list stays so until files replace the titles. While it lasts the titles are what the disc has
// (they are not removed or reordered), each is read through its engine input, and the disc's
// information text describes them. Plain code shared by the main window and the command line;
// user-interface thread only.

#include "media/media_item.h"
#include "media/media_loader.h"
#include "media/media_loader_kind.h"

#include <QString>
#include <QStringList>

namespace wavelorn {

// What the first step of opening a DVD decided.
struct DvdOpening {
    enum Outcome {
        NoTitles, // the plug-in counted no title: nothing changed
        Declined, // the list holds files and the user kept them
        Load,     // the titles are to replace the list
    };
    Outcome outcome = Load;
    // JoinAllVideos was cleared; the Join button reads translated "Join All".
    bool joinCleared = false;
};

class DvdSession {
public:
    explicit DvdSession(MediaListState& list);

    // Whether the list holds a DVD's titles.
    bool active() const { return m_list.DVDMode; }
    // The DVD the titles come from, as chosen: a device or a folder holding VIDEO_TS.
    const QString& path() const { return m_list.DVDPath; }
    // The information text of the DVD the list holds: its title count line, then each title's lines;
    // empty when it holds none.
    const QStringList& infoText() const { return m_infoText; }

    // Opening a DVD of which the plug-in counted `titleCount` titles, before anything changes: a
    // DVD without titles is refused before any question, and a list of files is replaced only when
    // `question` says Yes. Nothing is loaded yet.
    DvdOpening prepare(int titleCount, MediaKindQuestion& question);
    // Empties the list into DVD mode for the DVD at `path`, the old titles' records with it. The
    // caller lets its views drop the old rows before any loading is shown.
    void begin(const QString& path);
    // Reads the titles of the DVD at `path`, counted as `titleCount`, into the list through `view`,
    // and keeps the disc's information text. The plug-in must be loaded and have counted them last.
    LoadResult load(MediaLoader& loader, const QString& path, int titleCount, LoadingView& view);
    // A freshly loaded DVD converts its longest title: that title is checked and its row returned,
    // to be selected; -1 when no title could be read.
    int checkLongestTitle();

    // Files are to replace the titles: a list still holding titles is emptied, with its thumbnails,
    // and DVD mode ends.
    void leave();

    // What the players and editors open for the item at `row`: a title's engine input, or the
    // file; empty outside the list and for a title without its record.
    QString input(int row) const;

private:
    MediaListState& m_list;
    QStringList m_infoText;
};

} // namespace wavelorn
