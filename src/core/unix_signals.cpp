// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/unix_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavelorn {

namespace {

int g_fds[2] = {-1, -1};
std::atomic<int> g_received{0};
std::atomic<bool> g_secondEnds{false};

void onSignal(int sig)
{
    // The first signal asks for an orderly end, which waits for the work under way. Should that work
    // never end (a read that hangs in a system call), the main thread waits with it and never reads
    // the pipe, so a second signal ends the process at once, as the system's default would.
    if (g_received.fetch_add(1) > 0 && g_secondEnds) {
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
        raise(sig); // delivered once this handler returns
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(SecondSignal second, QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    g_received = 0;
    g_secondEnds = second == SecondSignal::EndsProcess;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    for (int& fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int UnixSignalWatcher::takePending()
{
    unsigned char byte = 0;
    if (g_fds[1] >= 0 && ::recv(g_fds[1], &byte, 1, MSG_DONTWAIT) == 1)
        return byte;
    return 0;
}

void UnixSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    if (::read(g_fds[1], &byte, 1) == 1)
        emit terminationRequested(byte);
}

} // namespace wavelorn
