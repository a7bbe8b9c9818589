// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/dvd/shared/dvd_handles.h"

#include <cstdarg>

namespace engine::dvd {

namespace {

void dropLog(void*, dvd_logger_level_t, const char*, va_list) {}

} // namespace

DvdPtr openDvd(const std::string& path)
{
    static const dvd_logger_cb logger{dropLog};
    return DvdPtr(DVDOpen2(nullptr, &logger, path.c_str()));
}

} // namespace engine::dvd
