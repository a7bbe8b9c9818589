// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/output_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::output {

namespace {

std::string systemError(int err)
{
    return std::strerror(err);
}

bool syncPath(const std::string& path, int flags, std::string& error)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        error = systemError(errno);
        return false;
    }
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) { // some file systems cannot sync a folder
        error = systemError(err);
        return false;
    }
    return true;
}

// A temporary file nobody has written to for this long is no longer being created: the margin
// covers the moment between another run's creating its file and locking it.
constexpr int64_t kStaleAfterNs = 60'000'000'000;

// The temporary files this process holds locked. Where a file system emulates these locks with
// per-process record locks (NFS), a second descriptor of the same process would get the lock, and
// closing it would drop the first one's; the sweep therefore leaves these alone without opening them.
std::mutex g_heldMutex;
std::set<std::pair<dev_t, ino_t>> g_held;

bool heldHere(const struct stat& st)
{
    std::lock_guard lock(g_heldMutex);
    return g_held.count({st.st_dev, st.st_ino}) > 0;
}

// Exactly the names create() makes: ".wl-", six letters or digits, ".part".
bool isPartName(std::string_view name)
{
    constexpr std::string_view prefix = ".wl-", suffix = ".part";
    if (name.size() != prefix.size() + 6 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    for (char c : name.substr(prefix.size(), 6))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool isStale(const struct stat& st, const timespec& now)
{
    const int64_t age = (int64_t(now.tv_sec) - int64_t(st.st_mtim.tv_sec)) * 1'000'000'000 +
                        (int64_t(now.tv_nsec) - int64_t(st.st_mtim.tv_nsec));
    return age > kStaleAfterNs;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A candidate is removed only when it is a regular file of ours, stale, and its lock can be taken:
// a run that is still writing holds that lock, and the kernel lets go of it when the run dies.
void removeIfStale(int dirFd, const char* name, const timespec& now)
{
    struct stat seen {};
    if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid() || !isStale(seen, now) || heldHere(seen))
        return;
    // O_NOFOLLOW: a link put in its place meanwhile is not followed. O_NONBLOCK: neither is a pipe
    // waited on, should one take the name.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && sameInode(opened, seen) &&
        isStale(opened, now) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The name is removed only while it still names the file that was locked, not one that a
        // new run created under the same name after another sweep removed the old one.
        struct stat current {};
        if (::fstatat(dirFd, name, &current, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(current, opened))
            ::unlinkat(dirFd, name, 0);
    }
    ::close(fd);
}

// Removes the temporary files that killed runs left in `folder`. Nothing here is an error: what
// cannot be looked at stays.
void sweepStaleParts(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(dir))
        if (isPartName(entry->d_name))
            removeIfStale(dirFd, entry->d_name, now);
    ::closedir(dir);
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool checkTarget(const std::string& target, const std::vector<std::string>& inputs, std::string& error)
{
    namespace fs = std::filesystem;
    if (target.empty()) {
        error = "No output file name is given";
        return false;
    }
    fs::path path(target);
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..") {
        error = "The output name \"" + target + "\" does not name a file";
        return false;
    }
    std::error_code ec;
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (!fs::is_directory(folder, ec)) {
        error = "The output folder \"" + folder.string() + "\" does not exist";
        return false;
    }
    if (fs::is_directory(path, ec)) {
        error = "The output name \"" + target + "\" is a folder";
        return false;
    }
    for (const std::string& input : inputs)
        if (sameFile(input, target)) {
            error = "The output file \"" + target + "\" is the same file as the input \"" + input + "\"";
            return false;
        }
    return true;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::string& target, std::string& error)
{
    namespace fs = std::filesystem;
    discard();
    m_target = target;
    m_committed = false;
    fs::path path(target);
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    sweepStaleParts(folder.string());
    // A hidden name in the same folder, so the rename is atomic and never crosses file systems. It is
    // short and independent of the target's name, so any name the folder takes has room for it.
    // Created with the permissions any new file gets (the kernel applies the umask): reading the
    // umask means setting it, which would race with the other tasks creating files at that moment.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string pattern;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        std::string name = ".wl-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        pattern = (folder / (name + ".part")).string();
        fd = ::open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }
    if (fd < 0) {
        error = "Cannot create a file in the folder \"" + folder.string() + "\": " + systemError(errno);
        return false;
    }
    // The lock tells the sweep of every other run that this file is in use, for as long as this
    // descriptor stays open; the muxer writes through a descriptor of its own. A file system without
    // these locks lets no sweep take them either, so the file is not removed there.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(g_heldMutex);
        g_held.insert({st.st_dev, st.st_ino});
    }
    m_lockFd = fd;
    m_temp = pattern;
    return true;
}

bool OutputFile::commit(std::string& error)
{
    std::string why;
    if (!syncPath(m_temp, O_WRONLY, why)) {
        error = "Cannot flush \"" + m_target + "\" to disk: " + why;
        discard();
        return false;
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        error = "Cannot write \"" + m_target + "\": " + systemError(errno);
        discard();
        return false;
    }
    m_committed = true;
    m_temp.clear();
    releaseLock();
    std::filesystem::path folder = std::filesystem::path(m_target).parent_path();
    syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY, why);
    return true;
}

void OutputFile::discard()
{
    if (!m_temp.empty() && !m_committed)
        ::unlink(m_temp.c_str());
    m_temp.clear();
    releaseLock();
}

void OutputFile::releaseLock()
{
    if (m_lockFd < 0)
        return;
    struct stat st {};
    if (::fstat(m_lockFd, &st) == 0) {
        std::lock_guard lock(g_heldMutex);
        g_held.erase({st.st_dev, st.st_ino});
    }
    ::close(m_lockFd);
    m_lockFd = -1;
}

} // namespace engine::output
