// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

namespace wavelorn {

// The name a link is saved under: the last segment of its path, made a plain file name that
// cannot leave the folder ("/" and control characters replaced, no leading dot), without the
// result separator "|", at most 150 characters; "download" when nothing is left.
QString downloadFileName(const QUrl& link);

// `name` for n = 1, else with " (n)" before its extension: the free name when the first is taken.
QString numberedName(const QString& name, int n);

} // namespace wavelorn
