// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/media_item.h"
#include "profiles/format.h"

#include <QString>

namespace wavelorn {

// Recomputes the item's estimated output size in megabytes from the format's bit rates and the
// whole seconds of its trimmed length. A bit rate that is not a number leaves the estimate as it was.
void EstimateItemSize(MediaFile& item, const Format& format);

// "27.54 MB": the size as the list shows it.
QString sizeText(double megabytes);

} // namespace wavelorn
