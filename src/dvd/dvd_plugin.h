// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dvd/dvd_title.h"

#include <QString>

#include <stdexcept>

// The DVD plug-in library, libdvddec.so, loaded at run time on first use and kept for the rest of
// the run. It describes a DVD's titles; the engine reads the titles themselves. One instance for
// the program; user-interface thread only (the command line uses it from its one thread).

namespace wavelorn {

// What the calls below throw when the plug-in is not loaded: a fault of the caller, not of the DVD.
class DvdPlugInNotLoaded : public std::logic_error {
public:
    DvdPlugInNotLoaded();
};

// The plug-in's file name.
QString dvdPlugInFileName();

// Where the program keeps its plug-ins: beside the executable when the plug-in is there (the build
// tree, a copy unpacked in one folder), else the installed library folder.
QString dvdPlugInFolder(const QString& executableDir);

// Loads the plug-in from `folder` when the file is there, else by name through the system's search,
// initialises it and resolves its four functions. True at once when already loaded. False with
// DVDPlugInLastError() saying why; the next call tries again.
bool LoadDVDPlugIn(const QString& folder);
bool DVDPlugInLoaded();
QString DVDPlugInLastError();

// "major.minor.patch.build" from the plug-in's packed version. Throws DvdPlugInNotLoaded.
QString DVDPlugInVersion();
// The number of titles of the DVD at `path` (a device or a folder holding VIDEO_TS); zero or less
// means none. Throws DvdPlugInNotLoaded.
int EnumDVDTitles(const QString& path);
// Zeroes `record` and lets the plug-in fill it with the zero-based title of the DVD counted last.
// Throws DvdPlugInNotLoaded.
bool GetDVDTitle(int index, DvdTitle& record);

// Why EnumDVDTitles() found no title, as one English sentence that is also the key of its
// translation: what the plug-in said for the negative counts it knows, a general guess otherwise.
QString dvdNoTitlesMessage(int count);

QString DVDStreamTypeName(int code);
QString DVDNormName(int code);
QString DVDAspectName(int code);

// A character field of the record: the text up to the first NUL or the end of the field.
QString dvdFieldText(const char* field, int width);
template <int N> QString dvdFieldText(const char (&field)[N])
{
    return dvdFieldText(field, N);
}

// The packed version as text, most significant byte first.
QString dvdVersionText(quint32 packed);

} // namespace wavelorn
