// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/format.h"

#include <QStringList>

namespace wavelorn {

bool isOriginalValue(const QString& value)
{
    // A value of only spaces also counts as the source's own.
    return value.trimmed().isEmpty();
}

bool Format::isAudio() const
{
    bool ok = false;
    // `ok` is checked because toInt gives 0 for text that is no number.
    return IsAudioFormat.toInt(&ok) == 1 && ok;
}

bool Format::isDivX() const
{
    // Split on spaces, so the tag options count only as whole words of the extra parameters.
    const QStringList extra = ExtraParam.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return VideoCodecName.trimmed() == QLatin1String("mpeg4") &&
           FormatExt.trimmed().compare(QLatin1String(".avi"), Qt::CaseInsensitive) == 0 &&
           !extra.contains(QLatin1String("-tag:v")) && !extra.contains(QLatin1String("-vtag"));
}

} // namespace wavelorn
