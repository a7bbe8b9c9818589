// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wavelorn {

// The order of a folder as people read it: "track 2" before "track 10", case aside, the same in
// every locale.
bool naturalLess(const QString& a, const QString& b);

} // namespace wavelorn
