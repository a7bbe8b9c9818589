/*
 * Runs a piece of work in a forked child and brings back a fixed-size result through a pipe, so
 * that a crash or hang in the work costs only the child. The child fills a zeroed buffer, writes
 * it whole and exits with status 0 only when both steps succeeded. The parent reads until the pipe
 * closes, more data than expected arrives, or the deadline passes, killing the child in that last
 * case. It always reaps the child and copies the result into `out` only when exactly `size` bytes
 * came through from a child that ended normally with status 0.
 */
#include "isolated.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dvddec {

namespace {

// Writes the whole buffer, resuming after partial writes and after EINTR; a write of zero bytes
// counts as failure.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool runIsolated(const std::function<bool(void* buffer)>& work, void* out, unsigned size, int timeoutMs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Both pipe ends are opened with O_CLOEXEC, so other programs started concurrently do not
    // inherit them and hold the pipe open.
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
    // The parent must drop its write end, or the read below would never see the end of the pipe
    // once the child exits.
    close(fds[1]);

    std::vector<char> received;
    received.reserve(size);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    char chunk[4096];
    for (;;) {
        // The time left is recomputed on each pass, so interrupts and partial reads never stretch
        // the total wait beyond `timeoutMs`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child closed the pipe: it ended
        received.insert(received.end(), chunk, chunk + n);
        // More bytes than expected cannot be a valid result; stopping here keeps `received`
        // bounded.
        if (received.size() > size)
            break;
    }
    // Closing the read end before waiting makes a child still writing fail rather than block, so
    // waitpid returns.
    close(fds[0]);
    if (timedOut)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A result is used only when the child ran to a normal exit with status 0 and sent exactly
    // `size` bytes, so a short or overlong transfer is rejected.
    const bool ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0 && received.size() == size;
    if (ok)
        std::memcpy(out, received.data(), size);
    return ok;
}

} // namespace dvddec
