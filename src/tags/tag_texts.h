// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "support/result.h"

#include <optional>

namespace wavelorn {

// The six text tags exactly as the media item keeps them and the tag editor shows them: Year and
// Track are texts, as typed.
struct TagTexts {
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    QString Year;
    QString Track;

    // True when none of the six texts holds anything.
    bool textEmpty() const;

    bool operator==(const TagTexts&) const = default;
};

// The names by which a user or a script names the six tags, in lower case and in this order:
// title, artist, album, genre, year, track.
const QStringList& tagNames();

// The text of `tags` that `name` names (in any case), or null when the name is no tag.
QString* tagText(TagTexts& tags, const QString& name);

// Fails, in words beginning with the name, when `value` cannot be kept under the tag `name` (a name
// that is no tag, or a year or track that is no number a file can store). A year or track that
// cannot be stored would otherwise be left out of every file without a word.
Status checkTagValue(const QString& name, const QString& value);

// The number a year or track text stands for when written, or nothing when the text is left out.
std::optional<unsigned> tagNumber(const QString& text);

} // namespace wavelorn
