#include "cli_options.h"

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
                             "-y",
                             "a.wav",
                             "--",
                             "-odd name.wav"});
    ASSERT_EQ(c.kind, Command::Convert) << c.error.toStdString();
    const ConvertOptions& o = c.convert;
    EXPECT_EQ(o.format, QStringLiteral("4/2"));
    EXPECT_EQ(o.outputFolder, QStringLiteral("/out"));
    EXPECT_EQ(o.jobs, 3);
    EXPECT_TRUE(o.join && o.dryRun && o.yes);
    ASSERT_TRUE(o.trim.has_value());
    EXPECT_EQ(o.trim->first, 1000000);
    EXPECT_EQ(o.trim->second, 60000000);
    EXPECT_EQ(o.volume, 150);
    ASSERT_EQ(o.tags.size(), 2);
    EXPECT_EQ(o.tags[0].second, QStringLiteral("Ana Belén"));
    EXPECT_EQ(o.tags[1].first, QStringLiteral("year"));
    EXPECT_EQ(o.files, (QStringList{QStringLiteral("a.wav"), QStringLiteral("-odd name.wav")}));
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
        {{"convert", "--jobs", "0", "a.wav"}, "--jobs"},
        {{"convert", "--bogus", "a.wav"}, "--bogus"},
        {{"probe"}, "one file"},
        {{"formats", "--lang", "x"}, "--lang"},
        {{"transcode"}, "transcode"},
    };
    for (const auto& c : cases) {
        const Command cmd = parse(c.args);
        EXPECT_EQ(cmd.kind, Command::Invalid) << c.mentions;
        EXPECT_TRUE(cmd.error.contains(QString::fromLatin1(c.mentions))) << cmd.error.toStdString();
    }
    EXPECT_EQ(parse({}).kind, Command::Help);
    EXPECT_EQ(parse({"formats", "--lang", "2"}).language, 2);
}
