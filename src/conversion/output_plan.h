#pragma once

#include "media/media_item.h"

#include <QHash>
#include <QString>

namespace wavelorn {

class Catalogue;

// The files one run writes, chosen before anything starts so that no file is lost: two items
// never write the same file, and no output lands on a source of the list.
struct OutputNames {
    QHash<int, QString> itemOutputs; // list index -> output of an item converted on its own
    QHash<int, QString> partOutputs; // list index -> temporary part of a joined conversion
    QString joinedOutput;
};

// A title as a file name inside the output folder: a "/" cannot lead out of it, and a title
// that names no file gets a usable one.
QString fileNameFromTitle(const QString& title);

// "name (2).ext": the n-th candidate for a taken name.
QString numberedPath(const QString& path, int n);

OutputNames planOutputNames(const MediaListState& list, const Catalogue& catalogue,
                            const QString& outputFolder, const QString& tempFolder);

} // namespace wavelorn
