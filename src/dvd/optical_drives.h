// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The optical drives Load DVD offers. The kernel's CD-ROM driver lists every drive it knows, by
// its device name, in /proc/sys/dev/cdrom/info; that list is taken as the system's answer.

namespace wavelorn {

// The device paths ("/dev/sr0", ...) named on the "drive name:" line of the kernel's CD-ROM
// information text, in name order (the kernel lists the newest drive first). Added to `list`
// when one is given; returns how many there are.
int ListOpticalDrives(const QString& cdromInfo, QStringList* list);

// The same from /proc/sys/dev/cdrom/info; no drive when the file is missing (no CD-ROM driver).
int ListOpticalDrives(QStringList* list);

} // namespace wavelorn
