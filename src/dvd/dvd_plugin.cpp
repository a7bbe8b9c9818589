// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_plugin.h"

#include "support/file_names.h"

#include <QDir>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

namespace wavelorn {

namespace {

using InitializeFn = int32_t (*)();
using EnumTitleFn = int32_t (*)(const char*);
using GetTitleFn = int32_t (*)(int32_t, void*);
using GetLibVersionFn = uint32_t (*)();

// The four entry points are kept and cleared together.
struct EntryPoints {
    // Each pointer stays null until resolve() finds its symbol, and release() sets all four back
    // to null in one assignment.
    InitializeFn initialize = nullptr;
    EnumTitleFn enumTitle = nullptr;
    GetTitleFn getTitle = nullptr;
    GetLibVersionFn getLibVersion = nullptr;
};

// `handle` is the dlopen handle this state owns. `loaded` is set only after initialisation
// succeeded and all four functions resolved. `lastError` is left alone by release(), so the reason
// for a failed load outlives the unload.
struct PlugInState {
    void* handle = nullptr;
    EntryPoints entry;
    bool loaded = false;
    QString lastError;
};

PlugInState& state()
{
    // A function-local static gives the program one plug-in state, made on first use.
    static PlugInState s;
    return s;
}

QString systemError()
{
    // dlerror() returns the dynamic linker's last message and clears it; it is null when nothing
    // failed since the last call.
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

void release(PlugInState& s)
{
    if (s.handle)
        dlclose(s.handle);
    s.handle = nullptr;
    s.entry = {};
    s.loaded = false;
}

// Every call into the plug-in goes through here, so an unloaded plug-in throws DvdPlugInNotLoaded
// instead of calling through a null pointer.
const PlugInState& loadedState()
{
    const PlugInState& s = state();
    if (!s.handle || !s.loaded)
        throw DvdPlugInNotLoaded();
    return s;
}

} // namespace

DvdPlugInNotLoaded::DvdPlugInNotLoaded() : std::logic_error("DVD plug-in library is not loaded.") {}

QString dvdPlugInFileName()
{
    return QStringLiteral("libdvddec.so");
}

QString dvdPlugInFolder(const QString& executableDir)
{
    if (filenames::isFile(executableDir + QLatin1Char('/') + dvdPlugInFileName()))
        return executableDir;
    // The fallback is the executable folder joined with the build's relative plug-in path and
    // normalised by cleanPath, which folds "a/b/../c" into "a/c".
    return QDir::cleanPath(executableDir + QLatin1Char('/') + QStringLiteral(WAVELORN_PLUGINS_FROM_BINDIR));
}

bool LoadDVDPlugIn(const QString& folder)
{
    PlugInState& s = state();
    // A load that is already complete returns at once. A handle without `loaded` is a half state,
    // and it is released so the new attempt starts empty.
    if (s.handle && s.loaded)
        return true;
    release(s);

    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString besideFile = dir + dvdPlugInFileName();
    // An empty folder, or no file beside it, leaves the bare file name, so dlopen searches the
    // system's library paths.
    const bool beside = !folder.isEmpty() && filenames::isFile(besideFile);
    const QString loadedName = beside ? besideFile : dvdPlugInFileName();
    // Clearing any stale message makes systemError() report this dlopen's failure.
    dlerror();
    // RTLD_LOCAL keeps the plug-in's symbols out of the program's namespace.
    s.handle = dlopen(filenames::toBytes(loadedName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!s.handle) {
        s.lastError =
            QStringLiteral("Load library %1 error: %2").arg(filenames::forDisplay(besideFile), systemError());
        return false;
    }

    // resolve() clears dlerror before dlsym and treats a null address as failure. The target's own
    // function-pointer type is taken from the reference, so one lambda fills all four fields.
    const auto resolve = [&s](const char* function, auto& target) {
        dlerror();
        void* address = dlsym(s.handle, function);
        if (!address) {
            s.lastError = QStringLiteral("Load function %1@%2 error: %3")
                              .arg(QLatin1String(function), dvdPlugInFileName(), systemError());
            return false;
        }
        target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(address);
        return true;
    };

    // DVDInitialize is resolved and called before the other three are looked up; a return of zero
    // counts as refusal, and the library is unloaded.
    if (!resolve("DVDInitialize", s.entry.initialize)) {
        release(s);
        return false;
    }
    if (s.entry.initialize() == 0) {
        s.lastError = QStringLiteral("The DVD plug-in library %1 refused to initialise.")
                          .arg(filenames::forDisplay(loadedName));
        release(s);
        return false;
    }
    // The `||` chain stops at the first missing symbol, whose message stays in lastError, and
    // release() unloads the library.
    if (!resolve("DVDEnumTitle", s.entry.enumTitle) || !resolve("DVDGetTitle", s.entry.getTitle) ||
        !resolve("DVDGetLibVersion", s.entry.getLibVersion)) {
        release(s);
        return false;
    }
    s.loaded = true;
    s.lastError.clear();
    return true;
}

bool DVDPlugInLoaded()
{
    const PlugInState& s = state();
    return s.handle && s.loaded;
}

QString DVDPlugInLastError()
{
    return state().lastError;
}

QString dvdVersionText(quint32 packed)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(packed >> 24)
        .arg((packed >> 16) & 0xff)
        .arg((packed >> 8) & 0xff)
        .arg(packed & 0xff);
}

QString DVDPlugInVersion()
{
    return dvdVersionText(loadedState().entry.getLibVersion());
}

int EnumDVDTitles(const QString& path)
{
    const PlugInState& s = loadedState();
    // The byte array from toBytes() is a temporary that lives until the end of the full
    // expression, so the pointer stays valid for the whole call.
    return s.entry.enumTitle(filenames::toBytes(path).constData());
}

bool GetDVDTitle(int index, DvdTitle& record)
{
    const PlugInState& s = loadedState();
    // The record is zeroed first, so any field the plug-in leaves alone reads as zero. A non-zero
    // return means the plug-in filled it.
    std::memset(&record, 0, sizeof record);
    return s.entry.getTitle(index, &record) != 0;
}

QString dvdNoTitlesMessage(int count)
{
    // -1 (DvdCannotOpen), and any negative value not known here, gets the general message.
    switch (count) {
    case DvdPathMissing:
        return QStringLiteral("No DVD title(s) found: there is no drive or folder of that name.");
    case DvdNoVideoTs:
        return QStringLiteral("No DVD title(s) found: the folder holds no VIDEO_TS.IFO, so it is no DVD.");
    case DvdNotRegularFile:
        return QStringLiteral("No DVD title(s) found: a file of the DVD is a pipe, socket or device, not a "
                              "regular file, so it is not read.");
    case DvdNoTitleTable:
        return QStringLiteral("No DVD title(s) found: its table of titles (VIDEO_TS.IFO and its backup) "
                              "cannot be read or is damaged.");
    case DvdDamagedTitleTable:
        return QStringLiteral("No DVD title(s) found: its table of titles (VIDEO_TS.IFO) is damaged.");
    default:
        return QStringLiteral("No DVD title(s) found. Common reason: invalid DVD.");
    }
}

QString DVDStreamTypeName(int code)
{
    static const char* const names[] = {"MPEG-1", "MPEG-2", "MPA", "AC3", "DTS", "LPCM", "SUB"};
    // Codes 1 to 7 index the table, so 4 gives "AC3"; 0, negative values and values above 7 give
    // "Unknown".
    return code >= 1 && code <= 7 ? QLatin1String(names[code - 1]) : QStringLiteral("Unknown");
}

QString DVDNormName(int code)
{
    return code == 0 ? QStringLiteral("PAL") : code == 1 ? QStringLiteral("NTSC") : QStringLiteral("Unknown");
}

QString DVDAspectName(int code)
{
    return code == 0   ? QStringLiteral("TV(4:3)")
           : code == 1 ? QStringLiteral("HDTV(16:9)")
                       : QStringLiteral("Unknown");
}

QString dvdFieldText(const char* field, int width)
{
    // memchr looks only within `width` bytes. A four-byte code "en" followed by two NULs gives
    // "en", and four bytes with no NUL are taken whole.
    const void* end = std::memchr(field, '\0', static_cast<size_t>(width));
    const int length = end ? static_cast<int>(static_cast<const char*>(end) - field) : width;
    return QString::fromUtf8(field, length);
}

} // namespace wavelorn
