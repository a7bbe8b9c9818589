/*
 * Checks two pieces of app logic that need no window: the command flags commandStates derives from
 * the list and run state, and the helpers that turn filter strings, dropped paths and command-line
 * arguments into file lists. The state test is table driven, with each named case holding the
 * inputs and the full expected CommandStates, and every flag compared separately. The path tests
 * build real files in a temporary folder, so the expected lists show the real sort order and the
 * real filtering.
 */
#include "app/command_state.h"
#include "app/media_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelorn;

namespace {

// One table row: a readable name, the inputs handed to commandStates, and the whole result
// expected back.
struct StateCase {
    const char* name;
    CommandInputs in;
    CommandStates expected;
};

// Google Test looks up PrintTo for parameter values, so a failing case is reported by its name
// rather than as a dump of the struct's bytes.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(CommandStateTest, CommandsFollowTheListAndTheRun)
{
    // Each flag gets its own expectation, so a failure names the exact command that went wrong.
    // The cases show the run state overriding the list: Running turns off everything except pause
    // and stop, and Paused brings convert back so it can resume.
    const StateCase& c = GetParam();
    const CommandStates s = commandStates(c.in);
    EXPECT_EQ(s.general, c.expected.general);
    EXPECT_EQ(s.items, c.expected.items);
    EXPECT_EQ(s.fileItems, c.expected.fileItems);
    EXPECT_EQ(s.convert, c.expected.convert);
    EXPECT_EQ(s.pause, c.expected.pause);
    EXPECT_EQ(s.stop, c.expected.stop);
}

// {listEmpty, anyChecked, run, dvdMode} -> {general, items, fileItems, convert, pause, stop}
INSTANTIATE_TEST_SUITE_P(Cases, CommandStateTest,
                         ::testing::Values(StateCase{"empty list at start",
                                                     {true, false, RunPhase::Idle, false},
                                                     {true, false, false, false, false, false}},
                                           StateCase{"loaded and checked",
                                                     {false, true, RunPhase::Idle, false},
                                                     {true, true, true, true, false, false}},
                                           StateCase{"nothing checked",
                                                     {false, false, RunPhase::Idle, false},
                                                     {true, true, true, false, false, false}},
                                           StateCase{"running",
                                                     {false, true, RunPhase::Running, false},
                                                     {false, false, false, false, true, true}},
                                           StateCase{"paused resumes",
                                                     {false, true, RunPhase::Paused, false},
                                                     {false, false, false, true, false, true}},
                                           StateCase{"after a run unchecks",
                                                     {false, false, RunPhase::Idle, false},
                                                     {true, true, true, false, false, false}},
                                           StateCase{"dvd titles stay together",
                                                     {false, true, RunPhase::Idle, true},
                                                     {true, true, false, true, false, false}}));

// Opening for writing creates an empty file, and QFile closes it when it leaves scope; only the
// file's existence matters to the tests.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(MediaPathsTest, FolderAddsItsMediaFilesInNaturalOrderAndFilesStayAsGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    // "track 2" must come before "track 10" (natural order), and the upper-case extensions must
    // still match the lower-case patterns; Cover.jpg and notes.txt match none of the patterns.
    for (const char* name : {"track 10.mp3", "track 2.mp3", "Cover.jpg", "notes.txt", "B.FLAC", "clip.M2TS"})
        touch(d.filePath(QString::fromUtf8(name)));
    // A folder named like a media file, with a media file inside it; the expected list has
    // neither, so the expansion adds neither the subfolder nor its contents.
    ASSERT_TRUE(d.mkdir(QStringLiteral("sub.mp3")));
    touch(d.filePath(QStringLiteral("sub.mp3/inner.mp3")));

    // Only the first group of the filter string gives patterns: the empty entry after the last ";"
    // and the second group's "*.avi" are dropped, and "*m2ts" is kept as written, without a dot.
    const QStringList patterns = mediaFilePatterns(QStringLiteral("All|*.mp3;*.flac;*m2ts;|Video|*.avi;"));
    ASSERT_EQ(patterns, (QStringList{"*.mp3", "*.flac", "*m2ts"}));

    const QString single = d.filePath(QStringLiteral("notes.txt"));
    const QString missing = d.filePath(QStringLiteral("gone.mp3"));
    // A file given directly stays even though notes.txt matches no pattern, and a path that does
    // not exist stays too; only the folder is replaced, in place, by its matching files.
    const QStringList names = expandMediaPaths({single, dir.path(), missing}, patterns);
    EXPECT_EQ(names, (QStringList{single, d.filePath("B.FLAC"), d.filePath("clip.M2TS"),
                                  d.filePath("track 2.mp3"), d.filePath("track 10.mp3"), missing}));
}

TEST(MediaPathsTest, CommandLineFilesSkipOptionsUntilTheEndMarker)
{
    const QString cwd = QDir::currentPath();
    // The first argument is the program and is skipped; relative names are joined to the current
    // folder, absolute ones are kept, "-style=fusion" is dropped as an option, and after "--" even
    // "-odd.wav" counts as a file.
    EXPECT_EQ(filesFromArguments({"wavelorn", "a.mp3", "-style=fusion", "/abs/b.flac", "--", "-odd.wav"}),
              (QStringList{cwd + "/a.mp3", "/abs/b.flac", cwd + "/-odd.wav"}));
    EXPECT_TRUE(filesFromArguments({"wavelorn"}).isEmpty());
}

} // namespace
