// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/program_info.h"

namespace wavelorn {

// The version text is the build's WAVELORN_VERSION definition, taken as it stands.
QString programVersion()
{
    return QStringLiteral(WAVELORN_VERSION);
}

QString versionText(const QString& executable)
{
    // The result is the executable name, a space and the version, then three licence lines that
    // each end in a newline, so the text ends with one.
    return executable + QLatin1Char(' ') + programVersion() +
           QStringLiteral("\nLicence: GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

QString windowUsage()
{
    return QStringLiteral("wavelorn [FILE|FOLDER...]");
}

QString windowDescription()
{
    return QStringLiteral("Opens the converter's window with the files given, and the media files below the "
                          "folders given, in its list. The command line's counterpart is wavelorn-cli.");
}

QList<ProgramOption> windowOptions()
{
    return {
        {QStringLiteral("-h, --help"), QStringLiteral("print this help and open no window")},
        {QStringLiteral("--version"), QStringLiteral("print the version and the licence and open no window")},
    };
}

// Each option becomes its own line: two spaces, the names padded with spaces to 16 columns, then
// the help text. Padding never shortens a name, so the columns line up only while every name has
// at most 16 characters.
QString windowHelp()
{
    QString text = QStringLiteral("Usage: ") + windowUsage() + QStringLiteral("\n\n") + windowDescription() +
                   QStringLiteral("\n\nOptions:\n");
    for (const ProgramOption& o : windowOptions())
        text +=
            QStringLiteral("  ") + o.names.leftJustified(16, QLatin1Char(' ')) + o.help + QLatin1Char('\n');
    return text;
}

} // namespace wavelorn
