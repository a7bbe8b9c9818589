// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/media_fixtures.h"
#include "engine/output/output_file.h"

namespace {

namespace fs = std::filesystem;
using engine::output::OutputFile;
using engine::output::TemporaryFile;

// Sets the access and modification times of `path` (of a link itself, not its target) `seconds` back.
void age(const fs::path& path, int seconds)
{
    timespec then{};
    clock_gettime(CLOCK_REALTIME, &then);
    then.tv_sec -= seconds;
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void writeAged(const fs::path& path, int seconds)
{
    std::ofstream(path) << "part of an output";
    age(path, seconds);
}

bool present(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

// Ends and reaps the child unless the test already did, so a failed assertion leaves no process.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Whether a new open file description of `path` could take its lock now.
bool lockable(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

TEST(OutputFileSweep, RemovesOnlyUnlockedTemporaryFiles)
{
    testmedia::TempDir dir;
    // Left by killed runs: however recent, nobody holds them.
    const std::vector<fs::path> left = {dir / ".wl-a1B2c3.part", dir / ".wl-fresh0.part",
                                        dir / ".wl-Zq9x0A.gain"};
    writeAged(left[0], 120);
    writeAged(left[1], 0);
    writeAged(left[2], 0);

    // Locks are per open file description, so this process's own descriptor holds this one as a
    // run in another process would.
    const fs::path held = dir / ".wl-held00.part";
    writeAged(held, 120);
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    // Old and unlocked, but no part file: a link named like one, its target, a pipe and a folder
    // named like one, and files whose names only look alike.
    const fs::path victim = dir / "victim.mp3";
    writeAged(victim, 120);
    const fs::path link = dir / ".wl-link00.part";
    fs::create_symlink(victim, link);
    age(link, 120);
    const fs::path fifo = dir / ".wl-fifo00.part";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    age(fifo, 120);
    const fs::path folder = dir / ".wl-dir000.part";
    fs::create_directory(folder);
    age(folder, 120);
    std::vector<fs::path> kept = {held, victim, link, fifo, folder};
    for (const char* name : {".wl-abcdefg.part", ".wl-abcde.part", ".wl-abcdef.part.mp3", "x.wl-abcdef.part",
                             ".wl-abcdef.partial", "wl-abcdef.part", ".wl-abc-ef.part", ".wl-abcdef.gain.mp3",
                             ".wl-abcdef.gai", ".song.mp3.a1B2c3"}) {
        writeAged(dir / name, 120);
        kept.push_back(dir / name);
    }

    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create((dir / "out.mp3").string(), error)) << error;
    ASSERT_TRUE(present(file.tempPath()));

    for (const fs::path& path : left)
        EXPECT_FALSE(present(path)) << path;
    for (const fs::path& path : kept)
        EXPECT_TRUE(present(path)) << path;
    EXPECT_TRUE(fs::is_symlink(link));
    close(holder);
}

TEST(OutputFileSweep, PartFileIsLockedUntilCommitted)
{
    testmedia::TempDir dir;
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create((dir / "out.mp3").string(), error)) << error;
    const fs::path part = file.tempPath();
    EXPECT_FALSE(lockable(part));

    // Another task of the same process in the same folder leaves it, however long it was idle.
    age(part, 120);
    OutputFile other;
    ASSERT_TRUE(other.create((dir / "other.mp3").string(), error)) << error;
    EXPECT_TRUE(present(part));

    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_TRUE(present(dir / "out.mp3"));
    EXPECT_FALSE(present(part));
    other.discard();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A run in another process keeps its part file and its album copy while it lives; once it is
// killed, the next run in the folder removes what it left, at once.
TEST(OutputFileSweep, PartOfAKilledRunIsRemovedByTheNextRun)
{
    testmedia::TempDir dir;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ChildGuard child{fork()};
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        close(fds[0]);
        OutputFile run;
        TemporaryFile albumCopy;
        std::string why;
        if (!run.create((dir / "killed.mp3").string(), why) ||
            !albumCopy.create(dir.path().string(), ".gain", why))
            _exit(1);
        const std::string line = run.tempPath() + "\n" + albumCopy.path() + "\n";
        if (write(fds[1], line.data(), line.size()) != ssize_t(line.size()))
            _exit(1);
        for (;;)
            pause();
    }
    close(fds[1]);
    std::string lines;
    char c;
    while (std::count(lines.begin(), lines.end(), '\n') < 2 && read(fds[0], &c, 1) == 1)
        lines += c;
    close(fds[0]);
    const fs::path part = lines.substr(0, lines.find('\n'));
    const fs::path copy = lines.substr(lines.find('\n') + 1, lines.size() - lines.find('\n') - 2);
    ASSERT_TRUE(!part.empty() && present(part)) << "the child run made no part file";
    ASSERT_TRUE(copy.string().ends_with(".gain") && present(copy)) << "the child run made no album copy";

    OutputFile whileAlive;
    std::string error;
    ASSERT_TRUE(whileAlive.create((dir / "a.mp3").string(), error)) << error;
    EXPECT_TRUE(present(part));
    EXPECT_TRUE(present(copy));

    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(present(part) && present(copy)) << "nothing removed what the killed run left yet";

    OutputFile afterwards;
    ASSERT_TRUE(afterwards.create((dir / "b.mp3").string(), error)) << error;
    EXPECT_FALSE(present(part));
    EXPECT_FALSE(present(copy));
    EXPECT_TRUE(present(whileAlive.tempPath()));
}

// The output takes the time it is given, to the nanosecond, only as it takes its name.
TEST(OutputFileCommit, GivesTheOutputTheModifiedTimeAsked)
{
    testmedia::TempDir dir;
    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create((dir / "dated.mp3").string(), error)) << error;
    writeAged(file.tempPath(), 0);
    const std::timespec when{1'000'000'000, 123'456'789};
    ASSERT_TRUE(file.commit(error, when)) << error;
    struct stat st {};
    ASSERT_EQ(stat((dir / "dated.mp3").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);

    OutputFile undated;
    ASSERT_TRUE(undated.create((dir / "now.mp3").string(), error)) << error;
    ASSERT_TRUE(undated.commit(error)) << error;
    ASSERT_EQ(stat((dir / "now.mp3").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, when.tv_sec + 1'000'000);
}

// The output gets the permissions any new file of the user gets, under whatever umask is set.
TEST(OutputFileCreate, OutputTakesTheUmask)
{
    testmedia::TempDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        const mode_t old = umask(mask);
        OutputFile file;
        std::string error;
        const fs::path target = dir / ("out-" + std::to_string(mask) + ".mp3");
        const bool created = file.create(target.string(), error);
        umask(old);
        ASSERT_TRUE(created) << error;
        ASSERT_TRUE(file.commit(error)) << error;
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

} // namespace
