// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "support/result.h"

#include <cstdint>

namespace wavelorn {

// Media times are signed counts of microseconds everywhere in the program.

// "hh:mm:ss" with hours not wrapped at 24 and fractions cut off, never rounded.
QString MicrosecondsToTimeText(int64_t microseconds);

// Reads "h:mm:ss" (optionally ".zzz" milliseconds) as a time of day: hours 0-23, minutes and
// seconds 0-59.
Result<int64_t> TimeTextToMicroseconds(const QString& text);

} // namespace wavelorn
