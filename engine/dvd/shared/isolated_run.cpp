#include "engine/dvd/shared/isolated_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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
// `size` rather than at the end of the pipe: a child forked at the same moment by another thread
// may hold a copy of the write end until it ends, and the end would not come before that.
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

} // namespace

bool runIsolated(const std::function<bool(void* buffer)>& work, void* out, std::size_t size, int timeoutMs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        // A crash report of the child would only repeat what the error return says.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        std::vector<char> buffer(size, 0);
        const bool ok = work(buffer.data()) && writeAll(fds[1], buffer.data(), size);
        // _exit: the parent's exit handlers and static objects are not the child's to run.
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);

    std::vector<char> received(size);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool whole = readWhole(fds[0], received.data(), size, deadline);
    // A child that hung, failed or wrote too little is ended rather than waited for; killing one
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
