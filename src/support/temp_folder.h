// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace wavelorn {

// The temporary-files folder is a setting the user may point at any folder, even one full of
// their own files, and the window and the command line (or two scripts) may convert into it at the
// same time. So every temporary file of a conversion lives in a private folder made for that run
// inside it, under a name no other run can get, and only the folders made here, by this process,
// are ever removed. The folder the setting names is never emptied.
// User-interface thread only.
class TempFolder {
public:
    static constexpr const char* RunFolderPrefix = "wavelorn-run-";

    // Makes a new private folder inside `base` (creating `base` when missing); its absolute path,
    // or an empty text when it cannot be made.
    QString makeRunFolder(const QString& base);
    // Removes a run folder made here, with everything in it, never following a link out of it.
    // Any other path is left alone.
    void removeRunFolder(const QString& folder);
    // Closing step: removes every run folder made here that is still there.
    void removeAll();
    const QStringList& runFolders() const { return m_runFolders; }

private:
    QStringList m_runFolders;
};

} // namespace wavelorn
