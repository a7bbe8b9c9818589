#include "app/main_form.h"
#include "core/media_paths.h"
#include "core/program.h"
#include "core/unix_signals.h"
#include "support/error_form.h"
#include "support/log_form.h"

#include <QApplication>

#include <memory>

using namespace wavelorn;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(WAVELORN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.wavelorn.wavelorn"));

    // Files to add, as a file manager or the menu entry's %F hands them over.
    const QStringList files = filesFromArguments(QCoreApplication::arguments());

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
