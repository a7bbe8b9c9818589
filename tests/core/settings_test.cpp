// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "common/qt_printers.h"

#include <gtest/gtest.h>

#include <random>

using namespace wavelorn;

namespace {

// Builds profiles, each holding formatsEach MP3 formats that differ only in audio bit rate, 128000
// plus the format's index. For example, format 2 of any profile has "128002", so a test can tell
// which format's parameters were written.
QList<Profile> catalogue(int profiles, int formatsEach)
{
    QList<Profile> list;
    for (int p = 0; p < profiles; ++p) {
        Profile profile;
        for (int f = 0; f < formatsEach; ++f) {
            Format format;
            format.AudioCodecName = QStringLiteral("libmp3lame");
            format.AudioBitRate = QString::number(128000 + f);
            format.SampleRate = QStringLiteral("44100");
            format.Channel = QStringLiteral("2");
            profile.Formats << format;
        }
        list << profile;
    }
    return list;
}

} // namespace

// Loading from an empty store keeps every default and leaves alone the language set beforehand.
// The first save draws a userid in 0..9999999, runs the custom-profile callback and writes no
// dialog folder. It also stores the last-edited profile as -1 and UseAllCPUs as the number 1.
TEST(Settings, EmptyStoreKeepsDefaultsAndFirstSaveDrawsUserId)
{
    MemorySettingsStorage store;
    Settings s;
    s.language = 2; // what the system language gave
    LoadSettings(store, s);
    EXPECT_EQ(s.userid, 0);
    EXPECT_EQ(s.recentprofileind, 4);
    EXPECT_EQ(s.recentformatind, 2);
    EXPECT_TRUE(s.UseAllCPUs);
    EXPECT_EQ(s.language, 2);

    bool customWritten = false;
    // The callback pair's first member runs when custom profiles are written. The second, left
    // empty here, receives write-failure marks, as the failure test shows.
    SaveSettings(store, s, catalogue(5, 3), {[&] { customWritten = true; }, {}});
    EXPECT_TRUE(customWritten);
    ASSERT_TRUE(store.values.contains(QStringLiteral("userid")));
    const int id = store.values[QStringLiteral("userid")].toInt();
    EXPECT_GE(id, 0);
    EXPECT_LE(id, 9999999);
    EXPECT_FALSE(store.values.contains(QStringLiteral("OpenVideoDialogPath")));
    EXPECT_EQ(store.values[QStringLiteral("lasteditedprofileind")].toInt(), -1);
    EXPECT_EQ(store.values[QStringLiteral("UseAllCPUs")].toInt(), 1);

    // A fresh Settings reading the same store gets the drawn id back unchanged.
    Settings again;
    LoadSettings(store, again);
    EXPECT_EQ(again.userid, id);
}

// Every value here is a string. An integer that does not parse ("seven") keeps its default of 2,
// while "3" parses. Flags are read as numbers, so "0" gives false, and the non-numeric "yes"
// leaves DonateDialogEnabled at its default of true.
TEST(Settings, WrongTypesReadAsAbsentAndFlagsAreNumbers)
{
    MemorySettingsStorage store;
    store.values = {{QStringLiteral("recentformatind"), QStringLiteral("seven")},
                    {QStringLiteral("CustomCPUNumber"), QStringLiteral("3")},
                    {QStringLiteral("UseAllCPUs"), QStringLiteral("0")},
                    {QStringLiteral("DonateDialogEnabled"), QStringLiteral("yes")},
                    {QStringLiteral("userid"), QStringLiteral("0")}};
    Settings s;
    LoadSettings(store, s);
    EXPECT_EQ(s.recentformatind, 2);
    EXPECT_EQ(s.CustomCPUNumber, 3);
    EXPECT_FALSE(s.UseAllCPUs);
    EXPECT_TRUE(s.DonateDialogEnabled);
    EXPECT_EQ(s.userid, 0); // a drawn 0 counts as absent
}

// Each case saves a last-edited profile/format pair against a catalogue of 2 profiles with 3
// formats each. Only a pair inside it (profile 0..1, format 0..2) is written as it is, and only
// then are that format's parameters written. Otherwise both indices are stored as -1 and the
// parameters are left untouched.
TEST(Settings, LastEditedPairIsCheckedAgainstTheCatalogue)
{
    const struct {
        int profile, format;
        int wantProfile, wantFormat;
        bool paramsWritten;
    } cases[] = {
        {1, 2, 1, 2, true},
        {5, 0, -1, -1, false}, // profile beyond the catalogue
        {1, 3, -1, -1, false}, // format beyond its profile
        {-1, 2, -1, -1, false},
    };
    for (const auto& c : cases) {
        MemorySettingsStorage store;
        // This marker shows whether the format parameters were overwritten: case {1, 2} turns it
        // into "128002", and every other case leaves "kept".
        store.values.insert(QStringLiteral("audiobitrate"), QStringLiteral("kept"));
        Settings s;
        s.lasteditedprofileind = c.profile;
        s.lasteditedformatind = c.format;
        SaveSettings(store, s, catalogue(2, 3), {});
        EXPECT_EQ(store.values[QStringLiteral("lasteditedprofileind")].toInt(), c.wantProfile)
            << c.profile << "/" << c.format;
        EXPECT_EQ(store.values[QStringLiteral("lasteditedformatind")].toInt(), c.wantFormat)
            << c.profile << "/" << c.format;
        EXPECT_EQ(store.values[QStringLiteral("audiobitrate")].toString(),
                  c.paramsWritten ? QString::number(128000 + c.format) : QStringLiteral("kept"));
        // videocodecname appears only when a valid pair writes the whole parameter set, so its
        // presence matches paramsWritten.
        EXPECT_EQ(store.values.contains(QStringLiteral("videocodecname")), c.paramsWritten);
    }
}

// The first save, with addFilesDialogFolder unset, leaves the stored folder as it was. Only after
// addFilesDialogFolder is set does the save replace it.
TEST(Settings, DialogFolderOnlyAfterTheDialogReturnedFiles)
{
    MemorySettingsStorage store;
    store.values.insert(QStringLiteral("OpenVideoDialogPath"), QStringLiteral("/music/old"));
    Settings s;
    LoadSettings(store, s);
    SaveSettings(store, s, {}, {});
    EXPECT_EQ(store.values[QStringLiteral("OpenVideoDialogPath")].toString(), QStringLiteral("/music/old"));
    s.addFilesDialogFolder = QStringLiteral("/music/new");
    SaveSettings(store, s, {}, {});
    EXPECT_EQ(store.values[QStringLiteral("OpenVideoDialogPath")].toString(), QStringLiteral("/music/new"));
}

// m_failClose makes the memory store fail when it closes. SaveSettings reports this through the
// second callback with exactly one mark, "CLM_RegDataWrite", and the custom-profile callback still
// runs.
TEST(Settings, WriteFailureIsReportedAndCustomProfilesStillWritten)
{
    MemorySettingsStorage store;
    store.m_failClose = true;
    Settings s;
    QStringList marks;
    bool customWritten = false;
    SaveSettings(
        store, s, {},
        {[&] { customWritten = true; }, [&](const QString&, const QString& mark) { marks << mark; }});
    EXPECT_EQ(marks, QStringList{QStringLiteral("CLM_RegDataWrite")});
    EXPECT_TRUE(customWritten);
}

// Saves through the INI storage, then reads the file with plain QSettings to check that every key
// is present. Finally it loads the file back and compares the values.
TEST(IniSettings, RoundTripWritesEveryValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orvanta/Wavelorn.conf"));
    Settings s;
    // The comma and the accented letter both need quoting or escaping in an INI value, so they
    // test the storage's encoding.
    s.OutputPath = QStringLiteral("/home/u/Música, converted");
    s.TempFilesFolder = QStringLiteral("/tmp/t");
    s.UseAllCPUs = false;
    s.CustomCPUNumber = 3;
    s.lasteditedprofileind = 0;
    s.lasteditedformatind = 1;
    s.addFilesDialogFolder = QStringLiteral("/home/u/in");
    s.KeepFolderStructure = true;
    s.SkipExistingOutputs = true;
    s.KeepFileDates = true;
    s.Mirror = true;
    s.MirrorDeletes = true;
    s.SplitLongAudio = false;
    s.SplitCueImages = false;
    // Slashes, braces, a comma and a semicolon: each means something to an INI reader.
    s.OutputNamePattern = QStringLiteral("{albumartist}/{album}, {year}; {disc}/{track:02} - {title}");
    // One of the extras patterns holds a semicolon and brackets, which must also come back
    // unchanged.
    s.library = {true,
                 {QStringLiteral("cover.*"), QStringLiteral("Scans; [a-z]*.png")},
                 true,
                 300,
                 LossySourceMode::Skip,
                 PlaylistMode::Run};
    s.Mirror = true;
    s.MirrorDeletes = true;
    {
        IniSettingsStorage store(path);
        SaveSettings(store, s, catalogue(1, 2), {});
    }
    QSettings raw(path, QSettings::IniFormat);
    const char* names[] = {"userid",
                           "OutputPath",
                           "OpenVideoDialogPath",
                           "autoupdateyear",
                           "autoupdatemonth",
                           "autoupdateday",
                           "DonateDialogEnabled",
                           "ScreenShotsPath",
                           "recentformatind",
                           "recentprofileind",
                           "language",
                           "UseAllCPUs",
                           "CustomCPUNumber",
                           "TempFilesFolder",
                           "lasteditedformatind",
                           "lasteditedprofileind",
                           "KeepFolderStructure",
                           "OutputNamePattern",
                           "SkipExistingOutputs",
                           "KeepFileDates",
                           "Mirror",
                           "MirrorDeletes",
                           "SplitLongAudio",
                           "SplitCueImages",
                           "CopyExtras",
                           "ExtrasPatterns",
                           "WriteCover",
                           "CoverSize",
                           "LossySources",
                           "Playlists",
                           "Mirror",
                           "MirrorDeletes",
                           "videocodecname",
                           "videobitrate",
                           "framerate",
                           "videowidth",
                           "videoheight",
                           "audiocodecname",
                           "audiobitrate",
                           "samplerate",
                           "channels"};
    for (const char* name : names)
        EXPECT_TRUE(raw.contains(QString::fromLatin1(name))) << name;
    // The flag is stored as the text "0", which LoadSettings reads back as a number.
    EXPECT_EQ(raw.value(QStringLiteral("UseAllCPUs")).toString(), QStringLiteral("0"));

    IniSettingsStorage store(path);
    Settings back;
    LoadSettings(store, back);
    EXPECT_EQ(back.OutputPath, s.OutputPath);
    EXPECT_EQ(back.userid, s.userid);
    EXPECT_FALSE(back.UseAllCPUs);
    EXPECT_EQ(back.CustomCPUNumber, 3);
    EXPECT_EQ(back.OpenVideoDialogPath, QStringLiteral("/home/u/in"));
    // Last-edited format 1 of the one-profile catalogue has bit rate 128000 + 1, and the load
    // returns it in lastEdited.
    EXPECT_EQ(back.lastEdited.audiobitrate, QStringLiteral("128001"));
    EXPECT_TRUE(back.KeepFolderStructure);
    EXPECT_TRUE(back.SkipExistingOutputs);
    EXPECT_TRUE(back.KeepFileDates);
    EXPECT_TRUE(back.Mirror);
    EXPECT_TRUE(back.MirrorDeletes);
    EXPECT_FALSE(back.SplitLongAudio);
    EXPECT_FALSE(back.SplitCueImages);
    EXPECT_EQ(back.OutputNamePattern, s.OutputNamePattern);
    EXPECT_EQ(back.library, s.library);
    EXPECT_TRUE(back.Mirror);
    EXPECT_TRUE(back.MirrorDeletes);
}

// A cover size of 5, lossy mode 3, playlist mode -1 and a pattern list made only of a blank and a
// comma are all rejected, leaving LibraryOptions at its defaults. The second load shows that 0 is
// an accepted cover size that replaces 500, and that a real pattern replaces the list.
TEST(Settings, LibraryValuesOutOfRangeKeepTheirDefaults)
{
    MemorySettingsStorage store;
    store.values = {{QStringLiteral("CoverSize"), 5},
                    {QStringLiteral("LossySources"), 3},
                    {QStringLiteral("Playlists"), -1},
                    {QStringLiteral("ExtrasPatterns"), QStringLiteral(" , ")}};
    Settings s;
    LoadSettings(store, s);
    EXPECT_EQ(s.library, LibraryOptions{});
    store.values = {{QStringLiteral("CoverSize"), 0},
                    {QStringLiteral("ExtrasPatterns"), QStringLiteral("*.nfo")}};
    s.library.coverSize = 500;
    LoadSettings(store, s);
    EXPECT_EQ(s.library.coverSize, 0);
    EXPECT_EQ(s.library.extrasPatterns, QStringList{QStringLiteral("*.nfo")});
}

TEST(IniSettings, BrokenFilesNeverStopStartAndAreSetAsideAtSave)
{
    // A fixed seed makes the 8192 random bytes the same on every run.
    std::mt19937 rng(11);
    QByteArray random(8192, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    // Three broken files: random bytes, an INI cut off in the middle of a group header, and an
    // empty file. For each one, load and save must go through and leave a file that QSettings
    // reads without error and that holds a userid.
    const QByteArray contents[] = {random, QByteArray("[General]\nuserid=12\nlanguage=1\n[Gen"),
                                   QByteArray()};
    for (const QByteArray& content : contents) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Wavelorn.conf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        IniSettingsStorage store(path);
        Settings s;
        LoadSettings(store, s);
        SaveSettings(store, s, {}, {});
        QSettings raw(path, QSettings::IniFormat);
        EXPECT_EQ(raw.status(), QSettings::NoError);
        EXPECT_TRUE(raw.contains(QStringLiteral("userid")));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Wavelorn.conf"));
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write("[General]\nuserid=5\n");
    // Padding past MaxFileSize makes the storage refuse to read the file even though its first
    // lines are valid, so userid stays 0. The save then sets the file aside under one .unreadable-
    // name and writes a fresh file smaller than 4096 bytes.
    huge.resize(IniSettingsStorage::MaxFileSize + 10);
    huge.close();
    IniSettingsStorage store(path);
    Settings s;
    LoadSettings(store, s);
    EXPECT_EQ(s.userid, 0);
    SaveSettings(store, s, {}, {});
    EXPECT_LT(QFileInfo(path).size(), 4096);
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("Wavelorn.conf.unreadable-*")}).size(),
              1);
}

// The web addresses default to the project's own site, are written only where they were changed,
// and an empty stored address keeps its default.
TEST(Settings, WebAddressesWrittenOnlyWhenChanged)
{
    Settings s;
    for (const QString* address :
         {&s.web.HomePageAddress, &s.web.SupportPageAddress, &s.web.GuideAddress, &s.web.FacebookShareAddress,
          &s.web.TwitterShareAddress, &s.web.ShopPageAddress, &s.web.UpdateInfoAddress})
        EXPECT_TRUE(address->startsWith(QStringLiteral("https://wavelorn.org"))) << address->toStdString();
    // Two addresses and the update flag are changed. Only the changed addresses are written, so
    // HomePageAddress stays absent from the store.
    s.web.GuideAddress = QStringLiteral("https://mirror.example/guide");
    s.web.UpdateInfoAddress = QStringLiteral("https://mirror.example/download/version.html");
    s.CheckForUpdates = false;
    MemorySettingsStorage store;
    SaveSettings(store, s, {}, {});
    EXPECT_EQ(store.values.value(QStringLiteral("GuideAddress")).toString(),
              QStringLiteral("https://mirror.example/guide"));
    EXPECT_FALSE(store.values.contains(QStringLiteral("HomePageAddress")));

    // A stored value of only spaces counts as empty here.
    store.values.insert(QStringLiteral("SupportAddress"), QStringLiteral("  "));
    Settings back;
    LoadSettings(store, back);
    EXPECT_EQ(back.web.GuideAddress, QStringLiteral("https://mirror.example/guide"));
    EXPECT_EQ(back.web.SupportAddress, WebAddresses{}.SupportAddress);
    EXPECT_EQ(back.web.UpdateInfoAddress, s.web.UpdateInfoAddress);
    EXPECT_FALSE(back.CheckForUpdates);
}

// The loudness choices survive a round trip. ReplayGainMode 3 and NormalizeTarget 4 are out of
// range and fall back to Off and -18.0. normalize, still stored as true, is kept, which shows each
// value is checked on its own.
TEST(Settings, LoudnessChoicesRoundTripAndOutOfRangeReadsAsAbsent)
{
    MemorySettingsStorage store;
    Settings s;
    s.loudness = {ReplayGainMode::Album, true, -23.0};
    SaveSettings(store, s, {}, {});
    Settings again;
    LoadSettings(store, again);
    EXPECT_TRUE(again.loudness == s.loudness);

    store.values.insert(QStringLiteral("ReplayGainMode"), 3);
    store.values.insert(QStringLiteral("NormalizeTarget"), 4);
    Settings bad;
    LoadSettings(store, bad);
    EXPECT_EQ(bad.loudness.replayGain, ReplayGainMode::Off);
    EXPECT_EQ(bad.loudness.normalizeLufs, -18.0);
    EXPECT_TRUE(bad.loudness.normalize);
}
