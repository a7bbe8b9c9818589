// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <clocale>
#include <locale.h>

namespace engine::util {

// Numbers in option texts ("-q:a 4.5") and in the libraries' own option parsing are written with a
// point before the decimals, whatever locale the program applies for its windows (under French or
// Spanish the C library's strtod would stop at the point). While it lives, this guard gives the
// calling thread the "C" number conventions; every way into the engine that parses text holds one.
class CNumericLocale {
public:
    CNumericLocale();
    ~CNumericLocale();
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_previous = nullptr;
};

} // namespace engine::util
