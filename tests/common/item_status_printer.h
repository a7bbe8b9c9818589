// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A readable failure message for an item's status in GoogleTest: its words and its percentage.

#include "media/item_status.h"

#include <ostream>

namespace wavelorn {

inline void PrintTo(const ItemStatus& status, std::ostream* os)
{
    *os << '"' << status.text().toStdString() << "\" at " << status.percent() << " %";
}

} // namespace wavelorn
