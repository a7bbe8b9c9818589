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

// The item's title without its extension, as loading and Unjoin set it.
QString titleFromFileName(const QString& fileName);

// The output of an item converted alone, of a joined part and of the joined result.
QString itemOutputPath(const QString& outputFolder, const MediaFile& item, const Format& format);
QString joinedPartPath(const QString& tempFolder, int listPosition, const Format& format);
QString joinedOutputPath(const QString& outputFolder, const Format& format);

} // namespace wavelorn
