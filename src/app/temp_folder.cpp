/*
 * Creates and empties the folder for temporary files. create makes a missing folder and writes a
 * marker file into it. isOwned tests for that marker. empty clears an owned folder except for the
 * marker; in any other folder it removes only the paths recorded by track. removeTracked deletes
 * the tracked paths and forgets them. Deletion uses std::filesystem with error codes, so a failure
 * skips that entry instead of throwing.
 */
#include "app/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace wavelorn {

namespace fs = std::filesystem;

namespace {

// Adds owner read and write, so a directory can be listed and emptied and a read-only file
// deleted. A failure is ignored through ec.
void makeWritable(const fs::path& p)
{
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, ec);
}

// Deletes everything below `dir`, never following a link out of it.
void removeContents(const fs::path& dir, bool keepMarker)
{
    std::error_code ec;
    // An unreadable or missing directory is left alone.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return;
    for (const fs::directory_entry& entry : it) {
        // Only the top level keeps the marker; the recursive calls pass false.
        if (keepMarker && entry.path().filename() == TempFolder::MarkerName)
            continue;
        std::error_code statEc;
        // A link is removed as itself, never followed, and its target's permissions are not
        // changed.
        const bool isLink = entry.is_symlink(statEc);
        // A directory is emptied first, because fs::remove deletes only empty directories.
        if (!isLink && entry.is_directory(statEc)) {
            makeWritable(entry.path());
            removeContents(entry.path(), false);
            fs::remove(entry.path(), statEc);
        } else {
            if (!isLink)
                makeWritable(entry.path());
            fs::remove(entry.path(), statEc);
        }
    }
}

} // namespace

bool TempFolder::create(const QString& path)
{
    if (path.isEmpty())
        return false;
    // An existing folder gets no marker, so a folder the user already had is never treated as
    // owned and emptied whole.
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    QFile marker(path + QLatin1Char('/') + QLatin1String(MarkerName));
    // If the marker cannot be written, create still returns true, but isOwned is then false and
    // empty deletes only tracked paths.
    if (marker.open(QIODevice::WriteOnly))
        marker.write("This folder was created by Wavelorn for its temporary files; it is emptied when "
                     "Wavelorn closes.\n");
    return true;
}

bool TempFolder::isOwned(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path + QLatin1Char('/') + QLatin1String(MarkerName)).isFile();
}

void TempFolder::track(const QString& path)
{
    // Stored absolute, so the prefix test in empty compares like with like.
    m_tracked.insert(QFileInfo(path).absoluteFilePath());
}

void TempFolder::removeTracked()
{
    for (const QString& file : std::as_const(m_tracked))
        QFile::remove(file);
    // The list is cleared even for paths whose removal failed.
    m_tracked.clear();
}

void TempFolder::empty(const QString& path) const
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    if (isOwned(path)) {
        removeContents(fs::path(path.toStdString()), true);
        return;
    }
    // The trailing "/" keeps "/tmp/a" from matching files under "/tmp/ab".
    const QString root = QFileInfo(path).absoluteFilePath() + QLatin1Char('/');
    for (const QString& file : m_tracked) {
        if (!file.startsWith(root))
            continue;
        std::error_code ec;
        const fs::path p(file.toStdString());
        // symlink_status does not follow links, so a link to a directory is removed as a link and
        // its target is not emptied.
        if (fs::is_directory(fs::symlink_status(p, ec))) {
            removeContents(p, false);
        }
        fs::remove(p, ec);
    }
}

} // namespace wavelorn
