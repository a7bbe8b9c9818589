// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media_paths.h"

#include "profiles/media_types.h"
#include "support/file_names.h"
#include "support/natural_order.h"

#include <QUrl>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace wavelorn {

namespace {

// Requires at least one character before the extension, so a name of just ".cue" is not taken; the
// case is ignored, so "Disc.CUE" counts.
bool isCueSheetFileName(const QString& name)
{
    return name.size() > 4 && name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive);
}

} // namespace

namespace {

// A folder by its device and inode: the same folder reached by two names is one.
struct FolderId {
    dev_t device;
    ino_t inode;
    // The defaulted comparison orders by device, then inode, which std::set needs to tell a
    // revisited folder.
    auto operator<=>(const FolderId&) const = default;
};

struct Pending {
    QString path;     // as the program keeps names
    QString relative; // below the added folder; empty for the folder itself
};

class FolderWalk {
public:
    // The leave-out folders are marked as visited before any walk, so a subfolder resolving to the
    // same device and inode is never entered; an empty name or one that cannot be stat'ed is
    // ignored.
    FolderWalk(const QStringList& leaveOut, bool cueSheets, MediaPaths& out)
        : m_out(out), m_cueSheets(cueSheets)
    {
        for (const QString& folder : leaveOut) {
            struct stat info {};
            if (!folder.isEmpty() && ::stat(filenames::toBytes(folder).constData(), &info) == 0)
                m_visited.insert({info.st_dev, info.st_ino});
        }
    }

    void add(const QString& root)
    {
        struct stat info {};
        // A root that cannot be stat'ed adds nothing, not even an entry in unreadableFolders.
        if (::stat(filenames::toBytes(root).constData(), &info) != 0)
            return;
        // Marking the root lets a link inside the tree that points back to it be dropped.
        m_visited.insert({info.st_dev, info.st_ino});
        // Depth first without recursion: a deep tree cannot exhaust the stack.
        std::vector<Pending> stack{{root, QString()}};
        while (!stack.empty()) {
            const Pending folder = std::move(stack.back());
            stack.pop_back();
            std::vector<Pending> subfolders = list(folder);
            // Pushed in reverse so the first subfolder in natural order is popped next, giving the
            // order recursion would: a folder's files, then the whole tree of its first subfolder,
            // then the next.
            for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                stack.push_back(std::move(*it));
        }
    }

private:
    // Adds the folder's accepted files and returns its subfolders not yet seen, both in natural order.
    std::vector<Pending> list(const Pending& folder)
    {
        std::vector<Pending> subfolders;
        const QByteArray folderBytes = filenames::toBytes(folder.path);
        DIR* dir = ::opendir(folderBytes.constData());
        // An unlistable folder is recorded and yields no subfolders, so nothing below it is
        // walked.
        if (!dir) {
            m_out.unreadableFolders << folder.path;
            return subfolders;
        }
        QStringList files;
        struct Subfolder {
            QString name;
            FolderId id;
            bool link;
        };
        std::vector<Subfolder> found;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            // Skipping names that start with a dot leaves out hidden entries and also "." and
            // "..".
            if (name.empty() || name.front() == '.')
                continue;
            const QByteArray path = folderBytes + (folderBytes.endsWith('/') ? "" : "/") +
                                    QByteArray(name.data(), qsizetype(name.size()));
            struct stat info {};
            // stat follows links, so a dangling link fails here and is counted as skipped, and a
            // link to a folder is seen as a folder.
            if (::stat(path.constData(), &info) != 0) {
                ++m_out.skippedFiles;
                continue;
            }
            const QString decoded = filenames::fromBytes(name);
            if (S_ISDIR(info.st_mode)) {
                struct stat own {};
                // lstat tells whether the entry itself is a link; that is used only to order the
                // claims below.
                const bool link = ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode);
                found.push_back({decoded, {info.st_dev, info.st_ino}, link});
            } else if (S_ISREG(info.st_mode) &&
                       (isReadableMediaName(decoded) || (m_cueSheets && isCueSheetFileName(decoded)))) {
                files << decoded;
            } else {
                ++m_out.skippedFiles;
            }
        }
        ::closedir(dir);
        std::sort(files.begin(), files.end(), naturalLess);
        std::sort(found.begin(), found.end(),
                  [](const Subfolder& a, const Subfolder& b) { return naturalLess(a.name, b.name); });
        // A folder reached both as itself and through a link is added under its own name, whatever
        // order the system lists them in.
        std::vector<bool> keep(found.size(), false);
        // Real folders claim their device and inode first, links second: if "Album" and a link
        // "Best" to it are both listed, Album is kept and Best dropped whatever order readdir
        // gave. Any folder already visited earlier in the walk is dropped too.
        for (bool links : {false, true})
            for (size_t i = 0; i < found.size(); ++i)
                if (found[i].link == links)
                    keep[i] = m_visited.insert(found[i].id).second;
        QStringList folders;
        for (size_t i = 0; i < found.size(); ++i)
            if (keep[i])
                folders << found[i].name;
        // The root has an empty relative path, so its file "01.flac" gets the relative name
        // "01.flac", while under "Artist" it becomes "Artist/01.flac"; base avoids a doubled slash
        // when the path is "/".
        const QString prefix = folder.relative.isEmpty() ? QString() : folder.relative + QLatin1Char('/');
        const QString base =
            folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
        for (const QString& file : files) {
            m_out.files << base + file;
            m_out.relativePaths << prefix + file;
        }
        for (const QString& sub : folders)
            subfolders.push_back({base + sub, prefix + sub});
        return subfolders;
    }

    MediaPaths& m_out;
    const bool m_cueSheets;
    std::set<FolderId> m_visited;
};

} // namespace

// Each added folder gets a new FolderWalk, so the visited set lasts for one added folder only: a
// folder added twice, or nested inside another added one, is walked again.
MediaPaths collectMediaPaths(const QStringList& paths, const QStringList& leaveOut, bool cueSheets)
{
    MediaPaths out;
    for (const QString& path : paths) {
        if (!filenames::isFolder(path)) {
            out.files << path;
            out.relativePaths << QString();
            continue;
        }
        QString root = path;
        // Trailing slashes are removed but a lone "/" is kept, so "/music//" becomes "/music".
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        FolderWalk(leaveOut, cueSheets, out).add(root);
    }
    return out;
}

QString fileNameFromUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // A file on another host ("file://server/share/x") is left to Qt, which names it as a share.
    const QString host = url.host();
    // Only an empty host or localhost gets the byte-preserving decoding below.
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return url.toLocalFile();
    // The path is taken still percent-encoded, which is plain ASCII, and decoded to raw bytes, so
    // a name that is not UTF-8 keeps its bytes until fromBytes converts it.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return filenames::fromBytes(std::string_view(bytes.constData(), size_t(bytes.size())));
}

QStringList filesFromArguments(const QStringList& arguments)
{
    QStringList files;
    bool optionsEnded = false;
    // Starts at 1 to skip the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Before "--", every argument starting with "-" is dropped, a lone "-" included; after it
        // every argument is a file, even a second "--".
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        files.append(filenames::absolute(argument));
    }
    return files;
}

} // namespace wavelorn
