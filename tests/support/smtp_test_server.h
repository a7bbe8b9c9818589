// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A minimal SMTP server on 127.0.0.1 that accepts every message and keeps what it received.
// It serves sessions one after another on its own thread until it is destroyed.
class SmtpTestServer {
public:
    SmtpTestServer();
    ~SmtpTestServer();

    int port() const { return m_port; }
    std::vector<std::string> messages() const;
    std::vector<std::string> commands() const;

    // A port on which nothing listens: connecting to it is refused.
    static int closedPort();

private:
    void run();
    void serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_commands;
    std::thread m_thread;
};
