// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Short names for the shipped formats that do not change with the interface language or an edited
// title, as a command line, a completion or a search field takes them: the file type ("flac",
// "mp3"), a quality where the catalogue holds one type in several ("mp3:320", "mp3:v0", "wav:24",
// "webm:vp9"), and a few other words for the same type ("aac" for "m4a", "vorbis" for "ogg"). A type
// named alone is the first of its formats in the catalogue's order. They are read from what each
// format writes (file type, codecs, bit rate), so a format added to the catalogue files is named
// without a list to keep up; the formats of the custom profiles group have none.

#include "profiles/format.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace wavelorn {

// One name and the format it picks: its profile's index and its own.
struct FormatName {
    QString name;
    int profileIndex = 0;
    int formatIndex = 0;
    bool otherWord = false; // "aac:256" and "aac" for "m4a:256": accepted, never shown
};

// The file type and quality of one format as a name ("mp3:320", "flac"), in lower case; the quality
// is left out where the format has none to tell it apart by. Empty for a format with no file type.
QString fullFormatName(const Format& format);

// Every name the shipped formats answer to, each once, in the catalogue's order: the full names,
// each type alone, and the other words for the types. Formats in `customProfilesIndex` get none.
QList<FormatName> formatNames(const QList<Profile>& profiles, int customProfilesIndex);

// The shortest name that picks the format at the pair of indices: the type alone for the first of its
// type, else the full name; empty when no name picks it.
QString shortFormatName(const QList<FormatName>& names, int profileIndex, int formatIndex);

// The format that `text` names, ignoring case: a short name, else a format's title (custom ones
// too), the first in the catalogue's order. A quality may be written with "k" ("mp3:320k").
std::optional<std::pair<int, int>> findFormatByName(const QList<Profile>& profiles, int customProfilesIndex,
                                                    const QString& text);

// The names closest to a `text` that named no format, best first, at most `count`: the qualities of
// the type when the type was right, else the names a few typing slips away or starting with it.
QStringList similarFormatNames(const QList<Profile>& profiles, int customProfilesIndex, const QString& text,
                               int count = 4);

} // namespace wavelorn
