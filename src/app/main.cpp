// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_form.h"
#include "core/media_paths.h"
#include "core/program.h"
#include "core/program_info.h"
#include "core/unix_signals.h"
#include "support/error_form.h"
#include "support/file_names.h"
#include "support/log_form.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace wavelorn;

int main(int argc, char* argv[])
{
    // Answered before the application exists: they open no window and need no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(versionText(QStringLiteral("wavelorn")).toUtf8().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(windowHelp().toUtf8().constData(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(programVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.wavelorn.wavelorn"));

    // Files to add, as a file manager or the menu entry's %F hands them over. Their names are bytes
    // that need not be UTF-8, which arguments() would replace; QApplication has taken its own options
    // out of argv by now.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << filenames::fromBytes(argv[i]);
    const QStringList files = filesFromArguments(arguments);

    const FolderEnvironment env = FolderEnvironment::fromSystem();
    const AppFolders folders = AppFolders::fromEnvironment(env);
    auto program = std::make_unique<Program>(env, std::make_unique<IniSettingsStorage>(folders.configFile));

    // The windows come into being in this order; the main window's creation runs the start-up.
    MainForm mainForm(std::move(program));
    LogForm logForm(&mainForm);
    ErrorForm errorForm(&mainForm);
    mainForm.setLogForm(&logForm);
    mainForm.setErrorForm(&errorForm);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &mainForm,
                     [&mainForm] { mainForm.close(); });
    // Whatever ends the event loop, the closing steps still run once.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, [&mainForm] { mainForm.FormClose(); });

    mainForm.addFilesLater(files);
    mainForm.show();
    return app.exec();
}
