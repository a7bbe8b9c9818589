#include "cli_options.h"
#include "terminal_progress.h"
#include "terminal_text.h"

#include "common/qt_printers.h"

#include <gtest/gtest.h>

using namespace wavelorn::cli;

namespace {
Command parse(std::initializer_list<const char*> args)
{
    QStringList list{QStringLiteral("wavelorn-cli")};
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return parseCommandLine(list);
}
} // namespace

TEST(CliOptions, ConvertWithEveryOption)
{
    const Command c = parse({"convert",
                             "-f",
                             "4/2",
                             "--output=/out",
                             "-j",
                             "3",
                             "--join",
                             "--trim",
                             "00:00:01-00:01:00",
                             "--volume",
                             "150",
                             "--tag",
                             "artist=Ana Belén",
                             "--tag",
                             "Year=1999",
                             "--dry-run",
                             "--no-split",
                             "-y",
                             "a.wav",
                             "--",
                             "-odd name.wav"});
    ASSERT_EQ(c.kind, Command::Convert) << c.error.toStdString();
    const ConvertOptions& o = c.convert;
    EXPECT_EQ(o.format, QStringLiteral("4/2"));
    EXPECT_EQ(o.run.outputFolder, QStringLiteral("/out"));
    EXPECT_EQ(o.run.jobs, 3);
    EXPECT_TRUE(o.join && o.dryRun && o.yes);
    EXPECT_EQ(o.run.splitLongAudio, false);
    ASSERT_TRUE(o.edits.trim.has_value());
    EXPECT_EQ(o.edits.trim->first, 1000000);
    EXPECT_EQ(o.edits.trim->second, 60000000);
    EXPECT_EQ(o.edits.volume, 150);
    ASSERT_EQ(o.edits.tags.size(), 2);
    EXPECT_EQ(o.edits.tags[0].second, QStringLiteral("Ana Belén"));
    EXPECT_EQ(o.edits.tags[1].first, QStringLiteral("year"));
    EXPECT_EQ(o.files, (QStringList{QStringLiteral("a.wav"), QStringLiteral("-odd name.wav")}));
}

TEST(CliOptions, LoudnessOptions)
{
    const struct {
        std::initializer_list<const char*> args;
        std::optional<wavelorn::ReplayGainMode> replayGain;
        std::optional<double> normalize;
        int files;
    } cases[] = {
        {{"convert", "a.wav"}, std::nullopt, std::nullopt, 1},
        {{"convert", "--replaygain", "Album", "a.wav"}, wavelorn::ReplayGainMode::Album, std::nullopt, 1},
        {{"convert", "--replaygain=off", "a.wav"}, wavelorn::ReplayGainMode::Off, std::nullopt, 1},
        // A bare --normalize takes the default target and leaves the next argument a file.
        {{"convert", "--normalize", "a.wav"}, std::nullopt, -18.0, 1},
        {{"convert", "--normalize=-23.5", "a.wav", "b.wav"}, std::nullopt, -23.5, 2},
    };
    for (const auto& c : cases) {
        const Command command = parse(c.args);
        ASSERT_EQ(command.kind, Command::Convert) << command.error.toStdString();
        EXPECT_EQ(command.convert.run.replayGain, c.replayGain);
        EXPECT_EQ(command.convert.run.normalizeLufs, c.normalize);
        EXPECT_EQ(command.convert.files.size(), c.files);
    }
}

TEST(CliOptions, MistakesAreNamed)
{
    const struct {
        std::initializer_list<const char*> args;
        const char* mentions;
    } cases[] = {
        {{"convert"}, "at least one file"},
        {{"convert", "--trim", "00:01:00-00:00:10", "a.wav"}, "--trim"},
        {{"convert", "--trim", "25:00:00-26:00:00", "a.wav"}, "--trim"},
        {{"convert", "--volume", "-5", "a.wav"}, "--volume"},
        {{"convert", "--tag", "composer=x", "a.wav"}, "composer"},
        {{"convert", "--tag", "track=abc", "a.wav"}, "\"abc\""},
        {{"convert", "--tag", "year=-5", "a.wav"}, "\"-5\""},
        {{"convert", "--tag", "Year=2147483648", "a.wav"}, "2147483647"},
        {{"convert", "--tag", "track=", "a.wav"}, "--tag track"},
        {{"convert", "--jobs", "0", "a.wav"}, "--jobs"},
        {{"convert", "--replaygain", "loud", "a.wav"}, "--replaygain"},
        {{"convert", "--normalize=0", "a.wav"}, "--normalize"},
        {{"convert", "--normalize=abc", "a.wav"}, "--normalize"},
        {{"convert", "--bogus", "a.wav"}, "--bogus"},
        {{"probe"}, "one file"},
        {{"probe", "--dvd"}, "--dvd"},
        {{"probe", "--dvd", "/dev/sr0", "extra"}, "--dvd"},
        {{"formats", "--lang", "x"}, "--lang"},
        {{"convert", "--title", "2", "a.wav"}, "need --dvd"},
        {{"convert", "--dvd", "/media/dvd", "a.wav"}, "takes no files"},
        {{"convert", "--dvd"}, "--dvd needs"},
        {{"convert", "--dvd", "/d", "--title", "0"}, "--title"},
        {{"convert", "--dvd", "/d", "--title", "2", "--title", "all"}, "not both"},
        {{"convert", "--dvd", "/d", "--chapters", "3-2"}, "--chapters"},
        {{"convert", "--dvd", "/d", "--chapters", "2"}, "--chapters"},
        {{"convert", "--dvd", "/d", "--audio", "0xZZ"}, "--audio"},
        {{"convert", "--dvd", "/d", "--subtitle", "300"}, "--subtitle"},
        {{"transcode"}, "transcode"},
    };
    for (const auto& c : cases) {
        const Command cmd = parse(c.args);
        EXPECT_EQ(cmd.kind, Command::Invalid) << c.mentions;
        EXPECT_TRUE(cmd.error.contains(QString::fromLatin1(c.mentions))) << cmd.error.toStdString();
    }
    EXPECT_EQ(parse({"convert", "--tag", "track=+7", "--tag", "year=0", "a.wav"}).kind, Command::Convert);
    EXPECT_EQ(parse({}).kind, Command::Help);
    EXPECT_EQ(parse({"formats", "--lang", "2"}).language, 2);

    for (const Command& dvd :
         {parse({"probe", "--dvd", "/media/dvd"}), parse({"probe", "--dvd=/media/dvd"})}) {
        EXPECT_EQ(dvd.kind, Command::Probe);
        EXPECT_TRUE(dvd.probeDvd);
        EXPECT_EQ(dvd.probeFile, QStringLiteral("/media/dvd"));
    }
    EXPECT_FALSE(parse({"probe", "a.mp4"}).probeDvd);
}

TEST(CliOptions, ConvertADvd)
{
    const Command c = parse({"convert", "--dvd", "/media/dvd", "--title", "3", "--chapters", "2-5", "--audio",
                             "0x81", "--subtitle=33", "-o", "/out"});
    ASSERT_EQ(c.kind, Command::Convert) << c.error.toStdString();
    const ConvertOptions& o = c.convert;
    EXPECT_EQ(o.dvdPath, QStringLiteral("/media/dvd"));
    EXPECT_EQ(o.dvd.title, 3);
    EXPECT_FALSE(o.dvd.allTitles);
    EXPECT_EQ(o.dvd.chapters, std::make_pair(2, 5));
    EXPECT_EQ(o.dvd.audio, 0x81);
    EXPECT_EQ(o.dvd.subtitle, 33);
    EXPECT_TRUE(o.files.isEmpty());

    const Command all = parse({"convert", "--dvd=/dev/sr0", "--title", "all", "--audio", "0"});
    ASSERT_EQ(all.kind, Command::Convert) << all.error.toStdString();
    EXPECT_TRUE(all.convert.dvd.allTitles);
    EXPECT_FALSE(all.convert.dvd.title);
    EXPECT_EQ(all.convert.dvd.audio, 0);
    EXPECT_FALSE(all.convert.dvd.subtitle);
}

TEST(TerminalText, ControlCharactersAreShownNotSent)
{
    const struct {
        const char16_t* text;
        LineBreaks breaks;
        const char* shown;
    } cases[] = {
        {u"plain Canción 東京", LineBreaks::Escape, "plain Canción 東京"},
        {u"\x1b[2Jname\x07", LineBreaks::Escape, "\\x1B[2Jname\\x07"},
        {u"a\rb\x7f", LineBreaks::Keep, "a\\x0Db\\x7F"},
        {u"csi\x9b"
         u"31m",
         LineBreaks::Escape, "csi\\u009B31m"},
        {u"two\nlines\tand tab", LineBreaks::Escape, "two\\x0Alines\\x09and tab"},
        {u"two\nlines\tand tab", LineBreaks::Keep, "two\nlines\tand tab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalText(QString::fromUtf16(c.text), c.breaks), QString::fromUtf8(c.shown)) << c.shown;
    // A bar line stays one line and carries no escape of the title's own.
    const QString bar =
        TerminalProgress::barLine(QStringLiteral("\x1b]0;title\x07\n"), 50, QStringLiteral("50%"), 10);
    EXPECT_FALSE(bar.contains(QChar(0x1b)) || bar.contains(QLatin1Char('\n')) || bar.contains(QChar(7)));
}
