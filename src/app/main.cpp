#include "app/main_form.h"
#include "app/program.h"
#include "app/unix_signals.h"
#include "support/error_form.h"
#include "support/log_form.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

using namespace wavelorn;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelorn"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QApplication::setApplicationVersion(QStringLiteral(WAVELORN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("wavelorn"));

    // Files to add, as a file manager or the menu entry's %F hands them over; "--" ends options.
    QStringList files;
    bool optionsEnded = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(u'-'))
            continue;
        files.append(QFileInfo(argument).absoluteFilePath());
    }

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
