// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/optical_drives.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace wavelorn {

namespace {

// "sr2" before "sr10": the letters, then the number at the end as a number. (The collator's
// number mode depends on how Qt was built, so it is not used.)
bool driveNameLess(const QString& a, const QString& b)
{
    const auto split = [](const QString& name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        const QString number = name.mid(digits);
        return std::tuple(name.left(digits), number.size(), number);
    };
    return split(a) < split(b);
}

} // namespace

int ListOpticalDrives(const QString& cdromInfo, QStringList* list)
{
    QStringList names;
    const QStringList lines = cdromInfo.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("drive name:")))
            continue;
        const QStringList fields = line.mid(int(qstrlen("drive name:")))
                                       .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& name : fields) {
            // A device name is one plain path component; anything else is not a drive we can open.
            if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            if (!names.contains(name))
                names.append(name);
        }
        break;
    }
    std::sort(names.begin(), names.end(), driveNameLess);
    if (list) {
        for (const QString& name : names)
            list->append(QStringLiteral("/dev/") + name);
    }
    return int(names.size());
}

int ListOpticalDrives(QStringList* list)
{
    QFile file(QStringLiteral("/proc/sys/dev/cdrom/info"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A proc file reports no size: read until the end.
    return ListOpticalDrives(QString::fromLocal8Bit(file.readAll()), list);
}

} // namespace wavelorn
