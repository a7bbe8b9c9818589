// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A virtual X server for the capture tests: started on a free display number, stopped (and waited
// for) with the object. DISPLAY is set to it while it runs and restored afterwards.

#include <string>
#include <sys/types.h>

namespace testmedia {

class XvfbServer {
public:
    // `screen` as Xvfb takes it, such as "641x481x24". Throws std::runtime_error when Xvfb cannot start.
    explicit XvfbServer(const std::string& screen);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    std::string m_previous;
    bool m_hadPrevious = false;
};

} // namespace testmedia
