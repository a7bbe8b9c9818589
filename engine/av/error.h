// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace engine::av {

// The words for an FFmpeg error code. EAGAIN and EOF are flow control and never reach a user.
std::string errorText(int code);

bool isFlowControl(int code);

// The log callback's way into the innermost LogCapture of the calling thread.
void captureLine(int level, const char* line);

// Collects what the libraries log on the calling thread while it lives, so that a failure whose code
// says little ("Device or resource busy" for a picture too large) can be told in words. Captures nest;
// the innermost one collects. The libraries' console output itself stays silenced (see loadAVLib).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // Warnings and errors logged so far, one per line, at most a few kilobytes.
    const std::string& text() const { return m_text; }
    bool contains(const char* words) const { return m_text.find(words) != std::string::npos; }

private:
    friend void captureLine(int level, const char* line);
    std::string m_text;
    LogCapture* m_outer;
};

// Installs the libraries' log callback that feeds LogCapture and silences their console output;
// idempotent and thread-safe. Every way into the engine calls it.
void installLogCapture();

} // namespace engine::av
