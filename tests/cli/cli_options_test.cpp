// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_options.h"
#include "terminal_progress.h"
#include "terminal_text.h"

#include "common/qt_printers.h"
#include "support/file_names.h"

#include <gtest/gtest.h>

using namespace wavelorn::cli;

namespace {
// Builds the argument list as the program sees it: the program's name comes first and each
// argument is read as UTF-8, so a tag value such as "Ana Belén" keeps its accent.
Command parse(std::initializer_list<const char*> args)
{
    QStringList list{QStringLiteral("wavelorn-cli")};
    for (const char* a : args)
        list << QString::fromUtf8(a);
    return parseCommandLine(list);
}
} // namespace

// Every convert option at once. Separate and "=" forms are mixed, and a file after "--" may start
// with "-".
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
    // ASSERT stops the test on a wrong kind, and streaming the parser's error makes the failure
    // say why.
    ASSERT_EQ(c.kind, Command::Convert) << c.error.toStdString();
    const ConvertOptions& o = c.convert;
    EXPECT_EQ(o.format, QStringLiteral("4/2"));
    EXPECT_EQ(o.run.outputFolder, QStringLiteral("/out"));
    EXPECT_EQ(o.run.jobs, 3);
    EXPECT_TRUE(o.join && o.dryRun && o.yes);
    EXPECT_EQ(o.run.splitLongAudio, false);
    ASSERT_TRUE(o.edits.trim.has_value());
    // Trim times are kept in microseconds: 00:00:01 gives 1,000,000 and 00:01:00 gives 60,000,000.
    EXPECT_EQ(o.edits.trim->first, 1000000);
    EXPECT_EQ(o.edits.trim->second, 60000000);
    EXPECT_EQ(o.edits.volume, 150);
    ASSERT_EQ(o.edits.tags.size(), 2);
    EXPECT_EQ(o.edits.tags[0].second, QStringLiteral("Ana Belén"));
    // Tag names are compared without case, so "Year" is stored as "year". The value after "=" is
    // kept whole, with its space and accent.
    EXPECT_EQ(o.edits.tags[1].first, QStringLiteral("year"));
    EXPECT_EQ(o.files, (QStringList{QStringLiteral("a.wav"), QStringLiteral("-odd name.wav")}));
}

// The library options: a bare --copy-extras or --playlist leaves the next argument a file, and a value
// is taken only after "=".
TEST(CliOptions, LibraryOptions)
{
    using wavelorn::LossySourceMode;
    using wavelorn::PlaylistMode;
    // The value after "--copy-extras=" is split at the comma and the space after it is dropped,
    // giving two patterns. "COPY" is accepted for LossySourceMode::Copy whatever its case.
    const Command all = parse({"convert", "--copy-extras=Cover.*, *.pdf", "--write-cover", "--cover-size",
                               "300", "--lossy-source", "COPY", "--playlist=run", "a.wav"});
    ASSERT_EQ(all.kind, Command::Convert) << all.error.toStdString();
    const wavelorn::RunChoices& r = all.convert.run;
    EXPECT_EQ(r.copyExtras, true);
    EXPECT_EQ(r.extrasPatterns, (QStringList{QStringLiteral("Cover.*"), QStringLiteral("*.pdf")}));
    EXPECT_EQ(r.writeCover, true);
    EXPECT_EQ(r.coverSize, 300);
    EXPECT_EQ(r.lossySources, LossySourceMode::Copy);
    EXPECT_EQ(r.playlists, PlaylistMode::Run);
    EXPECT_EQ(all.convert.files, QStringList{QStringLiteral("a.wav")});

    // With no "=", "lib" is not taken as a playlist value but left as the file, and --playlist
    // alone means PerFolder.
    const Command bare = parse({"convert", "--copy-extras", "--playlist", "lib"});
    ASSERT_EQ(bare.kind, Command::Convert) << bare.error.toStdString();
    EXPECT_EQ(bare.convert.run.copyExtras, true);
    EXPECT_FALSE(bare.convert.run.extrasPatterns.has_value()) << "the setting's patterns stand";
    EXPECT_EQ(bare.convert.run.playlists, PlaylistMode::PerFolder);
    EXPECT_EQ(bare.convert.files, QStringList{QStringLiteral("lib")});

    // Each --no- form sets its choice to false or Off rather than leaving it unset, and a cover
    // size of 0 is accepted.
    const Command off = parse(
        {"convert", "--no-copy-extras", "--no-write-cover", "--no-playlist", "--cover-size=0", "a.wav"});
    ASSERT_EQ(off.kind, Command::Convert) << off.error.toStdString();
    EXPECT_EQ(off.convert.run.copyExtras, false);
    EXPECT_EQ(off.convert.run.writeCover, false);
    EXPECT_EQ(off.convert.run.playlists, PlaylistMode::Off);
    EXPECT_EQ(off.convert.run.coverSize, 0);

    // Each of these is refused: a cover size of 15 (though 0 and 300 pass), a size that is not a
    // number, an unknown lossy mode or playlist mode, a pattern list with nothing between its
    // commas, and a pattern starting with "..".
    for (const auto& args : std::initializer_list<std::initializer_list<const char*>>{
             {"convert", "--cover-size", "15", "a.wav"},
             {"convert", "--cover-size", "big", "a.wav"},
             {"convert", "--lossy-source", "sometimes", "a.wav"},
             {"convert", "--playlist=album", "a.wav"},
             {"convert", "--copy-extras=,", "a.wav"},
             {"convert", "--copy-extras=../*.jpg", "a.wav"}}) {
        const Command refused = parse(args);
        // The argument after "convert" names the failing case in the test's output.
        EXPECT_EQ(refused.kind, Command::Invalid) << *(args.begin() + 1);
    }
}

TEST(CliOptions, LoudnessOptions)
{
    // A nullopt expectation means that the option was not given and the run choice stays unset.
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
    // The file count shows where the options end: with "--normalize=-23.5", both a.wav and b.wav
    // are files.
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
    // Each case must be refused, and its error must contain the given text, so the user is told
    // which option or value was wrong.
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
        {{"probe"}, "at least one file"},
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
    // In the "Year=2147483648" case the error names 2147483647, the largest int, and "25:00:00" is
    // refused as a trim time.
    for (const auto& c : cases) {
        const Command cmd = parse(c.args);
        EXPECT_EQ(cmd.kind, Command::Invalid) << c.mentions;
        EXPECT_TRUE(cmd.error.contains(QString::fromLatin1(c.mentions))) << cmd.error.toStdString();
    }
    // The limits are not too strict: "+7" is a track and 0 is a year.
    EXPECT_EQ(parse({"convert", "--tag", "track=+7", "--tag", "year=0", "a.wav"}).kind, Command::Convert);
    // No arguments at all asks for help rather than being an error.
    EXPECT_EQ(parse({}).kind, Command::Help);
    EXPECT_EQ(parse({"formats", "--lang", "2"}).language, 2);

    // Both spellings of --dvd give the same probe, with the disc's path as the only probe file.
    for (const Command& dvd :
         {parse({"probe", "--dvd", "/media/dvd"}), parse({"probe", "--dvd=/media/dvd"})}) {
        EXPECT_EQ(dvd.kind, Command::Probe);
        EXPECT_TRUE(dvd.probeDvd);
        EXPECT_EQ(dvd.probeFiles, QStringList{QStringLiteral("/media/dvd")});
    }
    EXPECT_FALSE(parse({"probe", "a.mp4"}).probeDvd);
}

// What every command shares: -h asks for its own help whatever else is there, -q and -v, and "--"
// ends the options so that a file may start with "-".
TEST(CliOptions, EveryCommandTakesHelpQuietVerboseAndTheEndOfOptions)
{
    // Runs the same checks for each of the five commands.
    for (const char* command : {"formats", "convert", "probe", "snapshot", "record"}) {
        SCOPED_TRACE(command);
        for (const char* help : {"-h", "--help"}) {
            // The help flag does not hide an earlier mistake: the unknown option still makes the
            // command Invalid.
            const Command c = parse({command, "--bogus-before-help", help});
            // An unknown option before -h is still an error; -h alone or with good options is help.
            EXPECT_EQ(c.kind, Command::Invalid);
            // Alone, -h gives help whose topic is the command, and that command's usage text names
            // "wavelorn-cli <command>".
            const Command asked = parse({command, help});
            EXPECT_EQ(asked.kind, Command::Help);
            EXPECT_EQ(asked.topic, QString::fromLatin1(command));
            EXPECT_TRUE(
                usageText(asked.topic).contains(QStringLiteral("wavelorn-cli ") + QLatin1String(command)));
        }
    }
    EXPECT_EQ(parse({"help", "probe"}).topic, QStringLiteral("probe"));
    EXPECT_EQ(parse({"--version"}).kind, Command::Version);

    const Command quiet = parse({"convert", "-q", "a.wav"});
    EXPECT_EQ(quiet.verbosity, Verbosity::Quiet);
    EXPECT_EQ(parse({"probe", "--verbose", "a.wav"}).verbosity, Verbosity::Verbose);

    // After "--", even "--help" and a lone "-" are file names. With no -n given, noClobber stays
    // false.
    const Command dashes = parse({"convert", "-f", "mp3", "--", "-n.wav", "--help", "-"});
    ASSERT_EQ(dashes.kind, Command::Convert) << dashes.error.toStdString();
    EXPECT_EQ(dashes.convert.files, (QStringList{"-n.wav", "--help", "-"}));
    EXPECT_FALSE(dashes.convert.run.noClobber);
    EXPECT_EQ(parse({"probe", "--", "-a.mp4", "b.mp4"}).probeFiles, (QStringList{"-a.mp4", "b.mp4"}));
    // The snapshot command's positional arguments are the file, the time and the output, and after
    // "--" each of them may start with "-".
    const Command snapshot = parse({"snapshot", "--", "-clip.mp4", "00:00:01", "-x.jpg"});
    ASSERT_EQ(snapshot.kind, Command::Snapshot) << snapshot.error.toStdString();
    EXPECT_EQ(snapshot.snapshotFile, QStringLiteral("-clip.mp4"));
    EXPECT_EQ(snapshot.snapshotOut, QStringLiteral("-x.jpg"));
    // formats takes no files, so an argument after "--" is still an error.
    EXPECT_EQ(parse({"formats", "--", "x"}).kind, Command::Invalid);
}

TEST(CliOptions, UsageErrorsNameTheHelpAndPrintNoneOfIt)
{
    // Each usage error is printed as "wavelorn-cli: <error>" followed by a pointer to the
    // command's help. An unknown command points to the general help instead.
    const struct {
        std::initializer_list<const char*> args;
        const char* text;
    } cases[] = {
        {{"convert", "--bogus", "a.wav"},
         "wavelorn-cli: unknown option: --bogus\nTry 'wavelorn-cli convert --help'.\n"},
        {{"probe"}, "wavelorn-cli: probe needs at least one file\nTry 'wavelorn-cli probe --help'.\n"},
        {{"transcode"}, "wavelorn-cli: unknown command: transcode\nTry 'wavelorn-cli --help'.\n"},
        {{"formats", "--json", "--names"},
         "wavelorn-cli: --json and --names do not go together\nTry 'wavelorn-cli formats --help'.\n"},
    };
    for (const auto& c : cases) {
        const Command cmd = parse(c.args);
        ASSERT_EQ(cmd.kind, Command::Invalid);
        EXPECT_EQ(usageErrorText(cmd), QString::fromUtf8(c.text));
    }
}

TEST(CliOptions, ListsOfFilesAndNoClobber)
{
    // -n sets noClobber and -0 makes the list from --files-from read as NUL-separated.
    const Command c = parse({"convert", "-n", "-0", "--files-from", "list.txt", "a.wav"});
    ASSERT_EQ(c.kind, Command::Convert) << c.error.toStdString();
    EXPECT_TRUE(c.convert.run.noClobber);
    EXPECT_TRUE(c.convert.nulSeparated);
    EXPECT_EQ(c.convert.filesFrom, QStringLiteral("list.txt"));
    // A list alone is enough; the standard input is read once at most.
    EXPECT_EQ(parse({"convert", "--files-from=-"}).kind, Command::Convert);
    // The list from "-" and a file named "-" would both read the standard input, so the pair is
    // refused.
    EXPECT_EQ(parse({"convert", "--files-from=-", "-"}).kind, Command::Invalid);
    const Command probe = parse({"probe", "--json", "-0", "--files-from", "-"});
    ASSERT_EQ(probe.kind, Command::Probe) << probe.error.toStdString();
    EXPECT_TRUE(probe.json && probe.probeNul);

    // Names are bytes: a line break or a NUL ends one, nothing else is changed or dropped.
    const QByteArray lines("one.wav\nLatin \xe9.wav\n\nwith\r.wav\n");
    // Four lines with one of them empty give three names. The empty line is dropped, "\r" stays in
    // the name, and the non-ASCII byte comes back unchanged through toBytes.
    const QStringList names = namesFromList(lines, false);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(wavelorn::filenames::toBytes(names[1]), QByteArray("Latin \xe9.wav"));
    EXPECT_EQ(names[2], QStringLiteral("with\r.wav"));
    // The length of 14 is passed because the literal holds NULs, which would end a plain C string
    // early. In NUL mode a line break is part of a name.
    const QStringList nul = namesFromList(QByteArray("a\nb.wav\0c.wav\0", 14), true);
    EXPECT_EQ(nul, (QStringList{QStringLiteral("a\nb.wav"), QStringLiteral("c.wav")}));
}

// The manual pages and the completions are made from the tables --help prints.
TEST(CliOptions, ManualPagesAndCompletionsFollowTheOptionTables)
{
    // roff escapes each hyphen as "\-", so each option is searched for in that form.
    const QString page = manPage(QStringLiteral("wavelorn-cli"));
    EXPECT_TRUE(page.startsWith(QStringLiteral(".TH WAVELORN-CLI 1")));
    for (const char* option : {"\\-\\-no\\-clobber", "\\-\\-files\\-from", "\\-\\-json", "\\-\\-fps"})
        EXPECT_TRUE(page.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(manPage(QStringLiteral("wavelorn")).contains(QStringLiteral("\\-\\-version")));
    // Each supported shell's script must offer the format names and the --no-clobber option.
    for (const char* shell : {"bash", "zsh", "fish"}) {
        const QString script = completionScript(QString::fromLatin1(shell));
        EXPECT_TRUE(script.contains(QStringLiteral("formats --names"))) << shell;
        EXPECT_TRUE(script.contains(QStringLiteral("no-clobber"))) << shell;
    }
    // A shell without a script gets an empty string rather than an error.
    EXPECT_TRUE(completionScript(QStringLiteral("csh")).isEmpty());
}

TEST(CliOptions, ConvertADvd)
{
    // The audio stream may be given in hex ("0x81"), and --subtitle takes the "=" form.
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
    // A DVD conversion takes its input from the disc, so the file list stays empty.
    EXPECT_TRUE(o.files.isEmpty());

    // "all" sets allTitles and leaves the single title empty. An audio stream of 0 is accepted,
    // and with no --subtitle the subtitle stays unset.
    const Command all = parse({"convert", "--dvd=/dev/sr0", "--title", "all", "--audio", "0"});
    ASSERT_EQ(all.kind, Command::Convert) << all.error.toStdString();
    EXPECT_TRUE(all.convert.dvd.allTitles);
    EXPECT_FALSE(all.convert.dvd.title);
    EXPECT_EQ(all.convert.dvd.audio, 0);
    EXPECT_FALSE(all.convert.dvd.subtitle);
}

TEST(TerminalText, ControlCharactersAreShownNotSent)
{
    // The "csi" literal is split in two so that the hex escape stops at 9b; otherwise "31" would
    // be read as more hex digits.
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
    // barLine passes its title through the same escaping, so the title's escape sequence, newline
    // and BEL never reach the terminal raw.
    EXPECT_FALSE(bar.contains(QChar(0x1b)) || bar.contains(QLatin1Char('\n')) || bar.contains(QChar(7)));
}
