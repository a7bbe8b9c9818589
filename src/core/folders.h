// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace wavelorn {

// The user's special folders and the program's own place, as the system reports them. Each
// special folder is empty when it cannot be resolved. Tests pass their own.
struct FolderEnvironment {
    QString documents;
    QString music;
    QString dataHome;   // $XDG_DATA_HOME
    QString configHome; // $XDG_CONFIG_HOME
    QString home;
    QString executableDir;
    QString installedDataDir; // <prefix>/share/wavelorn of an installed copy

    static FolderEnvironment fromSystem();
};

// The program's folders. The first group is fixed by the environment; OutputPath,
// TempFilesFolder and ScreenShotsPath are the start-up choices that the settings may replace.
struct AppFolders {
    QString makerFolder;
    QString productFolder;
    QString outputDefault;
    QString tempDefault;
    QString snapshotsDefault;
    QString ReportDataFolder;
    QString AppDataFolder;
    QString fallbackTempFolder;
    QString LibAVFolder;
    QString SkinFolder;
    QString ProfilesFolder;
    QString LanguagesFolder;
    QString KeysFolder;       // the maker's public key that update downloads are checked against
    QString configFile;       // Wavelorn.conf
    QString reportConfigFile; // the error-report mail settings

    QString OutputPath;
    QString TempFilesFolder;
    QString ScreenShotsPath;

    static AppFolders fromEnvironment(const FolderEnvironment& env);
};

// Creates the folders the program keeps (never reporting a failure) and makes the start-up
// choices of output, temporary and snapshot folders.
void createAppFolders(AppFolders& folders);

} // namespace wavelorn
