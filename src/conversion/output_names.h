// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"
#include "profiles/format.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace wavelorn {

class Catalogue;

// Every name of a file a conversion writes is made here.

// A title as a file name inside the output folder: a "/" cannot lead out of it, and a title
// that names no file gets a usable one.
QString fileNameFromTitle(const QString& title);

// "name (2).ext": the n-th candidate for a taken name; the name is cut so that the number fits in
// the longest name a file system takes.
QString numberedPath(const QString& path, int n);

// How the outputs of items converted on their own are named.
struct OutputNaming {
    // Repeat the folders each item lay in below the folder it was added with.
    bool keepTree = false;
    // Names from tags (see name_pattern.h); empty: the item's title, as the grid shows it.
    QString pattern;
};

// The output of an item converted alone, of a joined part (by 1-based list position) and of the
// joined result, before any clash with another name is settled.
QString itemOutputPath(const QString& outputFolder, const MediaFile& item, const Format& format,
                       const OutputNaming& naming = {});
QString joinedPartPath(const QString& runFolder, int listPosition, const Format& format);
QString joinedOutputPath(const QString& outputFolder, const Format& format);

// The files one run writes, chosen before anything starts so that no file is lost: two items
// never write the same file, and no output lands on a source of the list.
struct OutputNames {
    QHash<int, QString> itemOutputs; // list index -> output of an item converted on its own
    QHash<int, QString> partOutputs; // list index -> temporary part of a joined conversion
    QString joinedOutput;
};

OutputNames planOutputNames(const MediaListState& list, const Catalogue& catalogue,
                            const QString& outputFolder, const QString& runFolder,
                            const OutputNaming& naming = {}, const QStringList& reserved = {});

} // namespace wavelorn
