// SPDX-License-Identifier: GPL-3.0-or-later
#include "smtp_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // Because of the short-circuit, listen is only tried after bind succeeds. The backlog of 4
    // holds clients that connect while an earlier session is still being served.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Adds the CRLF that ends every SMTP reply. MSG_NOSIGNAL keeps a send to a peer that has already
// closed from raising SIGPIPE. The number of bytes sent is ignored.
void sendLine(int fd, const std::string& line)
{
    const std::string out = line + "\r\n";
    [[maybe_unused]] ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

} // namespace

SmtpTestServer::SmtpTestServer()
{
    m_listen = listenOnLoopback(m_port);
    // The thread starts only after m_listen and m_port are set, so run() always sees a listening
    // socket.
    m_thread = std::thread([this] { run(); });
}

SmtpTestServer::~SmtpTestServer()
{
    // Both the accept loop and the session loop check m_stop after every poll of at most 50 ms, so
    // join returns soon even in the middle of a session. The listening socket is closed only after
    // the thread can no longer use it.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

// Binds a fresh loopback listener just to learn a free port, then closes it, so a connection there
// is refused while no other socket takes that port.
int SmtpTestServer::closedPort()
{
    int port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

std::vector<std::string> SmtpTestServer::messages() const
{
    // Returns a copy taken under the mutex, because the server thread appends to the same vectors.
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<std::string> SmtpTestServer::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void SmtpTestServer::run()
{
    while (!m_stop) {
        // Waits at most 50 ms, so m_stop is seen between connections; a timeout or an error just
        // goes round again.
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // A session is served to its end before the next accept, so clients are handled one
            // after another.
            serve(fd);
            ::close(fd);
        }
    }
}

void SmtpTestServer::serve(int fd)
{
    sendLine(fd, "220 localhost test SMTP");
    std::string buffer;
    bool inData = false;
    std::string data;
    char chunk[4096];
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // A return of 0 (the peer closed) or an error ends the session.
        if (n <= 0)
            return;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t eol;
        // Only whole CRLF lines are handled; a partial line stays in buffer until the rest
        // arrives, e.g. "MAIL FR" and then "OM:<a>\r\n".
        while ((eol = buffer.find("\r\n")) != std::string::npos) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 2);
            if (inData) {
                if (line == ".") {
                    inData = false;
                    {
                        std::lock_guard lock(m_mutex);
                        m_messages.push_back(data);
                    }
                    data.clear();
                    sendLine(fd, "250 queued");
                } else {
                    // Undoes dot-stuffing: "..x" is stored as ".x". Stored lines end in "\n", not
                    // CRLF.
                    data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\n";
                }
                continue;
            }
            {
                std::lock_guard lock(m_mutex);
                m_commands.push_back(line);
            }
            // Commands are matched on their first four characters and case-sensitively, so "ehlo"
            // gets the 502 reply.
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO") {
                sendLine(fd, "250-localhost");
                sendLine(fd, "250 AUTH PLAIN");
            } else if (verb == "HELO" || verb == "MAIL" || verb == "RCPT" || verb == "RSET" ||
                       verb == "NOOP") {
                sendLine(fd, "250 OK");
            } else if (verb == "AUTH") {
                // "AUTH PLAIN" is exactly 10 characters, so a longer line that carries the
                // credentials is accepted at once, and a bare one gets the 334 prompt.
                sendLine(fd, line.size() > 10 ? "235 accepted" : "334 ");
            } else if (verb == "DATA") {
                inData = true;
                sendLine(fd, "354 go on");
            } else if (verb == "QUIT") {
                sendLine(fd, "221 bye");
                return;
            } else if (!line.empty() && line.find(' ') == std::string::npos) {
                sendLine(fd, "235 accepted"); // the credentials after a bare AUTH PLAIN
            } else {
                sendLine(fd, "502 not implemented");
            }
        }
    }
}
