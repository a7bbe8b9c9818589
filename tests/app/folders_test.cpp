/*
 * Checks where the program puts its folders and settings, using a FolderEnvironment rooted in a
 * temporary directory, so no real user folder is touched. environmentIn fills every path under
 * that directory but creates only Documents and Music. The tests then call
 * AppFolders::fromEnvironment followed by createAppFolders, drive TempFolder's run folders, or
 * load a Program. Settings go through an IniSettingsStorage file: a first Program writes it and a
 * second Program over the same file reads it back.
 */
#include "app/folders.h"
#include "app/program.h"
#include "app/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// Documents and Music exist beforehand; the data, config and bin paths are only named, and are
// left for the code under test to create if it needs them.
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

// Creates the parent folders, then writes one byte, so the path exists as a non-empty file.
void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

} // namespace

// createAppFolders must make the Output, Temp, Snapshots and ReportData folders inside the maker
// and program folders under Documents, plus the program folder under dataHome; the config file
// path lies under configHome.
TEST(Folders, CreatedUnderDocumentsAndChosenAtStart)
{
    QTemporaryDir dir;
    const FolderEnvironment env = environmentIn(dir);
    AppFolders f = AppFolders::fromEnvironment(env);
    createAppFolders(f);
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
    // The temporary folder falls back to a "_temp" folder directly in the environment's home
    // (dir.path()), while the output and snapshot paths are left empty.
    AppFolders f = AppFolders::fromEnvironment(env);
    createAppFolders(f);
    EXPECT_EQ(f.TempFilesFolder, dir.filePath(QStringLiteral("Orvanta_temp")));
    EXPECT_TRUE(f.OutputPath.isEmpty());
    EXPECT_TRUE(f.ScreenShotsPath.isEmpty());
}

TEST(TempFolder, RunFoldersArePrivateAndTheOnlyThingsRemoved)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("temp"));
    // The user's own files, and the run folder of another process, in the same folder.
    writeFile(base + QStringLiteral("/holiday.flac"));
    writeFile(base + QStringLiteral("/vid1.mp3"));
    writeFile(base + QStringLiteral("/wavelorn-run-other/part.mp3"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/keep.txt"));

    // Two TempFolder objects over one base must each make a distinct run folder directly inside
    // it. The folder is named with RunFolderPrefix and is not readable by group or others.
    TempFolder first;
    TempFolder second;
    const QString a = first.makeRunFolder(base);
    const QString b = second.makeRunFolder(base);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(base).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QLatin1String(TempFolder::RunFolderPrefix)));
    EXPECT_EQ(QFileInfo(a).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // Nested folders and a file that is readable by its owner only must all go when the run folder
    // is removed.
    writeFile(a + QStringLiteral("/vid1.mp3"));
    writeFile(a + QStringLiteral("/sub/deeper/b.wav"));
    QFile::setPermissions(a + QStringLiteral("/vid1.mp3"), QFileDevice::ReadOwner);
    // A link out of the run folder is removed, never followed.
    QFile::link(outside, a + QStringLiteral("/link"));

    // removeRunFolder ignores b, which another TempFolder made, and base, which is no run folder;
    // only removeAll deletes a, and it then forgets it.
    first.removeRunFolder(b); // not made by this one: left alone
    first.removeRunFolder(base);
    first.removeAll();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(first.runFolders().isEmpty());
    EXPECT_TRUE(QFileInfo(b).isDir());
    // The user's files and the other process's run folder remain, as does the target of the link.
    for (const char* kept : {"holiday.flac", "vid1.mp3", "wavelorn-run-other/part.mp3"})
        EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + QLatin1String(kept)).isFile()) << kept;
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/keep.txt")).isFile());

    // A missing folder is made first; one that cannot be made gives no run folder.
    EXPECT_FALSE(first.makeRunFolder(dir.filePath(QStringLiteral("new/temp"))).isEmpty());
    EXPECT_TRUE(first.makeRunFolder(outside + QStringLiteral("/keep.txt/temp")).isEmpty());
    first.removeAll();
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("new/temp"))).isEmpty());
}

TEST(Program, LanguageFromSystemFirstStartAndSettingsOverDefaults)
{
    // Spanish maps to 1, French to 2, and any other locale, such as German, to 0.
    EXPECT_EQ(Program::defaultLanguage(QLocale::Spanish), 1);
    EXPECT_EQ(Program::defaultLanguage(QLocale::French), 2);
    EXPECT_EQ(Program::defaultLanguage(QLocale::German), 0);

    QTemporaryDir dir;
    const FolderEnvironment env = environmentIn(dir);
    const QString conf = env.configHome + QStringLiteral("/Orvanta/Wavelorn.conf");
    {
        // On first start the language follows the given locale, the open dialog starts in Music,
        // and the CPU count is at least 1; saveSettings stores the changed output path.
        Program p(env, std::make_unique<IniSettingsStorage>(conf));
        p.prepareFoldersAndSettings(QLocale::Spanish);
        EXPECT_TRUE(p.isFirstStart());
        EXPECT_EQ(p.settings.language, 1);
        EXPECT_EQ(p.openDialogFolder(), env.music);
        EXPECT_GE(p.CpuCount, 1);
        p.folders.OutputPath = dir.filePath(QStringLiteral("mine"));
        p.saveSettings();
    }
    // A second Program over the same file is not a first start: the stored Spanish language wins
    // over the French locale, and the saved output path comes back.
    Program p(env, std::make_unique<IniSettingsStorage>(conf));
    p.prepareFoldersAndSettings(QLocale::French);
    EXPECT_FALSE(p.isFirstStart());
    EXPECT_EQ(p.settings.language, 1); // the stored language wins over the system's
    EXPECT_EQ(p.folders.OutputPath, dir.filePath(QStringLiteral("mine")));
}

TEST(Program, ReportMailSettingsHaveNoBuiltInValues)
{
    QTemporaryDir dir;
    // A missing file gives an empty host and password and port 26; the values written below are
    // read from the [General] keys.
    const ReportMailSettings none =
        Program::loadReportMailSettings(dir.filePath(QStringLiteral("missing.conf")));
    EXPECT_TRUE(none.smtpHost.isEmpty());
    EXPECT_TRUE(none.password.isEmpty());
    EXPECT_EQ(none.smtpPort, 26);
    const QString path = dir.filePath(QStringLiteral("report.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[General]\nReportSmtpHost=mail.example.org\nReportSmtpPort=587\nReportAccount=r@example.org\n"
            "ReportPassword=pw\nSupportAddress=help@example.org\n");
    f.close();
    const ReportMailSettings s = Program::loadReportMailSettings(path);
    EXPECT_EQ(s.smtpHost, QStringLiteral("mail.example.org"));
    EXPECT_EQ(s.smtpPort, 587);
    EXPECT_EQ(s.account, QStringLiteral("r@example.org"));
    EXPECT_EQ(s.supportAddress, QStringLiteral("help@example.org"));
}
