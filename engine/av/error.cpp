// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/av/error.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace engine::av {

namespace {

constexpr size_t kMaxCaptured = 4096;

thread_local LogCapture* t_capture = nullptr;

void logCallback(void* avcl, int level, const char* fmt, va_list vl)
{
    if (t_capture && level <= AV_LOG_WARNING) {
        va_list copy;
        va_copy(copy, vl);
        char line[512];
        std::vsnprintf(line, sizeof line, fmt, copy);
        va_end(copy);
        captureLine(level, line);
    }
    av_log_default_callback(avcl, level, fmt, vl);
}

} // namespace

void captureLine(int /*level*/, const char* line)
{
    std::string& text = t_capture->m_text;
    if (text.size() >= kMaxCaptured)
        return;
    text.append(line, std::min(std::strlen(line), kMaxCaptured - text.size()));
    if (!text.empty() && text.back() != '\n')
        text += '\n';
}

void installLogCapture()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The libraries' own console chatter is not for a user (a refused playlist would print the
        // list of every reader): failures reach the program as words. WAVELORN_FFMPEG_LOG brings it
        // back for debugging.
        av_log_set_level(std::getenv("WAVELORN_FFMPEG_LOG") ? AV_LOG_INFO : AV_LOG_QUIET);
        av_log_set_callback(logCallback);
    });
}

LogCapture::LogCapture() : m_outer(t_capture)
{
    installLogCapture();
    t_capture = this;
}

LogCapture::~LogCapture()
{
    t_capture = m_outer;
}

std::string errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0)
        return "unknown error " + std::to_string(code);
    return buf;
}

bool isFlowControl(int code)
{
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF;
}

} // namespace engine::av
