// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/catalogue.h"
#include "profiles/catalogue_files.h"
#include "profiles/media_types.h"
#include "profiles/parameters.h"

#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace wavelorn;

namespace {

// Both folders are fixed at build time: the built profiles, and the readable sources of the
// formats files.
const QString kProfilesDir = QStringLiteral(WAVELORN_PROFILES_DIR);
const QString kSources = QStringLiteral(WAVELORN_CATALOGUE_SOURCES);

// Loads one language of the shipped catalogue with empty settings and no custom profiles.
Catalogue loadShipped(int language, QList<Failure>* failed = nullptr)
{
    // An empty scratch app-data folder keeps custom profiles out; it is deleted on return, after
    // the load.
    QTemporaryDir appData;
    Catalogue c;
    CatalogueSettings s;
    s.language = language;
    // Icons come from the same folder, so findIcon and the profile field's pictures below have
    // something to find.
    c.loadIcons(kProfilesDir);
    const QList<Failure> f = c.load(kProfilesDir, appData.path(), s, {});
    // Load failures are handed back only when a list is given; otherwise they are dropped.
    if (failed)
        *failed = f;
    return c;
}

// The fields a translation must not change: everything but the texts shown to the user, and the
// values (not the labels) of every list.
QStringList structureOf(const Format& f)
{
    // Resolutions is compared whole, labels included, while the lists below contribute only their
    // values, joined with "|".
    QStringList out{f.FormatExt,      f.IsAudioFormat, f.Icon,           f.Category,
                    f.VideoCodecName, f.Width,         f.Height,         f.KeepOriFrameRate,
                    f.FrameRate,      f.VideoBitRate,  f.AudioCodecName, f.SampleRate,
                    f.AudioBitRate,   f.Channel,       f.ExtraParam,     f.Resolutions};
    for (const QString* list : {&f.FrameRates, &f.VideoBitRates, &f.AudioBitRates, &f.SampleRates,
                                &f.Channels, &f.VideoCodecs, &f.AudioCodecs})
        out.append(splitValueList(*list).values.join(u'|'));
    return out;
}

// Loads languages 0 to 2, reporting each load failure without stopping, then checks every later
// language against language 0 format by format: the same structure, a title and description, and
// labels that match values.
TEST(ShippedCatalogue, EveryLanguageLoadsToTheSameStructure)
{
    QList<Catalogue> languages;
    for (int language = 0; language < 3; ++language) {
        QList<Failure> failed;
        languages.append(loadShipped(language, &failed));
        for (const Failure& r : failed)
            ADD_FAILURE() << "language " << language << ": " << r.mark.toStdString() << " "
                          << r.detail.toStdString();
    }
    const Catalogue& en = languages[0];
    // The shipped catalogue's counts: 7 groups and the chooser's two heights.
    ASSERT_EQ(en.Profiles.size(), 7);
    EXPECT_EQ(en.ChooserHeight, 470);
    EXPECT_EQ(en.ChooserItemHeight, 48);
    for (int language = 1; language < 3; ++language) {
        const Catalogue& other = languages[language];
        ASSERT_EQ(other.Profiles.size(), en.Profiles.size()) << language;
        EXPECT_EQ(other.AllFormats.size(), en.AllFormats.size()) << language;
        for (qsizetype p = 0; p < en.Profiles.size(); ++p) {
            EXPECT_EQ(other.Profiles[p].ID, en.Profiles[p].ID);
            EXPECT_EQ(other.Profiles[p].Icon, en.Profiles[p].Icon);
            ASSERT_EQ(other.Profiles[p].Formats.size(), en.Profiles[p].Formats.size())
                << language << " " << p;
            for (qsizetype f = 0; f < en.Profiles[p].Formats.size(); ++f) {
                const Format& a = en.Profiles[p].Formats[f];
                const Format& b = other.Profiles[p].Formats[f];
                EXPECT_EQ(structureOf(b), structureOf(a)) << language << ": " << a.Title.toStdString();
                EXPECT_FALSE(b.Title.isEmpty());
                EXPECT_FALSE(b.Description.isEmpty());
                // Each list has as many labels as values, plus one for an empty list, since an
                // empty text splits into a single empty label.
                for (const QString* list : {&b.FrameRates, &b.VideoBitRates, &b.AudioBitRates, &b.SampleRates,
                                            &b.Channels, &b.VideoCodecs, &b.AudioCodecs})
                    EXPECT_EQ(splitValueList(*list).labels.size(),
                              splitValueList(*list).values.size() + (list->isEmpty() ? 1 : 0))
                        << "labels of " << b.Title.toStdString();
            }
        }
    }
    // Nothing was read that no group lists.
    qsizetype listed = 0;
    // Every format read must sit in some group: the groups' format counts add up to AllFormats.
    for (const Profile& p : en.Profiles)
        listed += p.Formats.size();
    EXPECT_EQ(listed, en.AllFormats.size());
}

// With empty settings the stored current place is group 4, format 2, an MP3 format, and the
// profile field shows its title with both icons.
TEST(ShippedCatalogue, DefaultCurrentFormatIsAnMp3Choice)
{
    const Catalogue c = loadShipped(0);
    EXPECT_EQ(c.storedCurrent(), (FormatPlace{4, 2}));
    const Format* f = c.currentFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FormatExt, ".mp3");
    EXPECT_EQ(f->AudioCodecName, "libmp3lame");
    EXPECT_TRUE(f->isAudio());
    const ProfileFieldView field = c.profileField();
    EXPECT_EQ(field.title, f->Title);
    EXPECT_FALSE(field.profileIcon.isNull());
    EXPECT_FALSE(field.formatIcon.isNull());
}

// Checks each shipped format as loaded: icons found, an extension starting with ".", no double
// quote in the title, a known kind, every control of its kind enabled, numbers where numbers are
// read, encoders the linked libavcodec has, and, for video, every offered size accepted by commit.
TEST(ShippedCatalogue, EveryFormatIsUsableAsShipped)
{
    const Catalogue c = loadShipped(0);
    bool divx = false;
    for (const Profile& p : c.Profiles) {
        EXPECT_GE(c.findIcon(p.Icon), 0) << p.Icon.toStdString();
        for (const Format& f : p.Formats) {
            const std::string title = f.Title.toStdString();
            divx = divx || f.Title.toLower().contains("divx");
            EXPECT_GE(c.findIcon(f.Icon), 0) << title;
            EXPECT_TRUE(f.FormatExt.startsWith(u'.')) << title;
            EXPECT_FALSE(f.Title.contains(u'"')) << title;
            const bool audio = f.isAudio();
            // Either isAudio() or exactly "0"; any other IsAudioFormat text fails here.
            EXPECT_TRUE(audio || f.IsAudioFormat == "0") << title;

            // Every chosen value is one of its list's values, so every control shows it.
            ProfileSettings s;
            // A control is enabled only when it shows a label, so this proves each chosen value is
            // in its list.
            s.fill(&f);
            s.enableForShowing();
            for (int i = 0; i < kParameterCount; ++i) {
                const Parameter param = Parameter(i);
                // Parameters before SampleRate in the enum are the video ones, which an audio
                // format leaves disabled.
                const bool video = i < int(Parameter::SampleRate);
                if (audio && video)
                    continue;
                EXPECT_TRUE(s.control(param).enabled) << title << ": " << parameterLabel(param).toStdString();
            }
            // Numbers where numbers are read; the sample rate and channels may be the source's own.
            for (const QString* n : {&f.SampleRate, &f.Channel, &f.AudioBitRate}) {
                bool ok = false;
                n->toLongLong(&ok);
                // The audio bit rate must parse as a number, while the sample rate and channels
                // may instead be the original marker that isOriginalValue accepts.
                EXPECT_TRUE(ok || (n != &f.AudioBitRate && isOriginalValue(*n))) << title;
            }
            // avcodec_find_encoder_by_name gives null when the linked libavcodec has no encoder of
            // that name.
            EXPECT_NE(avcodec_find_encoder_by_name(f.AudioCodecName.toUtf8().constData()), nullptr) << title;
            for (const QString& codec : splitValueList(f.AudioCodecs).values)
                EXPECT_NE(avcodec_find_encoder_by_name(codec.toUtf8().constData()), nullptr)
                    << codec.toStdString();
            if (audio)
                continue;
            for (const QString& codec : splitValueList(f.VideoCodecs).values)
                EXPECT_NE(avcodec_find_encoder_by_name(codec.toUtf8().constData()), nullptr)
                    << codec.toStdString();
            // Every offered picture size passes the check of "OK".
            for (const QString& size : splitValueList(f.Resolutions).labels) {
                // Each size is committed on its own copy, so every commit starts from the shipped
                // values.
                Format copy = f;
                ProfileSettings pick;
                pick.fill(&copy);
                pick.enableForShowing();
                pick.control(Parameter::PictureSize).editText = size;
                EXPECT_EQ(pick.commit(copy, {}).outcome, CommitResult::Stored)
                    << title << " " << size.toStdString();
            }
            for (const QString* n : {&f.Width, &f.Height, &f.FrameRate, &f.VideoBitRate}) {
                bool ok = false;
                n->toLongLong(&ok);
                EXPECT_TRUE(ok) << title;
            }
        }
    }
    // At least one shipped title says DivX, so the DivX test below has a case to check.
    EXPECT_TRUE(divx);
}

// Each of the five lossless audio codecs keeps the source's sample rate and channels: the value is
// the original marker, and the control shows that language's word for it.
TEST(ShippedCatalogue, LosslessFormatsKeepTheSourcesRateAndChannelsInEveryLanguage)
{
    const QString original[] = {QStringLiteral("Original"), QStringLiteral("Original"),
                                QStringLiteral("D'origine")};
    for (int language = 0; language < 3; ++language) {
        int lossless = 0;
        for (const Profile& p : loadShipped(language).Profiles)
            for (const Format& f : p.Formats) {
                if (!f.isAudio() ||
                    !QStringList{"flac", "alac", "pcm_s16le", "pcm_s24le", "pcm_s16be"}.contains(
                        f.AudioCodecName))
                    continue;
                ++lossless;
                ProfileSettings s;
                s.fill(&f);
                for (const Parameter param : {Parameter::SampleRate, Parameter::Channels}) {
                    EXPECT_TRUE(isOriginalValue(valueField(f, param))) << f.Title.toStdString();
                    EXPECT_EQ(s.control(param).text(), original[language]) << f.Title.toStdString();
                }
            }
        EXPECT_EQ(lossless, 5) << language;
    }
}

TEST(ShippedCatalogue, DivXFormatsAreKnownByTheirCodecInEveryLanguage)
{
    // Exactly the formats whose titles say DivX write the DivX code, whichever video codec of its list
    // a format is set to: the option texts of the shipped formats are what they were.
    int divx = 0;
    // The count runs over all three languages, so 3 is the total of DivX codec choices across
    // them.
    for (int language = 0; language < 3; ++language) {
        const Catalogue c = loadShipped(language);
        for (const Profile& p : c.Profiles)
            for (const Format& f : p.Formats) {
                if (f.isAudio())
                    continue;
                for (const QString& codec : splitValueList(f.VideoCodecs).values) {
                    // Each codec of the list is set on a copy, and the answer must still follow
                    // the title.
                    Format chosen = f;
                    chosen.VideoCodecName = codec;
                    EXPECT_EQ(chosen.isDivX(), f.Title.toLower().contains(QStringLiteral("divx")))
                        << language << " " << f.Title.toStdString() << " " << codec.toStdString();
                    divx += chosen.isDivX() ? 1 : 0;
                }
            }
    }
    EXPECT_EQ(divx, 3);
}

// Every loaded icon is 32 by 32, and the "menucustom" icon is among them.
TEST(ShippedCatalogue, IconsAreDrawnAtTheChoosersSize)
{
    const Catalogue c = loadShipped(0);
    ASSERT_FALSE(c.ProfileIcons.isEmpty());
    for (const ProfileIcon& icon : c.ProfileIcons)
        EXPECT_EQ(icon.Picture.size(), QSize(32, 32)) << icon.ID.toStdString();
    EXPECT_GE(c.findIcon("menucustom"), 0);
}

TEST(ShippedCatalogue, FormatsFilesAreTheScrambledSources)
{
    for (int language = 0; language < 3; ++language) {
        const QByteArray source =
            profiles_test::readBytes(kSources + QStringLiteral("/formats%1.xml").arg(language));
        const QByteArray built = profiles_test::readBytes(Catalogue::formatsFilePath(kProfilesDir, language));
        ASSERT_FALSE(source.isEmpty());
        // Scrambling the built formats file gives back its readable source, through the same
        // scrambleBytes that test_support uses to make formats files, while the built bytes
        // themselves differ from the source.
        EXPECT_EQ(scrambleBytes(built), source) << language;
        EXPECT_NE(built, source);
    }
}

// What the program writes it must take back: a folder of its own outputs is added whole.
TEST(ShippedCatalogue, EveryExtensionWrittenIsRead)
{
    // Each extension is lowercased before the lookup, so readableExtensions is checked in lower
    // case.
    const Catalogue c = loadShipped(0);
    ASSERT_FALSE(c.AllFormats.isEmpty());
    for (const Format& f : c.AllFormats)
        EXPECT_TRUE(readableExtensions().contains(f.FormatExt.toLower())) << f.FormatExt.toStdString();
}

} // namespace
