// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/translation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

#include <random>

using namespace wavelorn;

TEST(Translation, ThreeLanguageTable)
{
    Translation t;
    // The first line gives the number of languages. The text after it is split into groups of that
    // many lines: the first group names the languages, and each later group holds an English text
    // followed by its translations.
    t.loadTable("3\nConvert\nConvertir\nConvertir\nStop\nDetener\nArreter\n");
    t.setLanguage(1);
    EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Detener"));
    // Lookup is exact and case-sensitive, and text that is not found comes back unchanged.
    EXPECT_EQ(t.translate(QStringLiteral("stop")), QStringLiteral("stop"));
    EXPECT_EQ(t.translate(QStringLiteral("Unknown")), QStringLiteral("Unknown"));
    t.setLanguage(0);
    EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Stop"));
    t.setLanguage(2);
    EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Arreter"));
    // An index equal to the language count falls back to the English text.
    t.setLanguage(3); // not below the language count
    EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Stop"));
    EXPECT_EQ(t.languageNames(), (QStringList{QStringLiteral("Convert"), QStringLiteral("Convertir"),
                                              QStringLiteral("Convertir")}));
}

TEST(Translation, FirstOccurrenceAndExactBlanksWin)
{
    Translation t;
    // A UTF-8 BOM and CRLF line ends are accepted. The second "Add" group is ignored because the
    // first occurrence wins. The blanks around " Trim " belong to the key. The lone "leftover" is
    // not a whole group.
    t.loadTable(
        "\xEF\xBB\xBF"
        "2\r\nEnglish\r\nEspanol\r\nAdd\r\nAnadir\r\nAdd\r\nOtro\r\n Trim \r\n Recortar \r\nleftover");
    t.setLanguage(1);
    EXPECT_EQ(t.translate(QStringLiteral("Add")), QStringLiteral("Anadir"));
    EXPECT_EQ(t.translate(QStringLiteral(" Trim ")), QStringLiteral(" Recortar "));
    EXPECT_EQ(t.translate(QStringLiteral("Trim")), QStringLiteral("Trim"));
    EXPECT_EQ(t.translate(QStringLiteral("leftover")), QStringLiteral("leftover"));
}

TEST(Translation, BrokenTablesLeaveEnglish)
{
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 rng(7);
    QByteArray random(64 * 1024, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    // Each table must leave translate returning its input: empty, a count of zero, a negative
    // count, a non-numeric count, a count far larger than the lines, a truncated group, and 64 KiB
    // of random bytes.
    const QByteArray cases[] = {
        "",
        "0\nStop\nStop",
        "-3\nStop\nDetener\nArreter",
        "abc\nStop\nDetener",
        "2000000000\nStop\nDetener", // a count far beyond the lines must not allocate columns
        "3\nStop\nDet",              // truncated: no whole group
        random,
    };
    for (const QByteArray& data : cases) {
        Translation t;
        t.loadTable(data);
        t.setLanguage(1);
        EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Stop"));
    }
}

TEST(Translation, HugeFileIsIgnored)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/wavelorn-transl-huge");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/transl.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2\nStop\nDetener\n");
    // resize pads the file with zero bytes to one past the limit, so even the valid table at its
    // start must not be loaded.
    f.resize(Translation::MaxFileSize + 1);
    f.close();
    Translation t;
    t.load(dir, 1);
    EXPECT_EQ(t.translate(QStringLiteral("Stop")), QStringLiteral("Stop"));
    QDir(dir).removeRecursively();
}

TEST(Translation, BrokenResourceFilesLeaveTheBuiltInTexts)
{
    QTemporaryDir dir;
    std::mt19937 rng(3);
    QByteArray random(32 * 1024, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    QFile binary(dir.filePath(QStringLiteral("resource1.dat")));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly));
    binary.write(random);
    binary.close();
    QFile huge(dir.filePath(QStringLiteral("resource2.dat")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Resource files hold one NAME=text pair per line.
    huge.write("MSG_BTN_YES=&Oui\n");
    huge.resize(Translation::MaxFileSize + 1);
    huge.close();
    // For both languages, the random file and the oversized file in the folder must leave the
    // built-in text in place.
    for (int language : {1, 2}) {
        Translation t;
        t.load(dir.path(), language);
        EXPECT_EQ(t.resourceString(QStringLiteral("MSG_BTN_YES"), QStringLiteral("&Yes")),
                  QStringLiteral("&Yes"));
    }
}

TEST(Translation, ResourceStringsReplaceDialogTexts)
{
    Translation t;
    // Lines without '=' and lines with an empty name are skipped. The value is read as UTF-8, so
    // the two bytes give "Sí".
    t.loadResourceStrings("MSG_BTN_YES=&S\xC3\xAD\nMSG_BTN_CANCEL=Cancelar\nbroken line\n=no name\n");
    EXPECT_EQ(t.resourceString(QStringLiteral("MSG_BTN_YES"), QStringLiteral("&Yes")), QStringLiteral("&Sí"));
    EXPECT_EQ(t.resourceString(QStringLiteral("MSG_BTN_NO"), QStringLiteral("&No")), QStringLiteral("&No"));
}

TEST(Translation, ShippedTableIsConsistent)
{
    Translation t;
    // Reads the installed language folder. Index 2 is the third column, whose name is "Français".
    t.load(QStringLiteral(WAVELORN_DATA_DIR "/languages"), 2);
    ASSERT_EQ(t.languageCount(), 3);
    EXPECT_EQ(t.languageNames(), (QStringList{QStringLiteral("English"), QStringLiteral("Español"),
                                              QStringLiteral("Français")}));
    EXPECT_EQ(t.translate(QStringLiteral("Ready")), QStringLiteral("Prêt"));
    EXPECT_FALSE(t.resourceString(QStringLiteral("MSG_BTN_YES"), QString()).isEmpty());
}
