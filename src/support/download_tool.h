// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/result.h"
#include "support/web_links.h"

#include <QString>
#include <QStringList>

#include <optional>

// The download tool library, libdownloader.so: loaded by the first Download command, beside the
// executable first and then through the system's search, and released when the program closes.
// User-interface thread only.

namespace wavelorn {

QString downloaderFileName();
// Beside the executable when the library is there (the build tree, a copy unpacked in one folder),
// else the installed plug-in folder.
QString downloaderFolder(const QString& executableDir);

// What the program tells the tool.
struct DownloaderCall {
    WebAddresses addresses;
    QString skinFolderName = QStringLiteral("skin-wavelorn");
    QString downloadFolder;
    int windowLeft = 0;
    int windowTop = 0;
    int languageIndex = 0;
    bool pasteClipboardLinks = true;
};

class DownloaderLibrary {
public:
    enum class LoadResult { Loaded, Missing, NoEntryPoint };

    DownloaderLibrary() = default;
    ~DownloaderLibrary();
    DownloaderLibrary(const DownloaderLibrary&) = delete;
    DownloaderLibrary& operator=(const DownloaderLibrary&) = delete;

    // Loads `folder`/libdownloader.so when it is there, else the library by name; at once when loaded.
    LoadResult load(const QString& folder);
    bool loaded() const { return m_handle != nullptr; }
    // Runs the tool; its result text when it returned true, else nothing.
    std::optional<QString> run(const DownloaderCall& call);
    // Fails when the system refused to release it.
    Status release();

private:
    void* m_handle = nullptr;
    void* m_entry = nullptr;
};

// The names of the tool's result: each name is followed by "|"; text after the last "|" is
// ignored and empty names are skipped.
QStringList downloadResultNames(const QString& result);

// The files of the result, in `folder`. A name that is a path, or "." or "..", would leave the folder
// and is left out, whatever the tool returned.
QStringList downloadedFiles(const QString& folder, const QString& result);

} // namespace wavelorn
