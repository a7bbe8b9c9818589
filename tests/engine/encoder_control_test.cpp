// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <thread>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"

namespace {

namespace fs = std::filesystem;
using enctest::runAll;

// Reads the whole file as bytes, to show that an existing output kept its content.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts the entries directly in dir, subdirectories included; equal counts before and after a run
// show that no temporary or partial file was left.
size_t filesIn(const fs::path& dir)
{
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(OutputSafety, RefusesAnOutputThatIsAnInputUnderAnotherName)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 0.5);
    fs::create_directory(dir / "sub");
    fs::create_hard_link(wav, dir / "sub" / "link.wav");
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(wav, {""}), 0);
    // Three names for the input: its own path, a path through sub/.., and a hard link in sub. The
    // link's path differs as text, so setOutput has to compare the files themselves, and each name
    // must be refused with "same file".
    for (const fs::path& same :
         {fs::path(wav), dir / "sub" / ".." / wav.filename(), dir / "sub" / "link.wav"}) {
        EXPECT_LT(encoder.setOutput(0, same.string(), {"-c:a pcm_s16le"}), 0) << same;
        EXPECT_NE(encoder.lastErrMsg().find("same file"), std::string::npos) << encoder.lastErrMsg();
    }
    // An output in a directory that does not exist is refused at setOutput, before any run.
    EXPECT_LT(encoder.setOutput(0, (dir / "missing" / "x.wav").string(), {""}), 0);
    EXPECT_NE(encoder.lastErrMsg().find("does not exist"), std::string::npos);
}

TEST(OutputSafety, AFailedTaskLeavesTheExistingFileAndNoTemporaryFile)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 2.0);
    auto out = dir / "out.wav";
    {
        std::ofstream(out) << "keep me";
    }
    const size_t before = filesIn(dir.path());
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(wav, {""}), 0);
    ASSERT_EQ(encoder.setOutput(0, out.string(), {"-c:a pcm_s16le"}), 0);
    // The file system refuses to grow any file past 64 KiB: the write fails like a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    auto run = runAll(encoder, dispatcher, 1);
    // The old limit comes back before any assertion, so a failing check cannot leave later tests
    // limited.
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(run.ends.size(), 2u);
    EXPECT_TRUE(run.ends[0].exception);
    EXPECT_FALSE(run.ends[0].finished);
    EXPECT_NE(run.ends[0].exceptionMsg.find("out.wav"), std::string::npos) << run.ends[0].exceptionMsg;
    EXPECT_TRUE(run.ends[1].finished);
    // The earlier file keeps its content and the entry count is unchanged: the output was written
    // under another name and removed when the task failed.
    EXPECT_EQ(readAll(out), "keep me");
    EXPECT_EQ(filesIn(dir.path()), before);
}

TEST(OutputSafety, OneFailedTaskDoesNotStopTheOthers)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 0.5);
    auto junk = dir / "junk.wav";
    {
        std::ofstream(junk) << std::string(4096, 'x');
    }
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    // A file that cannot be read is found out by its own task, not by the thread that adds it.
    ASSERT_EQ(encoder.addTask(junk.string(), {""}), 0);
    ASSERT_EQ(encoder.setOutput(0, (dir / "j.mp3").string(), {"-c:a libmp3lame"}), 0);
    ASSERT_EQ(encoder.addTask(wav, {""}), 1);
    // An odd rate of 12345 Hz makes this task fail, and its message must name that rate.
    ASSERT_EQ(encoder.setOutput(1, (dir / "a.mp3").string(), {"-c:a libmp3lame -ar 12345"}), 1);
    ASSERT_EQ(encoder.addTask(wav, {""}), 2);
    ASSERT_EQ(encoder.setOutput(2, (dir / "b.mp3").string(), {"-c:a libmp3lame"}), 2);
    auto run = runAll(encoder, dispatcher, 2);
    // Three tasks plus the closing event.
    ASSERT_EQ(run.ends.size(), 4u);
    // Each end is matched by its taskIndex rather than by its position.
    for (const auto& end : run.ends) {
        if (end.taskIndex == 0) {
            EXPECT_TRUE(end.exception);
            EXPECT_NE(end.exceptionMsg.find(junk.string()), std::string::npos) << end.exceptionMsg;
        } else if (end.taskIndex == 1) {
            EXPECT_TRUE(end.exception);
            EXPECT_NE(end.exceptionMsg.find("12345"), std::string::npos) << end.exceptionMsg;
        } else if (end.taskIndex == 2) {
            EXPECT_TRUE(end.finished) << end.exceptionMsg;
        }
    }
    // Failed tasks leave no output; only the good task's file exists.
    EXPECT_FALSE(fs::exists(dir / "j.mp3"));
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    EXPECT_TRUE(fs::exists(dir / "b.mp3"));
}

TEST(RunControl, TheLastEventsHandlerCanStartTheNextPass)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 0.5);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(wav, {""}), 0);
    ASSERT_EQ(encoder.setOutput(0, (dir / "first.wav").string(), {"-c:a pcm_s16le"}), 0);
    int runs = 0;
    bool secondStarted = false;
    // Ends of single tasks are ignored. On the first run's closing event the handler clears the
    // tasks, adds one reading the first run's output, and starts a second pass from inside the
    // handler, which must succeed.
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
        if (info.taskIndex >= 0)
            return;
        if (++runs == 1) {
            encoder.clearTasks();
            ASSERT_EQ(encoder.addTask((dir / "first.wav").string(), {""}), 0) << encoder.lastErrMsg();
            engine::OutputOptions join{"-c:a libmp3lame"};
            join.join = true;
            ASSERT_EQ(encoder.setOutput(0, (dir / "joined.mp3").string(), join), 0) << encoder.lastErrMsg();
            secondStarted = encoder.start(1);
        }
    });
    ASSERT_TRUE(encoder.start(1));
    // runs reaches 2 only when the second pass sends its own closing event.
    ASSERT_TRUE(dispatcher.runUntil([&] { return runs == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(secondStarted);
    EXPECT_TRUE(fs::exists(dir / "joined.mp3"));
}

TEST(RunControl, StopCancelsRunningAndPendingTasksAndRemovesPartialFiles)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 120.0);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(encoder.addTask(wav, {""}), i);
        // MP3 encoding takes long enough (seconds for two minutes of sound) that Stop meets a running task.
        const std::string number = std::to_string(i);
        ASSERT_EQ(encoder.setOutput(i, (dir / ("o" + number + ".mp3")).string(), {"-c:a libmp3lame"}), i);
    }
    std::vector<engine::TerminateInfo> ends;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) { ends.push_back(info); });
    bool running = false;
    encoder.setOnProgress([&](const engine::ProgressInfo&) { running = true; });
    const size_t before = filesIn(dir.path());
    ASSERT_TRUE(encoder.start(1));
    EXPECT_TRUE(encoder.working());
    // Hold the first task in the middle of its work, so that Stop meets a running task.
    ASSERT_TRUE(dispatcher.runUntil([&] { return running; }, std::chrono::seconds(30)));
    // The pause holds the running task in place; stop(true) then meets it and the two pending
    // ones.
    encoder.pause();
    encoder.stop(true);
    // Delivers the end events queued by the stop.
    dispatcher.runPending();
    ASSERT_EQ(ends.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // Neither finished nor an exception: each task, running or pending, counts as cancelled
        // rather than failed.
        EXPECT_FALSE(ends[size_t(i)].finished);
        EXPECT_FALSE(ends[size_t(i)].exception) << ends[size_t(i)].exceptionMsg;
    }
    EXPECT_EQ(ends[3].taskIndex, -1);
    EXPECT_TRUE(ends[3].finished);
    EXPECT_FALSE(encoder.working());
    // No partial mp3 remains in the directory.
    EXPECT_EQ(filesIn(dir.path()), before);
}

TEST(RunControl, PauseHaltsTheWorkAndResumeFinishesIt)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 120.0);
    auto side = testmedia::sineWav(dir.path(), 10.0);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(wav, {""}), 0);
    auto out = dir / "o.mp3";
    // Slow enough that the task is still running when Pause comes.
    ASSERT_EQ(encoder.setOutput(0, out.string(), {"-c:a libmp3lame"}), 0);
    std::vector<engine::TerminateInfo> ends;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) { ends.push_back(info); });
    std::vector<engine::ProgressInfo> progress;
    encoder.setOnProgress([&](const engine::ProgressInfo& info) { progress.push_back(info); });
    ASSERT_TRUE(encoder.start(1));
    ASSERT_TRUE(dispatcher.runUntil([&] { return !progress.empty(); }, std::chrono::seconds(20)));
    encoder.pause();
    EXPECT_TRUE(encoder.paused());
    // Nothing outside says when the paused stages have parked, so the test gives them the time of a
    // whole side conversion, run to its end on the same dispatcher, twice: the first lets a frame
    // that was being encoded when Pause came report, the second must see no progress at all.
    int sideRuns = 0;
    auto convertSide = [&] {
        engine::Encoder other(dispatcher);
        const std::string name = std::to_string(++sideRuns);
        EXPECT_EQ(other.addTask(side, {""}), 0);
        EXPECT_EQ(other.setOutput(0, (dir / ("side" + name + ".mp3")).string(), {"-c:a libmp3lame"}), 0);
        const auto run = runAll(other, dispatcher, 1);
        return !run.timedOut && run.ends.size() == 2 && run.ends.front().finished && !run.progress.empty();
    };
    ASSERT_TRUE(convertSide());
    ASSERT_FALSE(progress.empty());
    // Counted after the first side run, so a frame in flight at Pause is already included.
    const size_t seen = progress.size();
    const int64_t done = progress.back().currentDuration;
    ASSERT_TRUE(convertSide());
    EXPECT_EQ(progress.size(), seen);
    EXPECT_EQ(progress.back().currentDuration, done);
    // The paused task is short of its total, so the pause caught it in the middle of its work.
    EXPECT_LT(done, progress.back().totalDuration);
    // A pause alone ends nothing.
    EXPECT_TRUE(ends.empty());
    encoder.resume();
    // Two ends: the task's own and the run's closing event.
    ASSERT_TRUE(dispatcher.runUntil([&] { return ends.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(ends[0].finished);
    EXPECT_GT(progress.size(), seen);
    // After resume the whole two minutes are written.
    EXPECT_NEAR(enctest::probeDuration(out.string()), 120.0, 0.05);
}

TEST(RunControl, StormOfPauseResumeAndStopEndsCleanly)
{
    testmedia::TempDir dir;
    auto wav = testmedia::sineWav(dir.path(), 10.0);
    auto clip = testmedia::testClip(dir.path(), "clip.mp4", 2.0, 320, 240);
    // A fixed seed gives each round the same mix of commands on every run.
    std::mt19937 random(7);
    // Each round has its own dispatcher and encoder, with audio and video tasks alternating.
    for (int round = 0; round < 4; ++round) {
        engine::QueueDispatcher dispatcher;
        engine::Encoder encoder(dispatcher);
        for (int i = 0; i < 4; ++i) {
            const bool video = i % 2;
            ASSERT_EQ(encoder.addTask(video ? clip : wav, {""}), i);
            const std::string number = std::to_string(round);
            auto out = dir / ("s" + number + "_" + std::to_string(i) + (video ? ".mp4" : ".mp3"));
            ASSERT_EQ(encoder.setOutput(i, out.string(),
                                        {video ? "-c:v libx264 -preset ultrafast" : "-c:a libmp3lame"}),
                      i);
        }
        int lastEvents = 0;
        encoder.setOnTerminate([&](const engine::TerminateInfo& info) { lastEvents += info.taskIndex < 0; });
        encoder.setOnProgress([](const engine::ProgressInfo&) {});
        ASSERT_TRUE(encoder.start(2));
        // Thirty random steps: pause, resume, or deliver queued events, each followed by a wait of
        // 0 to 14 ms.
        for (int k = 0; k < 30; ++k) {
            switch (random() % 3) {
            case 0:
                encoder.pause();
                break;
            case 1:
                encoder.resume();
                break;
            default:
                dispatcher.runPending();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
        }
        // Odd rounds resume and then stop with false; even rounds stop with true in whatever state
        // the steps left, so the two stop forms meet both paused and running work.
        if (round % 2)
            encoder.resume();
        encoder.stop(round % 2 == 0);
        // A run still paused after the stop is resumed before the wait.
        if (encoder.paused())
            encoder.resume();
        // Each round must reach one closing event within 30 s.
        ASSERT_TRUE(dispatcher.runUntil([&] { return lastEvents == 1; }, std::chrono::seconds(30)));
    }
    // No .part file may remain from any round.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
}

} // namespace
