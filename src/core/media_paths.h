// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names that dropped items, the Add Folder command and the command line add to the list. Plain
// functions, no windows.

#include <QString>
#include <QStringList>

class QUrl;

namespace wavelorn {

// What a set of added names comes to: the files to load, in order, and what the folders among them
// held besides.
struct MediaPaths {
    QStringList files;
    // Parallel to `files`: where each lies below the folder it was added with ("Artist/Album/01.flac"),
    // empty for a name given by itself.
    QStringList relativePaths;
    // Files under the folders that no pattern accepts (covers, playlists, notes), and names that are
    // no regular file (a dangling link, a pipe that would hold the loader forever).
    int skippedFiles = 0;
    // Folders that could not be listed; what they hold is not added.
    QStringList unreadableFolders;
};

// Names that are not folders stay as given, in order, even when they are not media, so that loading
// reports them. A folder adds every file below it whose name the program reads (media_types.h), named
// with the bytes the system gave, whatever their encoding: a folder's files in natural order ("track 2"
// before "track 10"), then its subfolders, one after another in natural order. Hidden files and
// folders are left out, links are followed, and a folder reached a second time (a link back to a
// parent, two links to one place) is not entered again. The folders in `leaveOut` are not entered
// either: the output folder inside a library must not send last month's outputs back in as sources.
// With `cueSheets`, a folder's cue sheets are added too (loading divides their images into tracks).
MediaPaths collectMediaPaths(const QStringList& paths, const QStringList& leaveOut = {},
                             bool cueSheets = false);

// The local file a dropped URL names, with the bytes of its name as the file manager encoded them
// (QUrl::toLocalFile would replace those that are not UTF-8); empty when the URL names no local file.
QString fileNameFromUrl(const QUrl& url);

// The files named on the program's command line (after the program's own name), absolute: options
// are skipped and "--" ends them, so a file whose name starts with "-" can follow it. The arguments
// are decoded as support/file_names.h keeps names.
QStringList filesFromArguments(const QStringList& arguments);

} // namespace wavelorn
