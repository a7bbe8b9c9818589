// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/util/c_locale.h"

namespace engine::util {

namespace {

locale_t cNumeric()
{
    // Made once and kept for the life of the process: threads may hold it at exit.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE));
    return locale;
}

} // namespace

CNumericLocale::CNumericLocale()
{
    if (locale_t c = cNumeric())
        m_previous = uselocale(c);
}

CNumericLocale::~CNumericLocale()
{
    if (m_previous)
        uselocale(m_previous);
}

} // namespace engine::util
