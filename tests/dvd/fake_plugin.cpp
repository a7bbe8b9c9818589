// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the DVD plug-in that fail in the ways the loader must report: an initialisation
// that refuses, and a library without its version function.

#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t DVDInitialize()
{
#ifdef FAKE_REFUSE_INIT
    return 0;
#else
    return 1;
#endif
}

FAKE_EXPORT int32_t DVDEnumTitle(const char*)
{
    return 0;
}

FAKE_EXPORT int32_t DVDGetTitle(int32_t, void*)
{
    return 0;
}

#ifndef FAKE_NO_VERSION
FAKE_EXPORT uint32_t DVDGetLibVersion()
{
    return 0xFF020304u;
}
#endif
