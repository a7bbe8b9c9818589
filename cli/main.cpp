#include "cli_app.h"

#include <QGuiApplication>

#include "support/file_names.h"

int main(int argc, char* argv[])
{
    // Text overlays need fonts, not a display: the command line runs on machines without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    // Names on the command line are bytes that need not be UTF-8, and arguments() would replace the
    // bytes it cannot decode. The application has taken its own options out of argv by now.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << wavelorn::filenames::fromBytes(argv[i]);
    return wavelorn::cli::run(wavelorn::cli::parseCommandLine(arguments));
}
