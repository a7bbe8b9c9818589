// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/temp_folder.h"

#include "support/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <stdlib.h>

namespace wavelorn {

namespace fs = std::filesystem;

namespace {

void makeWritable(const fs::path& p)
{
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
}

// Deletes everything below `dir`, never following a link out of it. Failures are skipped and the
// rest goes on.
void removeContents(const fs::path& dir)
{
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return;
    for (const fs::directory_entry& entry : it) {
        std::error_code statEc;
        const bool isLink = entry.is_symlink(statEc);
        if (!isLink && entry.is_directory(statEc)) {
            makeWritable(entry.path());
            removeContents(entry.path());
        }
        fs::remove(entry.path(), statEc);
    }
}

} // namespace

QString TempFolder::makeRunFolder(const QString& base)
{
    if (base.isEmpty() || !filenames::makeFolders(base))
        return {};
    // mkdtemp picks a name no other process holds and makes the folder for this user alone.
    QByteArray pattern =
        filenames::toBytes(filenames::absolute(base) + QLatin1Char('/') + QLatin1String(RunFolderPrefix)) +
        "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    const QString folder = filenames::fromBytes(pattern.toStdString());
    m_runFolders << folder;
    return folder;
}

void TempFolder::removeRunFolder(const QString& folder)
{
    if (folder.isEmpty() || !m_runFolders.removeOne(folder))
        return;
    const fs::path path = filenames::toPath(folder);
    std::error_code ec;
    // A folder replaced by a link since it was made is not ours any more: only the link goes.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        makeWritable(path);
        removeContents(path);
    }
    fs::remove(path, ec);
}

void TempFolder::removeAll()
{
    const QStringList folders = m_runFolders;
    for (const QString& folder : folders)
        removeRunFolder(folder);
}

} // namespace wavelorn
