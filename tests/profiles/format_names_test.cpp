// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/format_names.h"

#include "profiles/catalogue.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// Loads one language of the shipped catalogue with default settings; the failures load reports are
// dropped, so a broken language shows up only as wrong or missing names in the tests.
Catalogue shipped(int language)
{
    // An empty scratch folder serves as the app-data path, so only the shipped folder feeds the
    // catalogue; QTemporaryDir deletes it when this function returns, after the load is done.
    QTemporaryDir appData;
    Catalogue c;
    CatalogueSettings s;
    s.language = language;
    c.load(QStringLiteral(WAVELORN_PROFILES_DIR), appData.path(), s, {});
    return c;
}

// What the format a name picks writes: its file type, audio codec, audio bit rate and height.
QString writes(const Catalogue& c, const std::optional<std::pair<int, int>>& at)
{
    // A name that picks no format maps to the word "nothing", so misses sit in the same table as
    // hits and fail with a readable message.
    if (!at)
        return QStringLiteral("nothing");
    // Relies on findFormatByName returning only places the catalogue holds, since the pointer is
    // used without a null check.
    const Format* f = c.format(at->first, at->second);
    // The height is added only when set, so an audio row reads like ".mp3 libmp3lame 320000" and a
    // video row gains a fourth word, as in ".mp4 aac 160000 720".
    return f->FormatExt + QLatin1Char(' ') + f->AudioCodecName + QLatin1Char(' ') + f->AudioBitRate +
           (f->Height.isEmpty() ? QString() : QLatin1Char(' ') + f->Height);
}

} // namespace

// The names stand for the same formats in every language, in any case, with or without "k".
TEST(FormatNames, ShortNamesPickTheSameFormatInEveryLanguage)
{
    // Each name with what its format should write: "FLAC" and "flac" agree, "Mp3:128" and
    // "mp3:128k" reach the same 128000 row, and "mp3:V0" names a quality rather than a rate;
    // "opus:128" asks for a quality the type lacks, and "mp3:" and "" name nothing.
    const struct {
        const char* name;
        const char* writes;
    } cases[] = {
        {"flac", ".flac flac 900000"},
        {"FLAC", ".flac flac 900000"},
        {"alac", ".m4a alac 900000"},
        {"wav", ".wav pcm_s16le 1411200"},
        {"wav:24", ".wav pcm_s24le 2304000"},
        {"aiff", ".aiff pcm_s16be 1411200"},
        {"mp3", ".mp3 libmp3lame 320000"},
        {"Mp3:128", ".mp3 libmp3lame 128000"},
        {"mp3:128k", ".mp3 libmp3lame 128000"},
        {"mp3:V0", ".mp3 libmp3lame 245000"},
        {"mp3:v2", ".mp3 libmp3lame 190000"},
        {"m4a", ".m4a aac 256000"},
        {"aac:128", ".m4a aac 128000"},
        {"ogg", ".ogg libvorbis 192000"},
        {"vorbis", ".ogg libvorbis 192000"},
        {"opus", ".opus libopus 160000"},
        {"wma", ".wma wmav2 128000"},
        {"mp4", ".mp4 aac 160000 720"},
        {"mkv", ".mkv aac 192000 720"},
        {"webm", ".webm libvorbis 160000 480"},
        {"webm:vp9", ".webm libopus 128000 720"},
        {"mpg:ntsc", ".mpg ac3 256000 480"},
        {"dvd", ".mpg ac3 256000 576"},
        {"opus:128", "nothing"},
        {"mp3:", "nothing"},
        {"", "nothing"},
    };
    // The same table must hold for languages 0 to 2, so no name may come from a translated title.
    for (int language = 0; language < 3; ++language) {
        const Catalogue c = shipped(language);
        // An empty catalogue would turn every row into "nothing", so the test stops here instead
        // of reporting each row.
        ASSERT_FALSE(c.Profiles.isEmpty());
        for (const auto& k : cases)
            EXPECT_EQ(
                writes(c, findFormatByName(c.Profiles, c.CustomProfilesIndex, QString::fromLatin1(k.name))),
                QString::fromLatin1(k.writes))
                << "language " << language << ": " << k.name;
    }
}

// Every format of every group gets a non-empty name from the list formatNames builds once, no name
// is shown twice, and looking a name up returns the exact (group, format) place it was shown for.
TEST(FormatNames, EveryShippedFormatHasANameOfItsOwn)
{
    const Catalogue c = shipped(0);
    const QList<FormatName> names = formatNames(c.Profiles, c.CustomProfilesIndex);
    QStringList shown;
    for (int p = 0; p < c.Profiles.size(); ++p)
        for (int f = 0; f < c.Profiles[p].Formats.size(); ++f) {
            const QString name = shortFormatName(names, p, f);
            ASSERT_FALSE(name.isEmpty()) << c.Profiles[p].Formats[f].Title.toStdString();
            EXPECT_FALSE(shown.contains(name)) << name.toStdString();
            shown << name;
            // The name shown picks the format it is shown for.
            EXPECT_EQ(findFormatByName(c.Profiles, c.CustomProfilesIndex, name), std::make_pair(p, f));
        }
    // The type is shown, never another word for it.
    EXPECT_TRUE(shown.contains(QStringLiteral("aiff")) && !shown.contains(QStringLiteral("aif")));
}

// Full titles match in any case, and a custom format is found by its title only, never by a short
// name, even when it is a copy of a shipped one.
TEST(FormatNames, TitlesInAnyCaseAndCustomFormatsByTitleOnly)
{
    Catalogue c = shipped(0);
    const auto mp3 = findFormatByName(c.Profiles, c.CustomProfilesIndex, QStringLiteral("mp3"));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(
        findFormatByName(c.Profiles, c.CustomProfilesIndex, QStringLiteral("mp3 - high quality, 320 KBIT/S")),
        mp3);
    // A custom copy of a shipped format takes no short name from it.
    Format copy = c.format(mp3->first, mp3->second)->copy();
    copy.Title = QStringLiteral("My Podcast MP3");
    // The copy goes to the end of the custom group, so its place is that group's last index, which
    // the expectation below computes.
    c.Profiles[c.CustomProfilesIndex].Formats.append(copy);
    EXPECT_EQ(findFormatByName(c.Profiles, c.CustomProfilesIndex, QStringLiteral("mp3")), mp3);
    EXPECT_EQ(
        findFormatByName(c.Profiles, c.CustomProfilesIndex, QStringLiteral("my podcast mp3")),
        std::make_pair(c.CustomProfilesIndex, int(c.Profiles[c.CustomProfilesIndex].Formats.size()) - 1));
}

// On a miss the first suggestion is the nearest name: a typo ("flak"), swapped letters ("opsu"), a
// quality the type lacks ("FLAC:9" falls back to "flac"), a nearby quality ("mp3:300" gives
// "mp3:320") or a prefix ("web").
TEST(FormatNames, AMissNamesTheClosest)
{
    const Catalogue c = shipped(0);
    const struct {
        const char* text;
        const char* first;
    } cases[] = {
        {"flak", "flac"}, {"opsu", "opus"}, {"FLAC:9", "flac"}, {"mp3:300", "mp3:320"}, {"web", "webm"},
    };
    for (const auto& k : cases) {
        const QStringList near =
            similarFormatNames(c.Profiles, c.CustomProfilesIndex, QString::fromLatin1(k.text));
        // An empty list maps to "nothing", so first() is never called on it.
        EXPECT_EQ(near.isEmpty() ? QStringLiteral("nothing") : near.first(), QString::fromLatin1(k.first))
            << k.text;
    }
    // A wrong quality lists every quality of the type.
    EXPECT_TRUE(similarFormatNames(c.Profiles, c.CustomProfilesIndex, QStringLiteral("mp3:300"), 10)
                    .contains(QStringLiteral("mp3:v0")));
    EXPECT_TRUE(similarFormatNames(c.Profiles, c.CustomProfilesIndex, QStringLiteral("xyzzy")).isEmpty());
}
