// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Output names made from an item's tags: a pattern such as "{artist}/{album}/{track:02} - {title}"
// becomes a path below the output folder. Every name this makes stays inside that folder and is one
// that common file systems (a phone's card included) accept. Plain functions, any thread.

#include "media/media_item.h"
#include "support/result.h"

#include <QString>
#include <QStringList>

namespace wavelorn {

// The longest file or folder name, in bytes, that Linux file systems take.
inline constexpr int kMaxNameBytes = 255;

// The fields a pattern may hold, as written between braces. {track} and {disc} also take a width,
// "{track:02}", padded with zeros.
const QStringList& namePatternFields();

// Fails, in words naming the fault, when `pattern` cannot name outputs (a field it does not know, a
// brace left open). An empty pattern is fine: names then come from the titles.
Status checkNamePattern(const QString& pattern);

// The folders and the file name (without extension, last) that `pattern` gives `item`. An empty tag
// gives a word ("Unknown Artist", translated); an empty title gives the source's own file name.
// Each name is cleaned by cleanNameComponent; empty folder names are left out. Folder names are cut
// to kMaxNameBytes here; the file name is not, as its extension counts too (see fitNameComponent).
QStringList namePatternPath(const QString& pattern, const MediaFile& item);

// One file or folder name from free text: "/" and "\" become "-", the characters file systems refuse
// and control characters become "_", leading dots and blanks and trailing dots and blanks go (so no
// name can climb out or hide). May return an empty text.
QString cleanNameComponent(const QString& text);

// `base` + `ext`, `base` cut so that the whole takes at most `maxBytes` bytes as the system writes it,
// never inside a character; the extension is always kept whole.
QString fitNameComponent(const QString& base, const QString& ext = {}, int maxBytes = kMaxNameBytes);

} // namespace wavelorn
