// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/download_tool.h"

#include "support/file_names.h"
#include "wavelorn/plugins/run_downloader.h"

#include <QDir>

#include <algorithm>
#include <dlfcn.h>

namespace wavelorn {

namespace {

// The 16-bit position fields cannot hold a window left of or above the screen's origin, nor one
// beyond 65535: such edges are passed as the nearest value they can hold.
uint16_t positionField(int value)
{
    // -20 becomes 0 and 70000 becomes 65535.
    return static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

} // namespace

QString downloaderFileName()
{
    return QStringLiteral("libdownloader.so");
}

QString downloaderFolder(const QString& executableDir)
{
    if (filenames::isFile(executableDir + QLatin1Char('/') + downloaderFileName()))
        return executableDir;
    // The relative plug-in path is a build-time macro. cleanPath removes the "." and ".." steps it
    // may hold.
    return QDir::cleanPath(executableDir + QLatin1Char('/') + QStringLiteral(WAVELORN_PLUGINS_FROM_BINDIR));
}

DownloaderLibrary::~DownloaderLibrary()
{
    // At the close nobody is left to tell that the system kept the library.
    (void)release();
}

DownloaderLibrary::LoadResult DownloaderLibrary::load(const QString& folder)
{
    // A second load returns at once, without touching the folder.
    if (m_handle)
        return LoadResult::Loaded;
    const QString beside = folder + QLatin1Char('/') + downloaderFileName();
    // An empty folder, or one without the file, falls back to the bare name, which dlopen looks up
    // in the system's library search path.
    const QString name = !folder.isEmpty() && filenames::isFile(beside) ? beside : downloaderFileName();
    // RTLD_NOW resolves every symbol here, so a library with unresolved dependencies fails to load
    // instead of failing mid-call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later.
    m_handle = dlopen(filenames::toBytes(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return LoadResult::Missing;
    m_entry = dlsym(m_handle, "RunDownloader");
    // Loaded all the same: it is released at the close like any loaded library.
    return m_entry ? LoadResult::Loaded : LoadResult::NoEntryPoint;
}

std::optional<QString> DownloaderLibrary::run(const DownloaderCall& call)
{
    // Without an entry point, because load failed, was not called or found no symbol, nothing is
    // run.
    if (!m_entry)
        return std::nullopt;
    const auto run = reinterpret_cast<RunDownloaderFn>(m_entry);
    const WebAddresses& a = call.addresses;
    // The arrays live until the call returns, so each constData pointer stays valid for the tool's
    // whole run. Their order is the order of the tool's text parameters.
    const QByteArray texts[] = {
        QByteArrayLiteral("Wavelorn"),
        QByteArrayLiteral("3.6"),
        QByteArrayLiteral("Orvanta"),
        a.HomePageAddress.toUtf8(),
        a.SupportPageAddress.toUtf8(),
        a.SupportAddress.toUtf8(),
        a.GuideAddress.toUtf8(),
        (a.HomePageAddress + QLatin1Char('/')).toUtf8(),
        a.ShopPageAddress.toUtf8(),
        QByteArray(),
        call.skinFolderName.toUtf8(),
        QByteArrayLiteral("logo.bmp"),
        filenames::toBytes(call.downloadFolder),
    };
    // Position, language, paste flag and the spare flag are passed by address. The tool may write
    // to them, but the values written back are not read here.
    uint16_t left = positionField(call.windowLeft);
    uint16_t top = positionField(call.windowTop);
    // The language index is clamped to a byte: -1 becomes 0 and 300 becomes 255.
    uint8_t language = static_cast<uint8_t>(std::clamp(call.languageIndex, 0, 255));
    bool paste = call.pasteClipboardLinks;
    bool reserved = false;
    const char* result = nullptr;
    const bool ok =
        run(texts[0].constData(), texts[1].constData(), texts[2].constData(), texts[3].constData(),
            texts[4].constData(), texts[5].constData(), texts[6].constData(), texts[7].constData(),
            texts[8].constData(), texts[9].constData(), texts[10].constData(), texts[11].constData(),
            texts[12].constData(), false, false, &left, &top, &language, &paste, &reserved, &result);
    // A false return drops any result text. True with a null result gives an empty string, which
    // downloadResultNames turns into no names.
    if (!ok)
        return std::nullopt;
    return result ? QString::fromUtf8(result) : QString();
}

Status DownloaderLibrary::release()
{
    // Releasing a library that is not loaded succeeds.
    if (!m_handle)
        return {};
    const bool ok = dlclose(m_handle) == 0;
    // Both pointers are cleared even when dlclose fails, so the handle is never closed twice and
    // load can try again.
    m_handle = nullptr;
    m_entry = nullptr;
    if (!ok) {
        const char* text = dlerror();
        return Failure{text ? QString::fromLocal8Bit(text) : QString()};
    }
    return {};
}

QStringList downloadResultNames(const QString& result)
{
    // "a.mp3|b.mp3|tail" splits into three parts; dropping the last leaves a.mp3 and b.mp3.
    // "a||b|" gives a and b, since the empty piece is removed.
    QStringList names = result.split(QLatin1Char('|'));
    names.removeLast(); // what follows the last "|", or the whole text when there is none
    names.removeAll(QString());
    return names;
}

QStringList downloadedFiles(const QString& folder, const QString& result)
{
    QStringList files;
    for (const QString& name : downloadResultNames(result)) {
        // Only the exact names "." and "..", and any name with a slash, are rejected. A name such
        // as "..x" stays, inside the folder.
        if (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
            continue;
        files.append(folder + QLatin1Char('/') + name);
    }
    return files;
}

} // namespace wavelorn
