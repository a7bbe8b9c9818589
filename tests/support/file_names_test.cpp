// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/file_names.h"

#include "common/media_fixtures.h"
#include "common/qt_printers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace wavelorn;
namespace fs = std::filesystem;

namespace {

// Printable form of a byte string for failure messages.
std::string hex(std::string_view bytes)
{
    // Writes each byte as \xNN; the cast to unsigned char keeps bytes of 0x80 and above from
    // printing as negative values, and a buffer of 5 holds four characters plus the terminator.
    std::string out;
    for (const char c : bytes) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out;
}

// True when any code unit lies in U+DC80 to U+DCFF; every case that is not valid UTF-8 below must
// produce at least one such unit.
bool hasEscapedByte(const QString& name)
{
    for (const QChar c : name)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            return true;
    return false;
}

// Collects the raw native bytes of each entry name, so a test can see exactly what landed on disk;
// the order is whatever the directory iterator yields.
std::vector<std::string> entriesOf(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().native());
    return names;
}

} // namespace

// Each case must survive two round trips: from bytes to text and back, and from text to path and
// back. Valid UTF-8 must also decode exactly as Qt decodes it, and any other input must carry an
// escaped unit that the display form turns into U+FFFD.
TEST(FileNames, EveryByteStringComesBackExactly)
{
    // Letters after a "\x" escape are split into their own literal, or they would join the escape.
    const struct {
        const char* what;
        std::string bytes;
        bool text; // valid UTF-8: decodes as Qt decodes it
    } cases[] = {
        {"ascii", "plain name.wav", true},
        {"two-byte letters", "caf\xc3\xa9.wav", true},
        {"three-byte letters", "\xe6\x9d\xb1\xe4\xba\xac.mp3", true},
        {"four-byte letter", "\xf0\x9f\x98\x80.ogg", true},
        {"largest code point", "\xf4\x8f\xbf\xbf", true},
        {"byte-order mark inside", "a\xef\xbb\xbf", true},
        {"latin-1 name", "caf\xe9.wav", false},
        {"lone high byte", "\xff", false},
        {"lone continuation", std::string("\x80") + "abc", false},
        {"truncated two-byte", "a\xc3", false},
        {"truncated three-byte", std::string("\xe2\x82") + "a", false},
        {"truncated four-byte at the end", "\xf0\x9f\x98", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three-byte", "\xe0\x80\xaf", false},
        {"overlong four-byte", "\xf0\x80\x80\xaf", false},
        {"high surrogate in UTF-8", "\xed\xa0\x80", false},
        {"low surrogate in UTF-8", "\xed\xbf\xbf", false},
        {"surrogate pair in UTF-8", "\xed\xa0\xbd\xed\xb8\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"five-byte form", "\xf8\x88\x80\x80\x80", false},
        {"valid then invalid", "\xf0\x9f\x98\x80\xe9\xc3\xa9", false},
        {"escape-range code point written as UTF-8", "\xed\xb3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = filenames::fromBytes(c.bytes);
        EXPECT_EQ(filenames::toStd(name), c.bytes) << hex(c.bytes);
        EXPECT_EQ(filenames::fromPath(filenames::toPath(name)), name);
        if (c.text) {
            EXPECT_EQ(name, QString::fromUtf8(c.bytes.data(), static_cast<qsizetype>(c.bytes.size())));
        } else {
            EXPECT_TRUE(hasEscapedByte(name));
            EXPECT_TRUE(filenames::forDisplay(name).contains(QChar(0xFFFD)));
        }
    }
    // A leading U+FEFF belongs to the name; it is no byte-order mark to drop.
    EXPECT_EQ(filenames::fromBytes(std::string("\xef\xbb\xbf") + "a"),
              QString(QChar(0xFEFF)) + QLatin1Char('a'));
    EXPECT_EQ(filenames::toStd(filenames::fromBytes("\xef\xbb\xbf")), "\xef\xbb\xbf");
    // Each single byte from 0x80 to 0xFF, run on its own, also comes back unchanged.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string bytes(1, static_cast<char>(byte));
        EXPECT_EQ(filenames::toStd(filenames::fromBytes(bytes)), bytes) << byte;
    }
}

// 65,536 two-byte strings, then 20,000 strings of 1 to 9 bytes; the fixed seed 8 makes any failing
// string repeat on every run.
TEST(FileNames, AllShortAndRandomByteStringsComeBack)
{
    // Every two-byte string, then random strings weighted towards the bytes that start and
    // continue sequences, where a decoder goes wrong.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            // ASSERT stops at the first failure, so one broken decoder rule cannot flood the
            // output with thousands of messages.
            ASSERT_EQ(filenames::toStd(filenames::fromBytes(bytes)), bytes) << hex(bytes);
        }
    std::mt19937 random(8);
    const std::string alphabet = "a/.\x80\x8f\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff";
    std::uniform_int_distribution<int> any(0, 255), pick(0, static_cast<int>(alphabet.size()) - 1),
        length(1, 9);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes += round % 2 ? alphabet[static_cast<size_t>(pick(random))] : static_cast<char>(any(random));
        ASSERT_EQ(filenames::toStd(filenames::fromBytes(bytes)), bytes) << hex(bytes);
    }
}

// Each part is escaped on its own, byte by byte, so joining the texts must give exactly the joined
// bytes.
TEST(FileNames, JoinedNamesKeepEveryPartsBytes)
{
    // Output names are built by joining a folder, a title and an extension as texts.
    const QString joined = filenames::fromBytes("/tmp/dir\xff") + QLatin1Char('/') +
                           filenames::fromBytes("caf\xe9") + QStringLiteral(".flac");
    EXPECT_EQ(filenames::toStd(joined), "/tmp/dir\xff/caf\xe9.flac");
}

TEST(FileNames, ShownWithoutRawBytes)
{
    // forDisplay puts U+FFFD in place of each escaped byte, while escaped writes it as \xNN; text
    // that is already valid passes through both unchanged.
    const QString name = filenames::fromBytes("caf\xe9 \xc3\xa9\xff.wav");
    EXPECT_EQ(filenames::forDisplay(name), QString::fromUtf8("caf\xef\xbf\xbd \xc3\xa9\xef\xbf\xbd.wav"));
    EXPECT_EQ(filenames::escaped(name), QString::fromUtf8("caf\\xe9 \xc3\xa9\\xff.wav"));
    const QString text = QString::fromUtf8("T\xc3\xadtulo \xf0\x9f\x98\x80");
    EXPECT_EQ(filenames::forDisplay(text), text);
    EXPECT_EQ(filenames::escaped(text), text);
    // A lone surrogate that stands for no byte is never written out as one.
    const QString odd = QString(QChar(0xD800)) + QLatin1Char('a');
    EXPECT_EQ(filenames::toStd(odd), "\xef\xbf\xbd"
                                     "a");
    EXPECT_EQ(filenames::escaped(odd), QString(QChar(0xFFFD)) + QLatin1Char('a'));
}

// Each helper must touch the file whose name has exactly these bytes, not a re-encoded spelling of
// it.
TEST(FileNames, DiskOperationsUseTheExactBytes)
{
    testmedia::TempDir dir;
    const std::string root = dir.path().native();
    auto name = [&root](const std::string& rest) { return filenames::fromBytes(root + "/" + rest); };

    ASSERT_TRUE(filenames::makeFolders(name("out\xff/sub\xe9")));
    EXPECT_TRUE(fs::is_directory(root + "/out\xff/sub\xe9"));
    // Only one top-level entry exists, with the raw byte name, so the nested folder was made
    // inside it and not under another spelling.
    EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"out\xff"});
    EXPECT_TRUE(filenames::makeFolders(name("out\xff"))) << "an existing folder is fine";
    EXPECT_TRUE(filenames::isFolder(name("out\xff")));
    EXPECT_FALSE(filenames::isFile(name("out\xff")));

    std::ofstream(root + "/caf\xe9.wav") << "data";
    EXPECT_TRUE(filenames::exists(name("caf\xe9.wav")));
    EXPECT_TRUE(filenames::isFile(name("caf\xe9.wav")));
    EXPECT_FALSE(filenames::isFolder(name("caf\xe9.wav")));
    EXPECT_FALSE(filenames::exists(name("caf\xc3\xa9.wav"))) << "another spelling is another file";

    ASSERT_TRUE(filenames::copyFile(name("caf\xe9.wav"), name("out\xff/copy\xfe.wav")));
    EXPECT_TRUE(fs::is_regular_file(root + "/out\xff/copy\xfe.wav"));
    EXPECT_FALSE(filenames::copyFile(name("caf\xe9.wav"), name("out\xff/copy\xfe.wav")))
        << "an existing target is never replaced";

    // absolute drops ".", resolves "..", and removes the trailing slash from the text alone, even
    // though the last part is a file.
    EXPECT_EQ(filenames::toStd(filenames::absolute(name("out\xff/./sub\xe9/../../caf\xe9.wav/"))),
              root + "/caf\xe9.wav");
    fs::create_symlink(root + "/caf\xe9.wav", root + "/link\xfa");
    // canonical follows the link to its target; a name that does not exist gives an empty result.
    EXPECT_EQ(filenames::toStd(filenames::canonical(name("link\xfa"))),
              fs::canonical(root + "/caf\xe9.wav").native());
    EXPECT_TRUE(filenames::canonical(name("missing\xe9")).isEmpty());

    EXPECT_TRUE(filenames::removeFile(name("link\xfa")));
    EXPECT_TRUE(fs::exists(root + "/caf\xe9.wav")) << "removing a link leaves its target";
    // The link is already gone, so removing it a second time fails.
    EXPECT_FALSE(filenames::removeFile(name("link\xfa")));
}
