// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/output_file.h"

#include <algorithm>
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

constexpr std::string_view kPrefix = ".wl-";
constexpr std::string_view kSuffixes[] = {".part", ".gain"};

bool isNameLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Exactly the names TemporaryFile::create() makes: ".wl-", six letters or digits, a known suffix.
bool isTemporaryName(std::string_view name)
{
    for (std::string_view suffix : kSuffixes) {
        if (name.size() != kPrefix.size() + 6 + suffix.size() || !name.starts_with(kPrefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string_view letters = name.substr(kPrefix.size(), 6);
        return std::all_of(letters.begin(), letters.end(), isNameLetter);
    }
    return false;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A candidate is removed only when it is a regular file of ours and its lock can be taken: a run
// that is still writing holds that lock, and the kernel lets go of it when the run dies. A run that
// has created its file but not yet locked it finds the name gone once it holds the lock, and makes
// another.
void removeIfFree(int dirFd, const char* name)
{
    struct stat seen {};
    if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid() || heldHere(seen))
        return;
    // O_NOFOLLOW: a link put in its place meanwhile is not followed. O_NONBLOCK: neither is a pipe
    // waited on, should one take the name.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && sameInode(opened, seen) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The name is removed only while it still names the file that was locked, not one that a
        // new run created under the same name after another sweep removed the old one.
        struct stat current {};
        if (::fstatat(dirFd, name, &current, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(current, opened))
            ::unlinkat(dirFd, name, 0);
    }
    ::close(fd);
}

} // namespace

void sweepLeftovers(const std::string& folder)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir))
        if (isTemporaryName(entry->d_name))
            removeIfFree(dirFd, entry->d_name);
    ::closedir(dir);
}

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

TemporaryFile::~TemporaryFile()
{
    remove();
}

bool TemporaryFile::create(const std::string& folder, std::string_view suffix, std::string& error)
{
    namespace fs = std::filesystem;
    remove();
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    // A hidden name in the target's folder, so the rename is atomic and never crosses file systems.
    // It is short and independent of the target's name, so any name the folder takes has room for
    // it. Created with the permissions any new file gets (the kernel applies the umask): reading the
    // umask means setting it, which would race with the other tasks creating files at that moment.
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(kPrefix);
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(random)];
        name += suffix;
        const std::string path = (dir / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST || err == EINTR)
                continue;
            break;
        }
        // The lock tells every other run's sweep that this file is in use, for as long as this
        // descriptor stays open. A file system without these locks lets no sweep take them either,
        // so the file is not removed there.
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // A sweep may have taken the file in the moment before the lock: then the name is gone, or
        // names another run's file, and this one starts again.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) != 0 ||
            (locked == 0 && (::lstat(path.c_str(), &named) != 0 || !sameInode(mine, named)))) {
            err = EEXIST;
            ::close(fd);
            continue;
        }
        {
            std::lock_guard lock(g_heldMutex);
            g_held.insert({mine.st_dev, mine.st_ino});
        }
        m_fd = fd;
        m_path = path;
        return true;
    }
    error = "Cannot create a file in the folder \"" + dir.string() + "\": " + systemError(err);
    return false;
}

void TemporaryFile::keep()
{
    m_path.clear();
    releaseLock();
}

void TemporaryFile::remove()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
    releaseLock();
}

void TemporaryFile::releaseLock()
{
    if (m_fd < 0)
        return;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0) {
        std::lock_guard lock(g_heldMutex);
        g_held.erase({st.st_dev, st.st_ino});
    }
    ::close(m_fd);
    m_fd = -1;
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::string& target, std::string& error)
{
    discard();
    m_target = target;
    const std::filesystem::path path(target);
    const std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    sweepLeftovers(folder);
    return m_temp.create(folder, ".part", error);
}

bool OutputFile::commit(std::string& error, const std::optional<std::timespec>& modified)
{
    if (modified) {
        // After the tags, which were the last to write; a file system that keeps no such times
        // still gets its output.
        const timespec times[2] = {{0, UTIME_OMIT}, *modified};
        (void)::futimens(m_temp.fd(), times);
    }
    std::string why;
    if (!syncPath(m_temp.path(), O_WRONLY, why)) {
        error = "Cannot flush \"" + m_target + "\" to disk: " + why;
        discard();
        return false;
    }
    if (::rename(m_temp.path().c_str(), m_target.c_str()) != 0) {
        error = "Cannot write \"" + m_target + "\": " + systemError(errno);
        discard();
        return false;
    }
    m_temp.keep();
    std::filesystem::path folder = std::filesystem::path(m_target).parent_path();
    syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY, why);
    return true;
}

void OutputFile::discard()
{
    m_temp.remove();
}

} // namespace engine::output
