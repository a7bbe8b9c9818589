// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace wavelorn {

namespace {

// Takes the system's first candidate for the location, or an empty string when it offers none,
// which is how FolderEnvironment marks an unresolved folder.
QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList paths = QStandardPaths::standardLocations(location);
    return paths.isEmpty() ? QString() : paths.first();
}

// A data folder ships beside the executable; an installed copy keeps it under share/wavelorn.
QString dataFolder(const FolderEnvironment& env, const QString& name)
{
    // The folder beside the executable wins whenever it exists, or when no installed data folder
    // is known; otherwise the installed copy is used only if it exists, and the beside path is the
    // fallback, so a name comes back even when neither folder is there.
    const QString beside = env.executableDir + QLatin1Char('/') + name;
    if (QFileInfo(beside).isDir() || env.installedDataDir.isEmpty())
        return beside;
    const QString installed = env.installedDataDir + QLatin1Char('/') + name;
    return QFileInfo(installed).isDir() ? installed : beside;
}

// Creates only the last component (mkdir, not mkpath), so it fails when the parent is missing; an
// empty path is refused and an existing folder counts as success. Callers ignore the result and
// test with isDir afterwards.
bool makeFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkdir(path);
}

} // namespace

FolderEnvironment FolderEnvironment::fromSystem()
{
    FolderEnvironment env;
    env.documents = firstLocation(QStandardPaths::DocumentsLocation);
    env.music = firstLocation(QStandardPaths::MusicLocation);
    env.dataHome = firstLocation(QStandardPaths::GenericDataLocation);
    env.configHome = firstLocation(QStandardPaths::GenericConfigLocation);
    env.home = QDir::homePath();
    env.executableDir = QCoreApplication::applicationDirPath();
    // The installed data folder is the executable's folder joined with a build-time relative path;
    // cleanPath normalises the joined result.
    env.installedDataDir =
        QDir::cleanPath(env.executableDir + QLatin1Char('/') + QStringLiteral(WAVELORN_DATA_FROM_BINDIR));
    return env;
}

AppFolders AppFolders::fromEnvironment(const FolderEnvironment& env)
{
    AppFolders f;
    f.makerFolder = env.documents + QStringLiteral("/Orvanta");
    f.productFolder = f.makerFolder + QStringLiteral("/Wavelorn");
    f.outputDefault = f.productFolder + QStringLiteral("/Output");
    f.tempDefault = f.productFolder + QStringLiteral("/Temp");
    f.snapshotsDefault = f.productFolder + QStringLiteral("/Snapshots");
    f.ReportDataFolder = f.productFolder + QStringLiteral("/ReportData");
    f.AppDataFolder = env.dataHome + QStringLiteral("/Wavelorn");
    f.fallbackTempFolder = env.home + QStringLiteral("/Orvanta_temp");
    f.LibAVFolder = env.executableDir + QStringLiteral("/LibAV");
    f.SkinFolder = dataFolder(env, QStringLiteral("skin-wavelorn"));
    f.ProfilesFolder = dataFolder(env, QStringLiteral("mp3-converter-profiles"));
    f.LanguagesFolder = dataFolder(env, QStringLiteral("languages"));
    f.KeysFolder = dataFolder(env, QStringLiteral("keys"));
    f.configFile = env.configHome + QStringLiteral("/Orvanta/Wavelorn.conf");
    f.reportConfigFile = env.configHome + QStringLiteral("/Orvanta/Wavelorn-report.conf");
    // Preset to the default so the field holds a name even if createAppFolders is never called.
    f.TempFilesFolder = f.tempDefault;
    return f;
}

void createAppFolders(AppFolders& f)
{
    // A fresh Linux account may not have its documents folder yet; it is made with ours.
    if (!f.makerFolder.startsWith(QLatin1Char('/')) || f.makerFolder.count(QLatin1Char('/')) > 1)
        QDir().mkpath(f.makerFolder);
    // Each of these is made only when its parent exists, so if the maker folder could not be made
    // they all stay missing and the isDir checks below decide the start-up choices.
    makeFolder(f.productFolder);
    makeFolder(f.outputDefault);
    makeFolder(f.tempDefault);
    makeFolder(f.snapshotsDefault);
    // ScreenShotsPath and OutputPath are set only when their default folder exists; otherwise they
    // keep their earlier value, which is empty after fromEnvironment.
    if (QFileInfo(f.snapshotsDefault).isDir())
        f.ScreenShotsPath = f.snapshotsDefault;
    if (QFileInfo(f.outputDefault).isDir())
        f.OutputPath = f.outputDefault;
    QDir().mkpath(f.AppDataFolder);
    // The fallback temporary folder in the home folder is not created here.
    f.TempFilesFolder = QFileInfo(f.tempDefault).isDir() ? f.tempDefault : f.fallbackTempFolder;
    makeFolder(f.ReportDataFolder);
}

} // namespace wavelorn
