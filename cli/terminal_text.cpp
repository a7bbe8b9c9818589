// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_text.h"

namespace wavelorn::cli {

namespace {

// An inclusive range of code points, first to last.
struct CodeRange {
    char32_t first;
    char32_t last;
};

// The characters terminals draw two columns wide: Hangul, the CJK blocks, full-width forms and the
// emoji blocks.
constexpr CodeRange kWide[] = {
    {0x1100, 0x115f},   {0x2329, 0x232a},   {0x2e80, 0x303e}, {0x3041, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xac00, 0xd7a3}, {0xf900, 0xfaff},   {0xfe10, 0xfe19},
    {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6}, {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff},
    {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

// Combining marks and format characters take no column, a character in one of the wide ranges
// takes two, and any other takes one; U+4E2D, for example, falls in 0x4e00–0x9fff and counts 2.
int columnsOf(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    for (const CodeRange& range : kWide)
        if (c >= range.first && c <= range.last)
            return 2;
    return 1;
}

// Calls `visit(codePoint, startIndex, endIndex)` for each character; a lone surrogate counts as one.
template <typename Visit> void forEachCharacter(const QString& text, Visit visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = text.at(i);
        // A valid surrogate pair is visited as one code point spanning two indices, so callers
        // never cut between its halves.
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            // A visit that returns false ends the walk at once.
            if (!visit(QChar::surrogateToUcs4(c, text.at(i + 1)), i, i + 2))
                return;
            i += 2;
        } else {
            if (!visit(static_cast<char32_t>(c.unicode()), i, i + 1))
                return;
            ++i;
        }
    }
}

} // namespace

QString terminalText(const QString& text, LineBreaks lineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The C0 controls, DEL and the C1 controls; left raw, an ESC in a title would move the
        // cursor.
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (!control || (lineBreaks == LineBreaks::Keep && (u == u'\n' || u == u'\t'))) {
            out += c;
            continue;
        }
        const int width = u < 0x80 ? 2 : 4;
        out += (u < 0x80 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
               QStringLiteral("%1").arg(static_cast<unsigned>(u), width, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

int terminalColumns(const QString& text)
{
    int columns = 0;
    forEachCharacter(text, [&columns](char32_t c, qsizetype, qsizetype) {
        columns += columnsOf(c);
        return true;
    });
    return columns;
}

QString cutToColumns(const QString& text, int columns)
{
    int used = 0;
    qsizetype end = 0;
    // The walk stops at the first character that would pass the limit, so a wide character at the
    // edge is dropped whole. For example, "ab中" cut to 3 columns: a=1, b=2, 中 makes 4, which is
    // over 3, so end stays 2 and the result is "ab".
    forEachCharacter(text, [&](char32_t c, qsizetype, qsizetype next) {
        used += columnsOf(c);
        if (used > columns)
            return false;
        end = next;
        return true;
    });
    return text.left(end);
}

} // namespace wavelorn::cli
