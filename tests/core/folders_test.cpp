// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folders.h"
#include "core/program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// Builds a FolderEnvironment whose every location lies inside the temporary directory, so the
// tests never touch the real home. Only Documents and Music are created here. The data, config and
// executable folders are left for the code under test to make.
FolderEnvironment environmentIn(const QTemporaryDir& dir)
{
    FolderEnvironment env;
    env.documents = dir.filePath(QStringLiteral("Documents"));
    env.music = dir.filePath(QStringLiteral("Music"));
    env.dataHome = dir.filePath(QStringLiteral(".local/share"));
    env.configHome = dir.filePath(QStringLiteral(".config"));
    env.home = dir.path();
    env.executableDir = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(env.documents);
    QDir().mkpath(env.music);
    return env;
}

// Creates the parent folders of path and writes a one-byte file there. The tests use it to put a
// plain file where the code expects a folder.
void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

// fromEnvironment only computes the paths; createAppFolders makes them. The test checks that the
// four subfolders under the maker folder in Documents and the data folder exist, and that the
// paths kept in AppFolders name those same folders.
TEST(Folders, CreatedUnderDocumentsAndChosenAtStart)
{
    QTemporaryDir dir;
    const FolderEnvironment env = environmentIn(dir);
    AppFolders f = AppFolders::fromEnvironment(env);
    createAppFolders(f);
    // Streaming the name after the expectation makes a failure say which of the four subfolders is
    // missing.
    for (const QString& sub : {QStringLiteral("Output"), QStringLiteral("Temp"), QStringLiteral("Snapshots"),
                               QStringLiteral("ReportData")})
        EXPECT_TRUE(QFileInfo(env.documents + QStringLiteral("/Orvanta/Wavelorn/") + sub).isDir())
            << sub.toStdString();
    EXPECT_TRUE(QFileInfo(env.dataHome + QStringLiteral("/Wavelorn")).isDir());
    EXPECT_EQ(f.OutputPath, env.documents + QStringLiteral("/Orvanta/Wavelorn/Output"));
    EXPECT_EQ(f.TempFilesFolder, env.documents + QStringLiteral("/Orvanta/Wavelorn/Temp"));
    EXPECT_EQ(f.configFile, env.configHome + QStringLiteral("/Orvanta/Wavelorn.conf"));
}

TEST(Folders, UncreatableTempFolderFallsBack)
{
    QTemporaryDir dir;
    FolderEnvironment env = environmentIn(dir);
    // A file where the maker folder should be: nothing below it can be created.
    writeFile(env.documents + QStringLiteral("/Orvanta"));
    // With Temp impossible to create, the expectations show TempFilesFolder falling back to a
    // folder with a _temp suffix in the home directory. OutputPath and ScreenShotsPath are left
    // empty rather than naming folders that do not exist.
    AppFolders f = AppFolders::fromEnvironment(env);
    createAppFolders(f);
    EXPECT_EQ(f.TempFilesFolder, dir.filePath(QStringLiteral("Orvanta_temp")));
    EXPECT_TRUE(f.OutputPath.isEmpty());
    EXPECT_TRUE(f.ScreenShotsPath.isEmpty());
}

TEST(Program, LanguageFromSystemFirstStartAndSettingsOverDefaults)
{
    // defaultLanguage maps the system language to a settings index: Spanish gives 1, French 2 and
    // German 0.
    EXPECT_EQ(Program::defaultLanguage(QLocale::Spanish), 1);
    EXPECT_EQ(Program::defaultLanguage(QLocale::French), 2);
    EXPECT_EQ(Program::defaultLanguage(QLocale::German), 0);

    QTemporaryDir dir;
    const FolderEnvironment env = environmentIn(dir);
    const QString conf = env.configHome + QStringLiteral("/Orvanta/Wavelorn.conf");
    {
        Program p(env, std::make_unique<IniSettingsStorage>(conf));
        p.prepareFoldersAndSettings(QLocale::Spanish);
        // No config file exists yet, so this is a first start. The language comes from the Spanish
        // locale passed in, and the open dialog starts in the Music folder.
        EXPECT_TRUE(p.isFirstStart());
        EXPECT_EQ(p.settings.language, 1);
        EXPECT_EQ(p.openDialogFolder(), env.music);
        EXPECT_GE(p.CpuCount, 1);
        // The output path is changed after preparation and then saved, so the second run can show
        // that a stored folder replaces the computed default.
        p.folders.OutputPath = dir.filePath(QStringLiteral("mine"));
        p.saveSettings();
    }
    Program p(env, std::make_unique<IniSettingsStorage>(conf));
    p.prepareFoldersAndSettings(QLocale::French);
    EXPECT_FALSE(p.isFirstStart());
    EXPECT_EQ(p.settings.language, 1); // the stored language wins over the system's
    EXPECT_EQ(p.folders.OutputPath, dir.filePath(QStringLiteral("mine")));
}

// A missing file yields an empty host and password, so no server or account is built in, and a
// port of 26. A written INI file then supplies each value.
TEST(Program, ReportMailSettingsHaveNoBuiltInValues)
{
    QTemporaryDir dir;
    const ReportMailSettings none =
        Program::loadReportMailSettings(dir.filePath(QStringLiteral("missing.conf")));
    EXPECT_TRUE(none.smtpHost.isEmpty());
    EXPECT_TRUE(none.password.isEmpty());
    EXPECT_EQ(none.smtpPort, 26);
    const QString path = dir.filePath(QStringLiteral("report.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The keys sit under [General], the group QSettings' INI format uses for keys that belong to
    // no group.
    f.write("[General]\nReportSmtpHost=mail.example.org\nReportSmtpPort=587\nReportAccount=r@example.org\n"
            "ReportPassword=pw\nSupportAddress=help@example.org\n");
    f.close();
    const ReportMailSettings s = Program::loadReportMailSettings(path);
    EXPECT_EQ(s.smtpHost, QStringLiteral("mail.example.org"));
    EXPECT_EQ(s.smtpPort, 587);
    EXPECT_EQ(s.account, QStringLiteral("r@example.org"));
    EXPECT_EQ(s.supportAddress, QStringLiteral("help@example.org"));
}
