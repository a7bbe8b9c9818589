// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue.h"

#include "profiles/catalogue_files.h"
#include "profiles/media_types.h"
#include "test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelorn;
using profiles_test::markTranslated;
using profiles_test::readBytes;
using profiles_test::scrambled;
using profiles_test::writeBytes;

namespace {

// Builds one formats-file row whose id attribute is the category it is filed under. Every other
// field has a fixed value (width 1, height 2, frame rate 3, video bitrate 4, sample rate 5,
// channel 6, audio bitrate 7), so later checks such as AudioBitRate "7" in a saved copy show which
// values travelled.
QByteArray row(const char* category, const char* title, const char* icon = "fmt")
{
    return QByteArray("<ROW id=\"") + category + "\" name=\"" + title + "\" icon=\"" + icon +
           "\" format_ext=\".x\" audio_format=\"1\" width=\"1\" height=\"2\" frame_rate=\"3\" "
           "video_bitrate=\"4\" audio_codec_name=\"c\" sample_rate=\"5\" channel=\"6\" audio_bitrate=\"7\"/>";
}

// A catalogue folder and an application data folder, filled by each test.
class CatalogueFiles : public ::testing::Test {
protected:
    // Holds the shipped profiles and formats files for the language under test. Each test gets its
    // own fixture instance and so fresh, empty folders.
    QTemporaryDir profilesDir;
    // Holds custom-profiles.dat, the only file the catalogue reads from the application data
    // folder.
    QTemporaryDir appDir;

    // Wraps the given category lines in a profiles file whose chooser height is 400 and item
    // height 44, which load turns into ChooserHeight and ChooserItemHeight. A failing ASSERT_TRUE
    // in a void helper ends only the helper, not the calling test.
    void writeProfiles(const QByteArray& categories, int language = 0)
    {
        ASSERT_TRUE(writeBytes(Catalogue::profilesFilePath(profilesDir.path(), language),
                               "<?xml?>\r\n<profile height=\"400\" itemheight=\"44\">\r\n<categories>\r\n" +
                                   categories + "</categories>\r\n</profile>\r\n"));
    }
    // The whole text is passed through scrambled before writing, so the file is stored in the form
    // the loader expects for formats files, unlike the custom file.
    void writeFormats(const QList<QByteArray>& rows, int language = 0)
    {
        QByteArray text = "<?xml?>\r\n<DATAPACKET>\r\n<ROWDATA>\r\n";
        for (const QByteArray& r : rows)
            text += r + "\r\n";
        text += "</ROWDATA>\r\n</DATAPACKET>\r\n";
        ASSERT_TRUE(writeBytes(Catalogue::formatsFilePath(profilesDir.path(), language), scrambled(text)));
    }
    // The custom file starts with three placeholder header lines and is written as plain text. Its
    // rows may carry only id and name.
    void writeCustom(const QList<QByteArray>& rows)
    {
        QByteArray text = "h\r\nh\r\nh\r\n";
        for (const QByteArray& r : rows)
            text += r + "\r\n";
        text += "</ROWDATA>\r\n</DATAPACKET>\r\n";
        ASSERT_TRUE(writeBytes(Catalogue::customProfilesFilePath(appDir.path()), text));
    }
    // Passes markTranslated, so every translated message comes back prefixed "T:" and tests can
    // tell translated strings from untranslated ones.
    QList<Failure> load(Catalogue& c, const CatalogueSettings& s = {})
    {
        return c.load(profilesDir.path(), appDir.path(), s, markTranslated);
    }
};

QStringList titles(const Profile& p)
{
    QStringList out;
    for (const Format& f : p.Formats)
        out.append(f.Title);
    return out;
}

// Checks how read rows are filed into profiles: exact ID matches, reading order, and the custom
// group appended last.
TEST_F(CatalogueFiles, DistributesFormatsInProfileAndReadingOrder)
{
    writeProfiles("<category id=\"a\" title=\"A\" icon=\"pa\"/>\r\n"
                  "<category id=\"b\" title=\"B\" icon=\"pb\"/>\r\n"
                  "<category id=\"a\" title=\"A twice\" icon=\"pa\"/>\r\n");
    // In reading order, b1 goes to B and a1 and a2 go to the first A. "A" differs from "a" only in
    // case and "z" names no category, so neither of those rows is filed under any profile.
    writeFormats({row("b", "b1"), row("a", "a1"), row("-1", "shipped custom"), row("A", "wrong case"),
                  row("z", "nowhere"), row("a", "a2")});
    writeCustom({"<ROW id=\"-1\" name=\"mine\"/>", "<ROW id=\"-1\" name=\"mine too\"/>"});
    Catalogue c;
    EXPECT_TRUE(load(c).isEmpty());
    EXPECT_EQ(c.ChooserHeight, 400);
    EXPECT_EQ(c.ChooserItemHeight, 44);
    // Three categories come from the file and the custom group is appended after them, giving 4
    // profiles with the custom group at index 3.
    ASSERT_EQ(c.Profiles.size(), 4);
    EXPECT_EQ(c.CustomProfilesIndex, 3);
    EXPECT_EQ(c.Profiles[3].Title, "T:Custom Profiles");
    EXPECT_EQ(c.Profiles[3].ID, "-1");
    EXPECT_EQ(c.Profiles[3].Icon, "menucustom");
    EXPECT_EQ(titles(c.Profiles[0]), (QStringList{"a1", "a2"}));
    EXPECT_EQ(titles(c.Profiles[1]), (QStringList{"b1"}));
    // A second profile with the same ID gets nothing; case matters in IDs.
    EXPECT_TRUE(c.Profiles[2].Formats.isEmpty());
    // Category "-1" from the formats file comes first in the custom group, then the user's rows.
    EXPECT_EQ(titles(c.Profiles[3]), (QStringList{"shipped custom", "mine", "mine too"}));
    // 8 is the 6 rows of the formats file plus the 2 custom rows, including the two rows that no
    // profile took.
    EXPECT_EQ(c.AllFormats.size(), 8);
    EXPECT_FALSE(c.OpenFileFilter.isEmpty());
}

TEST_F(CatalogueFiles, RememberedAndLastEditedIndicesApplyWhileDistributing)
{
    writeProfiles(
        "<category id=\"a\" title=\"A\" icon=\"pa\"/>\r\n<category id=\"b\" title=\"B\" icon=\"pb\"/>\r\n");
    writeFormats({row("a", "a0"), row("b", "b0"), row("b", "b1"), row("b", "b2")});
    CatalogueSettings s;
    s.recentProfileIndex = 1;
    s.recentFormatIndex = 2;
    s.lastEditedProfileIndex = 1;
    s.lastEditedFormatIndex = 1;
    // Nine parameter strings are applied to format 1 of profile 1 through LastEditedParameters.
    // Only the width, video codec and channel values are checked.
    s.lastEdited = {"vc", "vb", "fr", "w", "h", "ac", "ab", "sr", "ch"};
    Catalogue c;
    EXPECT_TRUE(load(c, s).isEmpty());
    // The remembered place (1, 2) selects b2, the third format of profile B.
    EXPECT_EQ(c.current(), c.idAt(1, 2));
    EXPECT_EQ(c.storedCurrent(), (FormatPlace{1, 2}));
    ASSERT_NE(c.currentFormat(), nullptr);
    EXPECT_EQ(c.currentFormat()->Title, "b2");
    const Format& edited = c.Profiles[1].Formats[1];
    EXPECT_EQ(LastEditedParameters::of(edited).Width, "w");
    EXPECT_EQ(edited.VideoCodecName, "vc");
    EXPECT_EQ(edited.Channel, "ch");
    EXPECT_EQ(edited.Title, "b1");
    // The read rows keep their own values; only the profile's copy was edited.
    EXPECT_EQ(c.AllFormats[2].Width, "1");
    EXPECT_EQ(c.Profiles[1].Formats[0].Width, "1");

    // Indices that point at no format leave the current format at profile 0, format 0.
    s.recentProfileIndex = 4;
    Catalogue other;
    load(other, s);
    EXPECT_EQ(other.current(), other.idAt(0, 0));
    EXPECT_EQ(other.storedCurrent(), (FormatPlace{0, 0}));
    EXPECT_EQ(other.profileField().title, "a0");
}

// Checks that a failure in one load stage is reported and does not stop the stages after it.
TEST_F(CatalogueFiles, EachStageFailsOnItsOwnAndLoadingGoesOn)
{
    // No profiles file, a formats file that is a folder, a custom profiles file that is a folder.
    ASSERT_TRUE(QDir(profilesDir.path()).mkdir("formats0.dat"));
    ASSERT_TRUE(QDir(appDir.path()).mkdir("custom-profiles.dat"));
    Catalogue c;
    const QList<Failure> failed = load(c);
    // One failure per stage, in the order profiles, formats, custom, each with its own mark and a
    // non-empty detail.
    ASSERT_EQ(failed.size(), 3);
    EXPECT_EQ(failed[0].message, "T:Error loading profiles");
    EXPECT_EQ(failed[0].mark, "CLM_LoadProfiles");
    EXPECT_EQ(failed[1].message, "T:Error loading formats");
    EXPECT_EQ(failed[1].mark, "CLM_LoadFormats");
    EXPECT_EQ(failed[2].message, "T:Error loading custom formats");
    EXPECT_EQ(failed[2].mark, "CLM_LoadCustomFormats");
    for (const Failure& f : failed)
        EXPECT_FALSE(f.detail.isEmpty());
    // The custom profiles group exists whatever failed.
    ASSERT_EQ(c.Profiles.size(), 1);
    // With no categories and no formats there is no current format, so currentFormat is null and
    // the profile field shows an empty title.
    EXPECT_EQ(c.CustomProfilesIndex, 0);
    EXPECT_EQ(c.currentFormat(), nullptr);
    EXPECT_TRUE(c.profileField().title.isEmpty());
}

TEST_F(CatalogueFiles, ABadHeightKeepsOnlyTheCustomGroupButFormatsStillLoad)
{
    // A height of "abc" is not a number, so the whole profiles stage fails and the "-1" category
    // titled "never" is not added. The formats stage still runs, and its "-1" row lands in the
    // custom group that is always appended.
    ASSERT_TRUE(
        writeBytes(Catalogue::profilesFilePath(profilesDir.path(), 0),
                   "x\n<profile height=\"abc\">\nx\n<category id=\"-1\" title=\"never\"/>\n</profile>\n"));
    writeFormats({row("-1", "custom from formats")});
    Catalogue c;
    const QList<Failure> failed = load(c);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].mark, "CLM_LoadProfiles");
    ASSERT_EQ(c.Profiles.size(), 1);
    EXPECT_EQ(titles(c.Profiles[0]), QStringList{"custom from formats"});
}

// Only language 1 files are written, so a load that read the language 0 files would report
// failures instead of returning none.
TEST_F(CatalogueFiles, LanguageChoosesTheFiles)
{
    writeProfiles("<category id=\"a\" title=\"Uno\" icon=\"pa\"/>\r\n", 1);
    writeFormats({row("a", "fila")}, 1);
    CatalogueSettings s;
    s.language = 1;
    Catalogue c;
    EXPECT_TRUE(load(c, s).isEmpty());
    EXPECT_EQ(c.Profiles[0].Title, "Uno");
    EXPECT_EQ(titles(c.Profiles[0]), QStringList{"fila"});
}

// A 4 by 4 image of one colour, so pixel (0, 0) alone tells which icon was returned.
QImage solid(QRgb colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(CatalogueIcons, LoadedInNameOrderAndFoundIgnoringCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Icons"));
    ASSERT_TRUE(solid(0xffff0000).save(dir.filePath("Icons/MP3.png")));
    ASSERT_TRUE(solid(0xff00ff00).save(dir.filePath("Icons/aac.png")));
    // A file that does not decode as an image and a non-PNG file are both skipped, leaving two
    // icons.
    ASSERT_TRUE(writeBytes(dir.filePath("Icons/broken.png"), "not a picture"));
    ASSERT_TRUE(writeBytes(dir.filePath("Icons/notes.txt"), "x"));
    Catalogue c;
    c.loadIcons(dir.path());
    // MP3 sorts before aac: the order follows character codes, where 'M' comes before 'a', not a
    // case-folded order.
    ASSERT_EQ(c.ProfileIcons.size(), 2);
    EXPECT_EQ(c.ProfileIcons[0].ID, "MP3");
    EXPECT_EQ(c.ProfileIcons[1].ID, "aac");
    EXPECT_EQ(c.findIcon("mp3"), 0);
    EXPECT_EQ(c.findIcon("AAC"), 1);
    EXPECT_EQ(c.findIcon("ogg"), -1);
    EXPECT_EQ(c.iconOrFirst("Aac").pixel(0, 0), 0xff00ff00);
    // An unknown name falls back to the first icon, the red MP3.
    EXPECT_EQ(c.iconOrFirst("unknown").pixel(0, 0), 0xffff0000);

    Catalogue none;
    // With no icons loaded there is nothing to fall back to, so a null image is returned.
    EXPECT_TRUE(none.iconOrFirst("mp3").isNull());
}

// One shipped profile "mp3" with one format whose AreSettingsChanged is set, plus an empty custom
// group at index 1. identifyFormats is called after Profiles is filled by hand, before idAt and
// current are used.
Catalogue smallCatalogue()
{
    Catalogue c;
    Profile p{"MP3", "mp3", "menump3", {}};
    Format f = parseFormatRow(QString::fromUtf8(row("mp3", "MP3 192")));
    f.AreSettingsChanged = true;
    p.Formats = {f};
    c.Profiles = {p, Profile{"Custom", "-1", "menucustom", {}}};
    c.CustomProfilesIndex = 1;
    c.identifyFormats();
    return c;
}

TEST(SaveProfileAs, CopiesTheCurrentFormatIntoTheCustomGroup)
{
    Catalogue c = smallCatalogue();
    // An empty title cancels the save and adds nothing.
    EXPECT_EQ(c.saveProfileAs("", markTranslated).outcome, SaveAsResult::Cancelled);
    const SaveAsResult r = c.saveProfileAs("Mine", markTranslated);
    ASSERT_EQ(r.outcome, SaveAsResult::Saved);
    // The copy is placed first in the custom group at (1, 0), gets a new identity and becomes the
    // current format.
    EXPECT_EQ(r.id, c.idAt(1, 0));
    // The copy is a format of its own.
    EXPECT_NE(r.id, c.idAt(0, 0));
    EXPECT_EQ(c.current(), r.id);
    EXPECT_EQ(c.storedCurrent(), (FormatPlace{1, 0}));
    const Format& made = c.Profiles[1].Formats[0];
    EXPECT_EQ(made.Title, "Mine");
    EXPECT_EQ(made.Category, "-1");
    EXPECT_EQ(made.AudioBitRate, "7");
    // AreSettingsChanged is cleared on the copy even though the source had it set, while values
    // such as AudioBitRate are copied.
    EXPECT_FALSE(made.AreSettingsChanged);
}

TEST(FindFormat, ByIndicesOrByExactTitleInCatalogueOrder)
{
    Catalogue c;
    Format a, b, same;
    a.Title = QStringLiteral("MP3");
    b.Title = QStringLiteral("1/0");
    same.Title = QStringLiteral("MP3");
    c.Profiles = {Profile{"Audio", "1", "mp3", {a, b}}, Profile{"More", "2", "mp3", {same}}};
    c.identifyFormats();
    using Place = std::optional<FormatPlace>;
    // "1/0" is read as the index pair (profile 1, format 0), which is the "MP3" of profile More,
    // not format b titled "1/0". A pair is tried first, and an exact title match is searched only
    // when the text is not a valid pair.
    const struct {
        const char* text;
        Place found;
    } cases[] = {
        {"1/0", FormatPlace{1, 0}}, {"0/1", FormatPlace{0, 1}},
        {"MP3", FormatPlace{0, 0}}, // the first of two
        {"mp3", std::nullopt},      // titles are exact
        {"2/0", std::nullopt},      // no such pair, and no such title
        {"", std::nullopt},
    };
    for (const auto& x : cases) {
        const FormatId found = c.findFormat(QString::fromLatin1(x.text));
        EXPECT_EQ(found.isValid(), x.found.has_value()) << x.text;
        EXPECT_EQ(c.place(found), x.found) << x.text;
    }
    c.Profiles[1].Formats[0].Title = QStringLiteral("7/7");
    // "7/7" is not a valid pair, so the title search finds the renamed format at (1, 0).
    EXPECT_EQ(c.findFormat(QStringLiteral("7/7")), c.idAt(1, 0)); // a pair that points at none
}

TEST(SaveProfileAs, RefusesTitlesTheFileCannotHold)
{
    // Each of these titles is refused, and the catalogue keeps no copy and keeps its current
    // format.
    for (const QString& title :
         {QStringLiteral("My \"best\""), QStringLiteral("two\nlines"), QStringLiteral("cr\r")}) {
        Catalogue c = smallCatalogue();
        const SaveAsResult r = c.saveProfileAs(title, markTranslated);
        EXPECT_EQ(r.outcome, SaveAsResult::Refused);
        EXPECT_EQ(r.message, "T:A title cannot contain a double quote or a line break.");
        EXPECT_TRUE(c.Profiles[1].Formats.isEmpty());
        EXPECT_EQ(c.current(), c.idAt(0, 0));
    }
    // A title ending in an attribute name and "=" would swallow the next attribute when read back.
    EXPECT_EQ(Catalogue::checkTitle(QStringLiteral("HD width="), markTranslated).error(),
              "T:A title cannot end with an equals sign.");
    // Tabs, single quotes and an equals sign that is not last are accepted. An empty translator is
    // enough when no message is produced.
    EXPECT_TRUE(Catalogue::checkTitle(QStringLiteral("Tabs\tand 'single' quotes, a=b"), {}));
}

TEST_F(CatalogueFiles, SavedCustomProfilesComeBackAfterARestart)
{
    writeProfiles("<category id=\"mp3\" title=\"MP3\" icon=\"menump3\"/>\r\n");
    writeFormats({row("mp3", "MP3 192")});
    Catalogue first;
    ASSERT_TRUE(load(first).isEmpty());
    // The en dash and ü check that non-ASCII text survives the write and the read back.
    ASSERT_EQ(first.saveProfileAs(QStringLiteral("Mine – ü"), {}).outcome, SaveAsResult::Saved);
    // Changed after saveProfileAs but before saving, so the written file must carry the edit.
    first.Profiles[1].Formats[0].SampleRate = "48000";
    ASSERT_TRUE(first.saveCustomProfiles(appDir.path(), {}));

    CatalogueSettings s;
    // The saved place is passed as the remembered place, so the second load makes the saved format
    // current.
    s.recentProfileIndex = first.storedCurrent().profileIndex;
    s.recentFormatIndex = first.storedCurrent().formatIndex;
    Catalogue second;
    ASSERT_TRUE(load(second, s).isEmpty());
    ASSERT_EQ(second.Profiles[1].Formats.size(), 1);
    // Identities are the run's own: the rest comes back as it was saved.
    Format read = second.Profiles[1].Formats[0];
    // Identities differ between runs, so the first run's identity is copied in before the whole
    // Format is compared.
    read.Id = first.Profiles[1].Formats[0].Id;
    EXPECT_EQ(read, first.Profiles[1].Formats[0]);
    EXPECT_EQ(second.currentFormat()->Title, QStringLiteral("Mine – ü"));
}

TEST(SaveCustomProfiles, WritesNothingWithoutTheFolder)
{
    QTemporaryDir dir;
    Catalogue c = smallCatalogue();
    // When the target folder does not exist, saving reports success and creates no file.
    EXPECT_TRUE(c.saveCustomProfiles(dir.filePath("missing"), {}));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing/custom-profiles.dat")));
    // A folder with the file's name makes the write fail, which yields the CLM_SaveCustomFormats
    // failure.
    ASSERT_TRUE(QDir(dir.path()).mkdir("custom-profiles.dat"));
    const Status r = c.saveCustomProfiles(dir.path(), markTranslated);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().mark, "CLM_SaveCustomFormats");
    EXPECT_EQ(r.failure().message, "T:Error saving custom formats");
}

// Steps on the custom group: "+T" saves the current format as T (which becomes current), "=T" makes T
// current, "-T" removes T. Every format made is held by an item, as the list holds identities.
TEST(FormatIdentity, ItemsKeepTheirFormatWhileCustomFormatsComeAndGo)
{
    const QString first = QStringLiteral("MP3 192");
    struct Case {
        const char* name;
        QStringList steps;
        QString current;
        FormatPlace stored;
    } const cases[] = {
        {"an earlier one removed", {"+A", "+B", "+C", "-A"}, "C", {1, 1}},
        {"a later one removed", {"+A", "+B", "+C", "=A", "-C", "-B"}, "A", {1, 0}},
        {"the current one removed", {"+A", "+B", "-B"}, first, {0, 0}},
        {"all removed", {"+A", "+B", "=A", "-B", "-A"}, first, {0, 0}},
        {"one made after a removal", {"+A", "+B", "-A", "+C", "=B"}, "B", {1, 0}},
        {"a title used again is another format", {"+A", "-A", "+A"}, "A", {1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Catalogue c = smallCatalogue();
        const FormatId shipped = c.idAt(0, 0);
        // Each item's identity and the title it was made with; an item never given a format too.
        QList<std::pair<FormatId, QString>> items{{shipped, first}, {FormatId(), first}};
        QList<FormatId> removed;
        // Searches the newest items first and skips those find no longer knows. After "+A", "-A",
        // "+A" this returns the live A rather than the removed one.
        auto idOf = [&](const QString& title) {
            for (auto it = items.crbegin(); it != items.crend(); ++it)
                if (it->second == title && c.find(it->first))
                    return it->first;
            return FormatId();
        };
        for (const QString& step : k.steps) {
            const QString title = step.mid(1);
            if (step[0] == u'+') {
                const SaveAsResult made = c.saveProfileAs(title, {});
                ASSERT_EQ(made.outcome, SaveAsResult::Saved);
                // Every new identity differs from all earlier ones, removed ones included, so
                // identities are never reused.
                for (const auto& item : items)
                    EXPECT_NE(made.id, item.first) << "an identity given twice";
                items.append({made.id, title});
            } else if (step[0] == u'=') {
                ASSERT_TRUE(c.setCurrent(idOf(title)));
            } else {
                const FormatId gone = idOf(title);
                const FormatId before = c.current();
                ASSERT_TRUE(c.removeCustomFormat(gone));
                removed.append(gone);
                // The current format survives the removal of any other.
                if (before != gone) {
                    EXPECT_EQ(c.current(), before);
                }
            }
            // find is null exactly for removed or invalid identities. formatFor still resolves
            // those, falling back to the shipped "MP3 192".
            for (const auto& [id, made] : items) {
                const bool gone = removed.contains(id);
                EXPECT_EQ(c.find(id) == nullptr, gone || !id.isValid()) << made.toStdString();
                ASSERT_NE(c.formatFor(id), nullptr);
                EXPECT_EQ(c.formatFor(id)->Title, gone ? first : made) << made.toStdString();
            }
        }
        ASSERT_NE(c.currentFormat(), nullptr);
        EXPECT_EQ(c.currentFormat()->Title, k.current);
        // For example, A, B and C are saved at (1, 0), (1, 1) and (1, 2). Removing A shifts C to
        // (1, 1), while its identity is unchanged.
        EXPECT_EQ(c.storedCurrent(), k.stored);
        // What is gone stays gone, and shipped formats are not the custom group's to remove.
        for (const FormatId id : removed)
            EXPECT_FALSE(c.removeCustomFormat(id));
        EXPECT_FALSE(c.removeCustomFormat(shipped));
        // A removed identity, or an invalid one when nothing was removed, cannot become current.
        EXPECT_FALSE(c.setCurrent(removed.isEmpty() ? FormatId() : removed.constLast()));
    }
}

TEST(LastEditedPair, IndicesBeyondTheCatalogueBecomeMinusOne)
{
    const Catalogue c = smallCatalogue();
    int p = 5, f = 0;
    // Profile index 5 is beyond the two profiles, so it becomes -1.
    c.clampLastEdited(p, f);
    EXPECT_EQ(p, -1);
    p = 0, f = 1;
    // Profile 0 is valid but has only one format, so only the format index becomes -1.
    c.clampLastEdited(p, f);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(f, -1);
    p = 0, f = 0;
    c.clampLastEdited(p, f);
    EXPECT_EQ(f, 0);
}

TEST(OpenFileFilter, BuiltFromTheReadableTypesInOrder)
{
    const QString filter = Catalogue::buildOpenFileFilter(markTranslated);
    EXPECT_TRUE(filter.startsWith("T:All Video & Audio Formats|*.mod;*.mts;*.ts;*.m2ts;*.tp;*.avi;"));
    EXPECT_TRUE(filter.contains("*.vob;*.aac;*.ac3;"));
    EXPECT_TRUE(filter.contains("|T:Video Formats|*.mod;"));
    EXPECT_TRUE(filter.contains("*.vob;|T:Audio Formats|*.aac;"));
    EXPECT_TRUE(filter.contains("|MOD files (*.mod)|*.mod;|High-definition files (*.mts;*.ts;*.m2ts;*.tp)|"));
    EXPECT_TRUE(filter.endsWith("|Windows Media Audio (*.wma)|*.wma;|T:All files|*"));
    const qsizetype groups = mediaTypeGroups().size();
    // Three summary pairs, one pair per group and "All files".
    EXPECT_EQ(filter.count(u'|'), 2 * (3 + groups + 1) - 1);

    // Each pair becomes one "description (patterns)" entry, with ';' separators turned into
    // spaces.
    const QStringList qt = Catalogue::qtNameFilters(filter);
    ASSERT_EQ(qt.size(), 3 + groups + 1);
    EXPECT_EQ(qt[4], "High-definition files (*.mts *.ts *.m2ts *.tp)");
    EXPECT_TRUE(qt[0].startsWith("T:All Video & Audio Formats (*.mod *.mts"));
    EXPECT_EQ(qt.last(), "T:All files (*)");
    // The first entry lists every readable extension, and only those.
    QStringList first = filter.section(u'|', 1, 1).split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : first)
        pattern.remove(0, 1);
    EXPECT_EQ(first, readableExtensions());
}

// The names a folder walk, a drop and the command line accept. The extensions are those the
// catalogue writes and the usual ones FFmpeg reads.
TEST(MediaTypes, ReadableNames)
{
    // Includes the two-dot ".h.264", so matching takes more than the text after the last dot.
    for (const char* ext :
         {".mp3",  ".wav",  ".flac", ".m4a", ".m4r", ".mp2", ".ogg", ".opus", ".oga",  ".aif",
          ".aiff", ".aifc", ".caf",  ".w64", ".wv",  ".ape", ".tta", ".mpc",  ".mka",  ".webm",
          ".m4b",  ".dsf",  ".dff",  ".ac3", ".dts", ".amr", ".3gp", ".mts",  ".m2ts", ".ts",
          ".flv",  ".ogv",  ".vob",  ".mkv", ".mp4", ".avi", ".mpg", ".wmv",  ".wma",  ".h.264"}) {
        const QString e = QString::fromLatin1(ext);
        EXPECT_TRUE(isReadableMediaName("song" + e)) << ext;
        // The match ignores case for both the name and the extension.
        EXPECT_TRUE(isReadableMediaName("SONG" + e.toUpper())) << ext;
    }
    // Bytes that are not UTF-8 before the extension do not hide it.
    EXPECT_TRUE(
        isReadableMediaName(QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".wav")));
    // A name must have text before the dot and end in a readable extension. This rejects ".mp3",
    // names without a dot, and "a.wav.txt", whose readable extension is not the last one.
    for (const char* name :
         {"cover.jpg", "notes.txt", "playlist.m3u", "mp3", ".mp3", "clipm2ts", "a.wav.txt"})
        EXPECT_FALSE(isReadableMediaName(QString::fromLatin1(name))) << name;
}

} // namespace
