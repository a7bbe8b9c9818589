// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Readers and writers of the catalogue's files: the profiles file, the scrambled formats file,
// format rows and the user's custom profiles file. Plain functions over text and bytes; the
// Catalogue class strings them together and keeps the state.

#include "profiles/format.h"
#include "support/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace wavelorn {

// Splits text into lines at CR LF, CR or LF. A break at the very end starts no further (empty)
// line, so "a\nb\n" gives two lines and "" gives none.
QStringList splitLines(QStringView text);

// UTF-8 bytes as text, a leading byte-order mark dropped.
QString decodeUtf8(const QByteArray& bytes);

// The value of the attribute written name="value", found by searching `line` from `from` for the
// first `name="`; the value runs to the next double quote. A missing attribute, or a value with no
// closing quote, gives an empty text. `end` (if given) receives the position of the closing quote,
// or `from` when nothing was found, so that later searches can start there.
QString attributeValue(QStringView line, QStringView name, qsizetype from = 0, qsizetype* end = nullptr);

// Fills the text fields of `target` from one row line. Each attribute is searched from the start
// of the line; frame_rate is searched with a blank before its name so that keep_ori_frame_rate does
// not match it. Attributes not in the row give empty fields; unknown attributes are ignored.
void parseFormatRow(QStringView line, Format& target);
Format parseFormatRow(QStringView line);

// Every byte replaced by its bitwise complement; applying it twice gives the bytes back.
QByteArray scrambleBytes(QByteArray bytes);

// The formats file's lines: the whole file complemented byte by byte, read as UTF-8 and split into
// lines. Fails with the cause when the file cannot be read.
Result<QStringList> readScrambledList(const QString& path);

// The format rows of a formats file's lines: line 4 to the third-last (the first three and last
// two lines are framing). Five lines or fewer hold no rows.
QList<Format> formatsFromLines(const QStringList& lines);

// What a profiles file gave, kept even when reading stopped at a fault.
struct ProfilesFileContent {
    int height = 0;
    int itemHeight = 0;
    QList<Profile> profiles;
};

// Reads the text of a profiles file into `out`. Fails with the cause when line 2's height (or a
// non-empty itemheight) is no number or the text ends before its "</profile>" line; whatever was
// read before the fault stays in `out`.
Status parseProfilesText(QStringView text, ProfilesFileContent& out);

// The custom profiles file's row for one format, exactly as the file stores it (no line end).
QString customProfileRow(const Format& format);

// The whole custom profiles file for the given formats: six parts, lines ended by CR LF, UTF-8.
QByteArray customProfilesFileBytes(const QList<Format>& formats);

// The rows of a custom profiles file's text: after three skipped lines, every trimmed line up to
// (not including) the first one that holds "</ROWDATA>", or to the end. Blank lines give empty
// formats, as they always have.
QList<Format> parseCustomProfilesText(QStringView text);

// Writes the file beside itself under a temporary name and renames it over the old one, so a
// crash or a full disk never leaves a half-written file.
Status writeCustomProfilesFile(const QString& path, const QList<Format>& formats);

} // namespace wavelorn
