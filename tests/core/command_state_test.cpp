// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/command_state.h"
#include "core/media_paths.h"
#include "support/file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavelorn;

namespace {

// One row of the table: a readable case name, the inputs given to commandStates, and the six
// enable flags it must return.
struct StateCase {
    const char* name;
    CommandInputs in;
    CommandStates expected;
};

// GoogleTest calls this overload when it prints a case, so a failing row is reported by its name
// rather than as the struct's raw bytes.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(CommandStateTest, CommandsFollowTheListAndTheRun)
{
    const StateCase& c = GetParam();
    // Each flag is compared on its own, so a failure names exactly which command came out wrong
    // instead of only saying that the whole struct differs.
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

// Opening for writing creates an empty file. These tests only need each entry's name and type,
// never its contents.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The folder is given with a trailing slash, between a lone non-media file and a path that does
// not exist. Both of those are kept as given, in their places. Inside the folder, "track 2" sorts
// before "track 10" and "Album 2" before "Album 10". Extensions match in any case. A folder named
// like media ("sub.mp3") is entered. Dot-names are neither added nor counted.
TEST(MediaPathsTest, FolderAddsEveryMediaFileBelowItInNaturalOrderAndFilesStayAsGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    for (const char* folder : {"lib/Artist/Album 10", "lib/Artist/Album 2", "lib/sub.mp3", "lib/.hidden"})
        ASSERT_TRUE(d.mkpath(QString::fromUtf8(folder)));
    for (const char* name :
         {"lib/track 10.mp3", "lib/track 2.mp3", "lib/Cover.jpg", "lib/notes.txt", "lib/B.FLAC",
          "lib/clip.M2TS", "lib/.wl-x.mp3", "lib/sub.mp3/inner.mp3", "lib/Artist/Album 10/1.mp3",
          "lib/Artist/Album 2/1.mp3", "lib/Artist/Album 2/cover.png", "lib/.hidden/h.mp3"})
        touch(d.filePath(QString::fromUtf8(name)));
    // A loop back to the top, a second way into a folder already added, and a link to nowhere.
    ASSERT_EQ(::symlink("..", d.filePath("lib/Artist/up").toLocal8Bit().constData()), 0);
    // A second way into Artist, and "up" loops back to the top. Each file must still appear once,
    // so the expected list holds no Zalias or up paths.
    ASSERT_EQ(::symlink("Artist", d.filePath("lib/Zalias").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("gone.mp3", d.filePath("lib/dangling.mp3").toLocal8Bit().constData()), 0);
    // A FIFO named like media is counted as skipped rather than added, like the dangling link
    // above.
    ASSERT_EQ(::mkfifo(d.filePath("lib/pipe.mp3").toLocal8Bit().constData(), 0600), 0);

    const QString single = d.filePath(QStringLiteral("lib/notes.txt"));
    const QString missing = d.filePath(QStringLiteral("gone.mp3"));
    const MediaPaths paths = collectMediaPaths({single, dir.path() + QStringLiteral("/lib/"), missing});
    const QStringList relative{"B.FLAC",
                               "clip.M2TS",
                               "track 2.mp3",
                               "track 10.mp3",
                               "Artist/Album 2/1.mp3",
                               "Artist/Album 10/1.mp3",
                               "sub.mp3/inner.mp3"};
    QStringList expected{single};
    for (const QString& r : relative)
        expected << d.filePath(QStringLiteral("lib/") + r);
    expected << missing;
    EXPECT_EQ(paths.files, expected);
    // relativePaths runs parallel to files. An entry given directly, rather than found below a
    // folder, gets an empty string.
    EXPECT_EQ(paths.relativePaths, QStringList{QString()} + relative + QStringList{QString()});
    // Cover.jpg, notes.txt, cover.png, the dangling link and the pipe; hidden names are not counted.
    EXPECT_EQ(paths.skippedFiles, 5);
    EXPECT_TRUE(paths.unreadableFolders.isEmpty());

    // An output folder inside the library is left out, however it is spelled.
    const MediaPaths outside = collectMediaPaths({d.filePath(QStringLiteral("lib"))},
                                                 {d.filePath(QStringLiteral("lib/Zalias/../sub.mp3/"))});
    EXPECT_FALSE(outside.relativePaths.contains(QStringLiteral("sub.mp3/inner.mp3")));
    EXPECT_EQ(outside.files.size(), relative.size() - 1);
}

TEST(MediaPathsTest, UnreadableFolderIsNamedAndTheRestIsAdded)
{
    // Root bypasses permission bits, so the folder would still be readable and the test could not
    // fail the way it means to.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath(QStringLiteral("closed")));
    touch(d.filePath(QStringLiteral("closed/in.mp3")));
    touch(d.filePath(QStringLiteral("open.mp3")));
    // With write but no read or search permission, the folder cannot be listed, so its file can
    // only be reported through unreadableFolders.
    ASSERT_TRUE(QFile::setPermissions(d.filePath(QStringLiteral("closed")), QFileDevice::WriteOwner));
    const MediaPaths paths = collectMediaPaths({dir.path()});
    // Permissions are restored before the checks, so QTemporaryDir can delete the folder even when
    // an expectation fails.
    QFile::setPermissions(d.filePath(QStringLiteral("closed")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(paths.files, QStringList{d.filePath(QStringLiteral("open.mp3"))});
    EXPECT_EQ(paths.unreadableFolders, QStringList{d.filePath(QStringLiteral("closed"))});
}

// Names in Latin-1 and the like are added with the bytes the system gave, as a name given by itself
// is: a folder of them is not "not media".
TEST(MediaPathsTest, NamesThatAreNotUtf8AreAddedAsTheirBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = filenames::toBytes(dir.path());
    // Two audio names and one image, written as raw non-UTF-8 bytes through open(). Qt's own file
    // calls are bypassed so the bytes reach the disk unchanged.
    const QList<QByteArray> names{"Bj\xf6rk - J\xf3ga.mp3", "caf\xe9.wav", "cover \xe9.jpg"};
    for (const QByteArray& name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const MediaPaths paths = collectMediaPaths({dir.path()});
    // The image is the single skipped file. The two audio files keep their byte order, and since
    // they sit directly in the given folder, the relative path is just the name's bytes.
    ASSERT_EQ(paths.files.size(), 2);
    EXPECT_EQ(filenames::toBytes(paths.files[0]), folder + '/' + names[0]);
    EXPECT_EQ(filenames::toBytes(paths.files[1]), folder + '/' + names[1]);
    EXPECT_EQ(filenames::toBytes(paths.relativePaths[1]), names[1]);
    EXPECT_EQ(paths.skippedFiles, 1);
}

// A file manager percent-encodes the name's bytes; they come back whatever they are.
TEST(MediaPathsTest, DroppedUrlsKeepTheNamesBytes)
{
    // %E9 alone is not valid UTF-8, yet the byte comes back unchanged. The next URL is valid UTF-8
    // and is decoded as text.
    EXPECT_EQ(filenames::toBytes(fileNameFromUrl(QUrl::fromEncoded("file:///music/caf%E9%201.wav"))),
              QByteArray("/music/caf\xe9 1.wav"));
    EXPECT_EQ(fileNameFromUrl(QUrl::fromEncoded("file:///music/%C3%A9t%C3%A9.mp3")),
              QString::fromUtf8("/music/été.mp3"));
    // A localhost host is accepted and %23 decodes to a literal '#'. A non-file scheme yields an
    // empty name.
    EXPECT_EQ(fileNameFromUrl(QUrl::fromEncoded("file://localhost/a%23b.mp3")), QStringLiteral("/a#b.mp3"));
    EXPECT_TRUE(fileNameFromUrl(QUrl(QStringLiteral("https://example.org/song.mp3"))).isEmpty());
}

TEST(MediaPathsTest, CommandLineFilesSkipOptionsUntilTheEndMarker)
{
    const QString cwd = QDir::currentPath();
    // Index 0, the program name, is dropped and the "-style=fusion" option is skipped. Relative
    // names resolve against the working directory. After "--", even a leading dash is a file name.
    EXPECT_EQ(filesFromArguments({"wavelorn", "a.mp3", "-style=fusion", "/abs/b.flac", "--", "-odd.wav"}),
              (QStringList{cwd + "/a.mp3", "/abs/b.flac", cwd + "/-odd.wav"}));
    // With only the program name there are no files, so the result is empty.
    EXPECT_TRUE(filesFromArguments({"wavelorn"}).isEmpty());
}

} // namespace
