// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's C interface. Only these four functions are exported; everything else in the
// library is hidden, so the program can resolve them by name and nothing else leaks out.

#include "dvd/dvd_title.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/dvd/shared/reader_process.h"

#define DVDDEC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// "DVDGetTitle" takes no path: it reads the DVD that "DVDEnumTitle" counted last. Only that path
// is kept, never an open handle: every read opens the disc afresh in the DVD reader.
std::mutex g_mutex;
std::string g_path;
bool g_havePath = false;

// Long enough for a drive to spin up and read a title set's IFO; a damaged disc that keeps
// libdvdread busy longer gives an error.
constexpr int readTimeoutMs = 30000;

} // namespace

DVDDEC_EXPORT int32_t DVDInitialize()
{
    return 1;
}

DVDDEC_EXPORT int32_t DVDEnumTitle(const char* path)
{
    if (!path || !*path)
        return -1;
    const std::string chosen(path);
    {
        std::lock_guard lock(g_mutex);
        g_path = chosen;
        g_havePath = true;
    }
    int32_t count = -1;
    if (!engine::dvd::runReader({engine::dvd::kReaderCountTitles, chosen}, &count, sizeof count,
                                readTimeoutMs))
        return -1;
    return count;
}

DVDDEC_EXPORT int32_t DVDGetTitle(int32_t index, void* title)
{
    if (!title)
        return 0;
    std::string path;
    {
        std::lock_guard lock(g_mutex);
        if (!g_havePath)
            return 0;
        path = g_path;
    }
    wavelorn::DvdTitle record{};
    if (!engine::dvd::runReader({engine::dvd::kReaderPlugInTitle, path, std::to_string(index)}, &record,
                                sizeof record, readTimeoutMs))
        return 0;
    // Only a complete description reaches the caller's buffer.
    std::memcpy(title, &record, sizeof record);
    return 1;
}

DVDDEC_EXPORT uint32_t DVDGetLibVersion()
{
    return (uint32_t{DVDDEC_VERSION_MAJOR} << 24) | (uint32_t{DVDDEC_VERSION_MINOR} << 16) |
           (uint32_t{DVDDEC_VERSION_PATCH} << 8) | uint32_t{DVDDEC_VERSION_BUILD};
}
