// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/reader_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace engine::dvd {

namespace {

using Clock = std::chrono::steady_clock;

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes, or fails on the deadline, an error or the end of the pipe. It stops at
// `size` rather than at the end of the pipe: a process another thread starts at the same moment
// may inherit a copy of the write end, and the end would not come before that process ends.
bool readWhole(int fd, char* data, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether anything is left in the pipe after the child ended: a result longer than asked for is
// as wrong as a short one.
bool holdsMore(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || !(p.revents & POLLIN))
        return false;
    char byte;
    ssize_t n;
    do {
        n = read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// The folder of the module this code is linked into: the DVD plug-in's library, or the executable.
std::string moduleFolder()
{
    std::string file;
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&moduleFolder), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) &&
        map && map->l_name && map->l_name[0] == '/') {
        file = map->l_name;
    } else {
        // The executable's own entry has no name.
        std::vector<char> buffer(4096);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size())
            return {};
        file.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// The reader sits beside the plug-in, and in the build tree beside the executables too; an installed
// executable reaches it in the plug-in folder.
std::string readerPath()
{
    const std::string folder = moduleFolder();
    if (folder.empty())
        return {};
    for (const std::string& candidate :
         {folder + '/' + kReaderFileName, folder + '/' + WAVELORN_READER_FROM_BINDIR + '/' + kReaderFileName})
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return {};
}

// Starts the reader with its standard output on `out` and nothing else of this process's open
// files but what was opened without close-on-exec by other code.
pid_t spawnReader(const std::string& reader, const std::vector<std::string>& request, int out)
{
    std::vector<std::string> args{reader, kReaderProtocol};
    args.insert(args.end(), request.begin(), request.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The output first, in case the pipe took the number of a closed standard stream. A crash report
    // of the reader would only repeat what the error return says.
    sigset_t none;
    sigemptyset(&none);
    pid_t child = -1;
    if (posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0) {
        if (posix_spawn(&child, reader.c_str(), &actions, &attributes, argv.data(), environ) != 0)
            child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

} // namespace

bool writeReaderResult(const void* data, std::size_t size)
{
    return writeAll(STDOUT_FILENO, static_cast<const char*>(data), size);
}

bool runReader(const std::vector<std::string>& request, void* out, std::size_t size, int timeoutMs)
{
    const std::string reader = readerPath();
    if (reader.empty())
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = spawnReader(reader, request, fds[1]);
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return false;
    }

    std::vector<char> received(size);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool whole = readWhole(fds[0], received.data(), size, deadline);
    // A reader that hung, failed or wrote too little is ended rather than waited for; killing one
    // that has already exited but is not yet reaped does nothing.
    if (!whole)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = whole && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !holdsMore(fds[0]);
    close(fds[0]);
    if (ok && size > 0)
        std::memcpy(out, received.data(), size);
    return ok;
}

} // namespace engine::dvd
