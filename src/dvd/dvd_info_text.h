// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dvd/dvd_title.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// The DVD information text: what the DVD information window and `wavelorn-cli probe --dvd` show
// of a loaded DVD. These lines are a description for people, not translated.

namespace wavelorn {

// The first line: "There are N title(s) in PATH".
QString dvdTitleCountLine(int count, const QString& path);

// The lines of one title read from the plug-in; `index` is the title's zero-based index. Lengths
// are written with two decimals and the locale's decimal separator.
QStringList dvdTitleInfoLines(const DvdTitle& title, int index, const QLocale& locale);

} // namespace wavelorn
