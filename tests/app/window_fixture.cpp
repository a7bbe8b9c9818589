// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_fixture.h"

#include "conversion/desktop_session.h"
#include "core/program.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>

namespace wavelorn::testing {

FolderEnvironment homeEnvironment(const QString& home)
{
    const QDir dir(home);
    FolderEnvironment env;
    env.documents = dir.filePath(QStringLiteral("Documents"));
    env.music = dir.filePath(QStringLiteral("Music"));
    env.dataHome = dir.filePath(QStringLiteral(".local/share"));
    env.configHome = dir.filePath(QStringLiteral(".config"));
    env.home = home;
    env.executableDir = QCoreApplication::applicationDirPath();
    return env;
}

std::unique_ptr<MainForm> makeMainForm(const QString& home, ErrorSink* errors)
{
    const FolderEnvironment env = homeEnvironment(home);
    auto program = std::make_unique<Program>(
        env, std::make_unique<IniSettingsStorage>(AppFolders::fromEnvironment(env).configFile));
    auto form = std::make_unique<MainForm>(std::move(program), errors);
    // No desktop notification or sleep inhibitor of the developer's session comes from a test.
    form->setDesktopSession(nullptr, nullptr);
    // Nor does any test ask the project's site for a newer version; the update tests give a server.
    form->program().settings.CheckForUpdates = false;
    return form;
}

bool RecordingOpener::openUrl(const QUrl& url)
{
    opened.append(url);
    return true;
}

} // namespace wavelorn::testing
