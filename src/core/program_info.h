// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What both executables say of themselves without starting: the version, the licence, and the
// window program's own few options, which its --help and its manual page both read.

#include <QList>
#include <QString>

namespace wavelorn {

QString programVersion();

// "NAME VERSION" and the licence, for --version.
QString versionText(const QString& executable);

struct ProgramOption {
    QString names; // "-h, --help"
    QString help;
};

// The window program: its usage line, what it does, and its options.
QString windowUsage();
QString windowDescription();
QList<ProgramOption> windowOptions();
// The window program's --help: the usage, the description and the options.
QString windowHelp();

} // namespace wavelorn
