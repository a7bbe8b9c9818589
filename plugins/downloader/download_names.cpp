// SPDX-License-Identifier: GPL-3.0-or-later
#include "download_names.h"

namespace wavelorn {

QString downloadFileName(const QUrl& link)
{
    // The path is decoded before it is cut, so an encoded slash also ends up splitting the name.
    // The loop then replaces backslashes, bars and control characters.
    QString name = link.path(QUrl::FullyDecoded);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('|') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    // Leading dots are dropped, so ".." ends up empty and becomes "download".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // The name is cut to 150 UTF-16 units before trimming, so the result may be shorter than that.
    name = name.left(150).trimmed();
    return name.isEmpty() ? QStringLiteral("download") : name;
}

QString numberedName(const QString& name, int n)
{
    if (n <= 1)
        return name;
    // dot > 0 means a name that begins with its only dot has no extension. For example, "clip.mp4"
    // with n 3 gives "clip (3).mp4", and "notes" with n 2 gives "notes (2)".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
}

} // namespace wavelorn
