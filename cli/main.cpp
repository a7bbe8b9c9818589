// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_app.h"

#include <QGuiApplication>

#include "support/file_names.h"

namespace {

QtMessageHandler qtHandler = nullptr;

// Qt says once per run that XDG_RUNTIME_DIR is unset and which folder it uses instead, which is
// how a command runs from cron or a service: nothing to act on, and it would bury the real messages
// of a script's log. Every other message goes on as Qt would print it.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (qtHandler)
        qtHandler(type, context, message);
}

QStringList argumentsOf(int argc, char* argv[])
{
    // Names on the command line are bytes that need not be UTF-8, and arguments() would replace the
    // bytes it cannot decode.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << wavelorn::filenames::fromBytes(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    qtHandler = qInstallMessageHandler(messageHandler);
    // Help, the version, a usage error and the build's manual pages need no application: they are
    // answered without one, so that they work wherever Qt's platform cannot start.
    const wavelorn::cli::Command early = wavelorn::cli::parseCommandLine(argumentsOf(argc, argv));
    using Kind = wavelorn::cli::Command::Kind;
    if (early.kind == Kind::Help || early.kind == Kind::Version || early.kind == Kind::Man ||
        early.kind == Kind::Completion || early.kind == Kind::Invalid)
        return wavelorn::cli::run(early);

    // Text overlays need fonts, not a display: the command line runs on machines without one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Orvanta"));
    // The application has taken its own options out of argv by now.
    return wavelorn::cli::run(wavelorn::cli::parseCommandLine(argumentsOf(argc, argv)));
}
