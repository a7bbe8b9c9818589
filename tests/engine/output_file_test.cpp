// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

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

TEST(OutputFileSweep, RemovesOnlyStaleUnlockedPartFiles)
{
    testmedia::TempDir dir;
    const fs::path stale = dir / ".wl-a1B2c3.part";
    writeAged(stale, 120);

    // Locks are per open file description, so this process's own descriptor holds this one as a
    // run in another process would.
    const fs::path held = dir / ".wl-held00.part";
    writeAged(held, 120);
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

    const fs::path fresh = dir / ".wl-fresh0.part";
    writeAged(fresh, 30);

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
    std::vector<fs::path> kept = {held, fresh, victim, link, fifo, folder};
    for (const char* name : {".wl-abcdefg.part", ".wl-abcde.part", ".wl-abcdef.part.mp3", "x.wl-abcdef.part",
                             ".wl-abcdef.partial", "wl-abcdef.part"}) {
        writeAged(dir / name, 120);
        kept.push_back(dir / name);
    }

    OutputFile file;
    std::string error;
    ASSERT_TRUE(file.create((dir / "out.mp3").string(), error)) << error;
    ASSERT_TRUE(present(file.tempPath()));

    EXPECT_FALSE(present(stale));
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

// A run in another process keeps its part file while it lives; once it is killed, the next run
// in the folder removes what it left.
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
        std::string why;
        if (!run.create((dir / "killed.mp3").string(), why))
            _exit(1);
        const std::string line = run.tempPath() + "\n";
        if (write(fds[1], line.data(), line.size()) != ssize_t(line.size()))
            _exit(1);
        for (;;)
            pause();
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    const fs::path part = line;
    ASSERT_TRUE(!line.empty() && present(part)) << "the child run made no part file";
    age(part, 120);

    OutputFile whileAlive;
    std::string error;
    ASSERT_TRUE(whileAlive.create((dir / "a.mp3").string(), error)) << error;
    EXPECT_TRUE(present(part));

    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(present(part)) << "nothing removed the part of the killed run yet";

    OutputFile afterwards;
    ASSERT_TRUE(afterwards.create((dir / "b.mp3").string(), error)) << error;
    EXPECT_FALSE(present(part));
    EXPECT_TRUE(present(whileAlive.tempPath()));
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
