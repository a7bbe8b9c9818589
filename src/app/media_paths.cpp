/*
 * Turns dropped items and command-line arguments into the file names to load. mediaFilePatterns
 * takes the wildcard list out of a file-dialog filter string. expandMediaPaths uses those patterns
 * to replace each folder by its matching files, sorted with naturalLess. filesFromArguments makes
 * the command-line names absolute. No state is shared: each function works only on its arguments.
 */
#include "app/media_paths.h"

#include "support/file_names.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace wavelorn {

namespace {

// Runs of digits compare by their value, the rest ignoring case; a collator would do the same only
// in some locales, and the order of a folder must not depend on the locale.
bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // Leading zeros are dropped but one digit is always kept, so "007" compares as "7" and
            // "000" as "0". A longer remaining run is then the larger number, with no conversion
            // to an integer that could overflow.
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            if (da.size() != db.size())
                return da.size() < db.size();
            // Runs of equal length compare digit by digit, for example "12" against "19" gives
            // less.
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // One name ran out first. The one with less left sorts first, so "track" comes before "track
    // 2".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // The names are equal under the natural order, as "a01" and "a1" are, or names that differ
    // only in case. The plain comparison keeps the sort strict and the same on every run.
    return a < b;
}

} // namespace

QStringList mediaFilePatterns(const QString& openFileFilter)
{
    const QStringList parts = openFileFilter.split(u'|');
    // A filter string with no "|" has no pattern part, so there are no patterns.
    if (parts.size() < 2)
        return {};
    // Only the second part, the first entry's patterns, is read. For
    // "Media|*.mp3;*.flac|Audio|*.wav" this gives "*.mp3" and "*.flac".
    return parts[1].split(u';', Qt::SkipEmptyParts);
}

QStringList expandMediaPaths(const QStringList& paths, const QStringList& patterns)
{
    QStringList names;
    for (const QString& path : paths) {
        if (!filenames::isFolder(path)) {
            names.append(path);
            continue;
        }
        const QDir folder(path);
        // Only readable plain files directly inside the folder match; subfolders are never
        // entered.
        QStringList files = folder.entryList(patterns, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
        std::sort(files.begin(), files.end(), naturalLess);
        for (const QString& file : files)
            names.append(folder.filePath(file));
    }
    return names;
}

QStringList filesFromArguments(const QStringList& arguments)
{
    QStringList files;
    bool optionsEnded = false;
    // Starts at 1, skipping the program's own name in arguments[0].
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only the first "--" ends the options; a later "--" is taken as a file name.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        // A relative name is resolved against the current working directory.
        files.append(QFileInfo(argument).absoluteFilePath());
    }
    return files;
}

} // namespace wavelorn
