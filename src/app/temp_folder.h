#pragma once

#include <QSet>
#include <QString>

namespace wavelorn {

// The temporary-files folder is a setting the user may point at any folder, even one full of
// their own files. Only a folder the program created itself (it carries a marker file) is
// emptied as a whole at exit; elsewhere only the files the program wrote there are removed.
class TempFolder {
public:
    static constexpr const char* MarkerName = ".wavelorn-temp-folder";

    // Creates `path` if it is missing and marks it as the program's own; true if it exists afterwards.
    static bool create(const QString& path);
    static bool isOwned(const QString& path);

    // Remembers a file the program wrote into the temporary folder during this run.
    void track(const QString& path);
    const QSet<QString>& tracked() const { return m_tracked; }

    // Closing step: empties an owned folder completely (keeping the folder and its marker),
    // otherwise removes the tracked files only. Failures are skipped and the rest goes on.
    void empty(const QString& path) const;
    // Removes the tracked files only, whatever folder they are in: a front end that shares the
    // folder with a running window must not empty it.
    void removeTracked();

private:
    QSet<QString> m_tracked;
};

} // namespace wavelorn
