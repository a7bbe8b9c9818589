#include "cli_app.h"

#include <QGuiApplication>

int main(int argc, char* argv[])
{
    // Text overlays need fonts, not a display: the command line runs on machines without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    return wavelorn::cli::run(wavelorn::cli::parseCommandLine(QGuiApplication::arguments()));
}
