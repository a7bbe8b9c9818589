#pragma once

// The names that dropped items and the command line add to the list. Plain functions, no windows.

#include <QString>
#include <QStringList>

namespace wavelorn {

// The wildcard patterns of the add-files filter's first entry (every video and audio type).
QStringList mediaFilePatterns(const QString& openFileFilter);

// Files stay as given, in order. A folder adds the files directly inside it that one of `patterns`
// accepts (ignoring case), in natural order ("track 2" before "track 10"); its other files and its
// subfolders are skipped. Names that are neither a file nor a folder are kept, so that loading
// reports them.
QStringList expandMediaPaths(const QStringList& paths, const QStringList& patterns);

// The files named on the program's command line (after the program's own name), absolute: options
// are skipped and "--" ends them, so a file whose name starts with "-" can follow it.
QStringList filesFromArguments(const QStringList& arguments);

} // namespace wavelorn
