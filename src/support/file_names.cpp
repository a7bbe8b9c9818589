// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/file_names.h"

#include <system_error>

namespace wavelorn::filenames {

namespace {

namespace fs = std::filesystem;

// Each escape is this base plus the byte, so 0xE9 becomes U+DCE9; only U+DC80..U+DCFF ever appear
// because bytes below 0x80 are always taken as they are.
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

bool isEscapedByte(char16_t u)
{
    return u >= 0xDC80 && u <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at the start of `bytes` and its code point, or 0 when
// none starts there. Overlong forms, surrogates and code points past U+10FFFF are not valid.
size_t validSequence(std::string_view bytes, char32_t& codePoint)
{
    // Callers pass a non-empty view whose first byte is 0x80 or more. The lead's high bits give
    // the length and its low bits the first payload bits; a continuation byte or 0xF8 and above
    // starts nothing.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Example: C3 A9 starts with 0x03, then (0x03 << 6) | 0x29 = 0xE9, a valid two-byte
        // sequence.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The smallest value per length rejects overlong forms: C0 80 decodes to 0, below 0x80, so
    // both bytes are escaped one by one.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends one code point. QString::fromUcs4 would drop U+FEFF as a byte-order mark, and a name may
// hold that character.
void appendCodePoint(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(static_cast<char16_t>(c));
    }
}

// Walks the name by code point; a lone surrogate is handed over on its own with `lone` set.
template <typename Visit> void forEachCodePoint(const QString& name, Visit visit)
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = name.at(i).unicode();
        // A high surrogate followed by a low one is one supplementary code point; a high surrogate
        // at the end or before anything else takes the lone branch.
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(name.at(i + 1).unicode())) {
            const char16_t low = name.at(++i).unicode();
            visit(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00), false);
        } else {
            visit(char32_t(u), isHighSurrogate(u) || isLowSurrogate(u));
        }
    }
}

} // namespace

QString fromBytes(std::string_view bytes)
{
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            name += QChar(byte);
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        // A truncated, malformed or overlong sequence escapes only its first byte; decoding
        // resumes at the next byte, which may start a valid sequence of its own.
        const size_t length = validSequence(bytes.substr(i), codePoint);
        if (length == 0) {
            // Example: a Latin-1 name ending in byte E9 is too short for the three bytes E9
            // announces, so E9 becomes U+DCE9, and toBytes writes E9 back.
            name += QChar(static_cast<char16_t>(kEscapeBase + byte));
            ++i;
        } else {
            appendCodePoint(name, codePoint);
            i += length;
        }
    }
    return name;
}

QByteArray toBytes(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    // Escapes turn back into their single byte and everything else is re-encoded as UTF-8; since
    // fromBytes never yields any other lone surrogate, toBytes(fromBytes(b)) equals b.
    forEachCodePoint(name, [&bytes](char32_t c, bool lone) {
        if (lone && isEscapedByte(static_cast<char16_t>(c)))
            bytes += static_cast<char>(c - kEscapeBase);
        else
            appendUtf8(bytes, lone ? kReplacement : c);
    });
    return bytes;
}

std::string toStd(const QString& name)
{
    return toBytes(name).toStdString();
}

fs::path toPath(const QString& name)
{
    // The path is built from the raw bytes, so the filesystem sees the name exactly as the system
    // gave it, escapes included.
    return fs::path(toStd(name));
}

QString fromPath(const fs::path& path)
{
    return fromBytes(path.native());
}

QString forDisplay(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    forEachCodePoint(name,
                     [&shown](char32_t c, bool lone) { appendCodePoint(shown, lone ? kReplacement : c); });
    return shown;
}

QString escaped(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    forEachCodePoint(name, [&shown](char32_t c, bool lone) {
        if (lone && isEscapedByte(static_cast<char16_t>(c))) {
            shown +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned>(c - kEscapeBase), 2, 16, QLatin1Char('0'));
        } else {
            appendCodePoint(shown, lone ? kReplacement : c);
        }
    });
    return shown;
}

bool exists(const QString& name)
{
    std::error_code ec;
    // Errors land in ec and give false instead of throwing; an empty name is refused before it
    // reaches the filesystem.
    return !name.isEmpty() && fs::exists(toPath(name), ec);
}

bool isFile(const QString& name)
{
    std::error_code ec;
    return !name.isEmpty() && fs::is_regular_file(toPath(name), ec);
}

bool isFolder(const QString& name)
{
    std::error_code ec;
    return !name.isEmpty() && fs::is_directory(toPath(name), ec);
}

bool makeFolders(const QString& name)
{
    if (name.isEmpty())
        return false;
    std::error_code ec;
    // The result of create_directories is ignored because it is false for a folder that was
    // already there; the check that follows answers true in that case too.
    fs::create_directories(toPath(name), ec);
    return isFolder(name);
}

QString absolute(const QString& name)
{
    if (name.isEmpty())
        return {};
    std::error_code ec;
    const fs::path full = fs::absolute(toPath(name), ec);
    if (ec)
        return name;
    std::string text = full.lexically_normal().native();
    // lexically_normal keeps a trailing slash, as in /music/albums/; stripping stops at one
    // character so the root stays "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fromBytes(text);
}

QString canonical(const QString& name)
{
    if (name.isEmpty())
        return {};
    std::error_code ec;
    const fs::path resolved = fs::canonical(toPath(name), ec);
    // fs::canonical fails on a name that does not exist, which gives an empty text.
    return ec ? QString() : fromPath(resolved);
}

bool copyFile(const QString& from, const QString& to)
{
    std::error_code ec;
    // copy_file with default options reports an error when the target already exists, so an
    // existing file is never overwritten.
    return !from.isEmpty() && !to.isEmpty() && fs::copy_file(toPath(from), toPath(to), ec) && !ec;
}

bool removeFile(const QString& name)
{
    std::error_code ec;
    // fs::remove returns false when nothing was there, so removing an absent file also counts as
    // failure.
    return !name.isEmpty() && fs::remove(toPath(name), ec) && !ec;
}

} // namespace wavelorn::filenames
