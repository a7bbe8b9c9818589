// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/timetext.h"

#include <QRegularExpression>

namespace wavelorn {

// Negative times show as 00:00:00. The %.2lld precision pads each field to two digits, and hours
// can exceed two digits: 90000000000 gives 25:00:00, and 3723900000 gives 01:02:03 with the
// fraction dropped.
QString MicrosecondsToTimeText(int64_t microseconds)
{
    if (microseconds < 0)
        microseconds = 0;
    const int64_t hours = microseconds / 3600000000LL;
    const int64_t minutes = (microseconds / 60000000LL) % 60;
    const int64_t seconds = (microseconds / 1000000LL) % 60;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(seconds));
}

Result<int64_t> TimeTextToMicroseconds(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2}):(\d{1,2})(?:[.,](\d{1,3}))?\s*$)"));
    const auto match = pattern.match(text);
    if (match.hasMatch()) {
        const int h = match.captured(1).toInt();
        const int m = match.captured(2).toInt();
        const int s = match.captured(3).toInt();
        int ms = 0;
        if (match.hasCaptured(4)) {
            QString frac = match.captured(4);
            // The fraction is read as milliseconds by padding it on the right: .5 becomes 500 and
            // .05 becomes 050, so 1:02:03.5 gives 3723500000.
            frac = frac.leftJustified(3, QLatin1Char('0'));
            ms = frac.toInt();
        }
        // The pattern lets each field reach 99; this check keeps the time-of-day ranges.
        if (h <= 23 && m <= 59 && s <= 59)
            return ((static_cast<int64_t>(h) * 3600 + m * 60 + s) * 1000 + ms) * 1000;
    }
    return Failure{QStringLiteral("'%1' is not a valid time").arg(text)};
}

} // namespace wavelorn
