// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testmedia {

XvfbServer::XvfbServer(const std::string& screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // The child keeps only the write end and passes it to Xvfb by number. Its number survives
        // fork, and the pipe is not close-on-exec, so it survives exec too.
        close(fds[0]);
        // Xvfb writes the display number it chose to this descriptor once it accepts clients.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-br", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end so that an Xvfb that exits early yields end of file instead
    // of a wait.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads one byte at a time up to the newline. Each poll waits up to 20 s, so a server that
    // stays silent leaves the number empty.
    while (poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // A server that failed to start is still stopped and reaped before throwing, so no child
        // is left behind.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    m_display = ":" + number;
    // m_hadPrevious tells an unset DISPLAY apart from an empty one, so the destructor can restore
    // either state exactly.
    if (const char* old = getenv("DISPLAY")) {
        m_hadPrevious = true;
        m_previous = old;
    }
    setenv("DISPLAY", m_display.c_str(), 1);
}

XvfbServer::~XvfbServer()
{
    if (m_hadPrevious)
        setenv("DISPLAY", m_previous.c_str(), 1);
    else
        unsetenv("DISPLAY");
    kill(m_pid, SIGTERM);
    // Retries waitpid only when a signal interrupted it, so the server is reaped unless waitpid
    // fails for another reason.
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace testmedia
