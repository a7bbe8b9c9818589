// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/name_pattern.h"
#include "conversion/output_names.h"

#include "common/qt_printers.h"
#include "conversion_fixtures.h"
#include "support/file_names.h"

#include <gtest/gtest.h>

using namespace wavelorn;
using namespace convtest;

namespace {

struct Tags {
    const char* title = "";
    const char* artist = "";
    const char* album = "";
    const char* track = "";
    const char* albumArtist = "";
    const char* disc = "";
    const char* year = "";
};

MediaFile item(const Tags& t, const char* source = "/music/song.flac", const char* relative = "")
{
    MediaFile i;
    i.Source = QString::fromUtf8(source);
    i.SourceTitleExt = i.Source.section(QLatin1Char('/'), -1);
    i.DestinationTitle = titleFromFileName(i.SourceTitleExt);
    i.RelativePath = QString::fromUtf8(relative);
    i.Tags.Title = QString::fromUtf8(t.title);
    i.Tags.Artist = QString::fromUtf8(t.artist);
    i.Tags.Album = QString::fromUtf8(t.album);
    i.Tags.Track = QString::fromUtf8(t.track);
    i.Tags.Year = QString::fromUtf8(t.year);
    i.NameTags.AlbumArtist = QString::fromUtf8(t.albumArtist);
    i.NameTags.Disc = QString::fromUtf8(t.disc);
    return i;
}

Format mp3()
{
    return testCatalogue().Profiles[0].Formats[0];
}

TEST(NamePattern, TagsBecomeFoldersAndNamesThatStayInsideTheOutputFolder)
{
    const char* full = "{artist}/{album}/{track:02} - {title}";
    const struct {
        const char* pattern;
        bool keepTree;
        Tags tags;
        const char* relative;
        const char* expected;
    } cases[] = {
        {full, false, {"Title", "Artist", "Album", "3"}, "", "/o/Artist/Album/03 - Title.mp3"},
        // Empty tags: words for the folders, the file's own name for the title, no stray separator.
        {full, false, {}, "", "/o/Unknown Artist/Unknown Album/song.mp3"},
        {"{year} {genre} {filename}", false, {"T", "", "", "", "", "", "0"}, "", "/o/Unknown Genre song.mp3"},
        // {albumartist} stands for the album's artist, else the track's.
        {"{albumartist}/{title}", false, {"T", "Guest", "", "", "Band"}, "", "/o/Band/T.mp3"},
        {"{albumartist}/{title}", false, {"T", "Guest"}, "", "/o/Guest/T.mp3"},
        {"{disc}-{track:03} {title}", false, {"T", "", "", "7/12", "", "2/2"}, "", "/o/2-007 T.mp3"},
        // A "/" in a tag is part of the value; the characters cards and other systems refuse are replaced.
        {"{artist}/{title}",
         false,
         {"What? <Live>: \"1\"|*", "AC/DC\\x"},
         "",
         "/o/AC-DC-x/What_ _Live__ _1___.mp3"},
        {"{title}", false, {"tab\there\x01"}, "", "/o/tab_here_.mp3"},
        // Nothing climbs: "..", leading dots and names made only of dots.
        {"../{artist}/{album}/{title}",
         false,
         {".hidden", "..", "../../etc"},
         "",
         "/o/Unknown Artist/-..-etc/hidden.mp3"},
        {"{track} {title}", false, {"...", "", "", "4"}, "", "/o/4 song.mp3"},
        {"{title}/", false, {"T"}, "", "/o/T/song.mp3"},
        // The kept tree goes first; without a pattern the title names the file as before.
        {"{title}", true, {"T"}, "A/B/song.flac", "/o/A/B/T.mp3"},
        {"", true, {"T"}, "A/B/song.flac", "/o/A/B/song.mp3"},
        {"", false, {"T"}, "A/B/song.flac", "/o/song.mp3"},
        {"", true, {"T"}, "", "/o/song.mp3"},
    };
    for (const auto& c : cases) {
        const OutputNaming naming{c.keepTree, QString::fromUtf8(c.pattern)};
        EXPECT_EQ(
            itemOutputPath(QStringLiteral("/o"), item(c.tags, "/music/song.flac", c.relative), mp3(), naming),
            QString::fromUtf8(c.expected))
            << c.pattern;
    }
}

TEST(NamePattern, LongNamesAreCutAt255BytesBetweenCharactersAndKeepTheirExtension)
{
    // Two bytes per character, and one four-byte character where an odd cut would split it.
    const std::string title =
        std::string("x") + std::string(200, 'a') + "\xF0\x9F\x8E\xB5" + std::string(100, 'b');
    QString longAlbum;
    for (int i = 0; i < 300; ++i)
        longAlbum += QChar(0xE9);
    MediaFile song = item({title.c_str()});
    song.Tags.Album = longAlbum;
    const QString path =
        itemOutputPath(QStringLiteral("/o"), song, mp3(), {false, QStringLiteral("{album}/{title}")});
    const QStringList parts = path.split(QLatin1Char('/'));
    ASSERT_EQ(parts.size(), 4);
    for (const QString& part : parts.mid(2)) {
        const QByteArray bytes = filenames::toBytes(part);
        EXPECT_LE(bytes.size(), kMaxNameBytes) << part.toStdString();
        EXPECT_EQ(QString::fromUtf8(bytes), part) << "a character was split";
    }
    EXPECT_TRUE(parts[3].endsWith(QStringLiteral(".mp3")));
    EXPECT_EQ(filenames::toBytes(parts[3]).size(), 1 + 200 + 4 + 46 + 4);
    // The numbered form of a taken long name still fits.
    const QString second = numberedPath(path, 2);
    EXPECT_TRUE(second.endsWith(QStringLiteral(" (2).mp3")));
    EXPECT_LE(filenames::toBytes(second.section(QLatin1Char('/'), -1)).size(), kMaxNameBytes);
}

// Without a pattern the name is the item's title: a source whose name takes all 255 bytes still gets
// an output whose longer extension fits, cut between characters, bytes that are not UTF-8 included.
TEST(NamePattern, TitlesAsLongAsTheSystemAllowsAreCutForALongerExtension)
{
    Format webm = mp3();
    webm.FormatExt = QStringLiteral(".webm");
    struct Case {
        std::string source; // 255 bytes
        int kept;           // bytes of the title that stay
    };
    const std::string e = "\xC3\xA9"; // é
    const Case cases[] = {
        {std::string(251, 'a') + ".wav", 250},
        {std::string(249, 'a') + e + ".wav", 249}, // the "é" would be split at byte 250
        {std::string(250, 'a') + "\xE9.wav", 250}, // a Latin-1 byte is one byte
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.source.size(), 255u);
        MediaFile song = item({}, ("/music/" + c.source).c_str());
        song.Source = filenames::fromBytes("/music/" + c.source);
        song.SourceTitleExt = song.Source.section(QLatin1Char('/'), -1);
        song.DestinationTitle = titleFromFileName(song.SourceTitleExt);
        const QString path = itemOutputPath(QStringLiteral("/o"), song, webm);
        const QByteArray name = filenames::toBytes(path.section(QLatin1Char('/'), -1));
        EXPECT_EQ(name, QByteArray::fromStdString(c.source.substr(0, size_t(c.kept))) + ".webm") << c.source;
    }
}

TEST(NamePattern, SameTagsAreNumberedAndNoOutputLandsOnASource)
{
    Catalogue catalogue = testCatalogue();
    MediaListState list;
    for (const char* source : {"/in/a.flac", "/in/b.flac", "/o/Band/Song.mp3"}) {
        MediaFile& i = addItem(list, QString::fromUtf8(source), 0, 0);
        i.Tags.Artist = QStringLiteral("Band");
        i.Tags.Title = QStringLiteral("Song");
    }
    const OutputNames names = planOutputNames(list, catalogue, QStringLiteral("/o"), QString(),
                                              {false, QStringLiteral("{artist}/{title}")});
    EXPECT_EQ(names.itemOutputs.value(0), QStringLiteral("/o/Band/Song (2).mp3"));
    EXPECT_EQ(names.itemOutputs.value(1), QStringLiteral("/o/Band/Song (3).mp3"));
    EXPECT_EQ(names.itemOutputs.value(2), QStringLiteral("/o/Band/Song (4).mp3"));
}

TEST(NamePattern, BrokenPatternsAreNamed)
{
    const struct {
        const char* pattern;
        const char* mentions; // empty: the pattern is fine
    } cases[] = {
        {"", ""},
        {"{artist}/{album}/{track:02} - {title}", ""},
        {"{ALBUMARTIST} ({year}) {disc:02}", ""},
        {"{disc:2}", "{disc:2}"},
        {"{artist", "without its \"}\""},
        {"artist}", "without its \"{\""},
        {"{composer}", "{composer}"},
        {"{title:02}", "{title:02}"},
        {"{track:x}", "{track:x}"},
    };
    for (const auto& c : cases) {
        const QString problem = checkNamePattern(QString::fromUtf8(c.pattern)).error();
        if (*c.mentions == '\0')
            EXPECT_TRUE(problem.isEmpty()) << c.pattern << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromUtf8(c.mentions)))
                << c.pattern << ": " << problem.toStdString();
    }
}

} // namespace
