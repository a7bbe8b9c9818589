// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/media_fixtures.h"
#include "encoder_test_support.h"
#include "engine/encoder.h"

namespace {

namespace fs = std::filesystem;

// Feeds the encoder inputs it cannot read cleanly and checks how each task ends: empty, random and
// text files, files cut short, and paths full of quote, bracket, comma, semicolon and colon
// characters. Each test adds its tasks and runs them all through enctest::runAll on a
// QueueDispatcher. It then reads the collected end events; the last of them closes the run and
// carries a negative task index. truncateTo writes the leading fraction of a file's bytes to a new
// path, rounding the byte count down, so 0.5 of a 1001-byte file keeps 500 bytes.
void truncateTo(const fs::path& from, const fs::path& to, double fraction)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(to, std::ios::binary) << bytes.substr(0, size_t(double(bytes.size()) * fraction));
}

TEST(HostileInputs, UnreadableFilesFailTheirTaskWithAMessage)
{
    testmedia::TempDir dir;
    // A fixed seed gives the same 8192 bytes of noise on every run, so a failure can be repeated.
    std::mt19937 random(1);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = char(random());
    const std::pair<const char*, std::string> files[] = {
        {"empty.mp3", ""}, {"noise.mp3", noise}, {"text.wav", "just some words, not a sound\n"}};
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    for (const auto& [name, content] : files) {
        std::ofstream(dir / name, std::ios::binary) << content;
        // The task itself must be accepted here; the failure is expected only once the run reads
        // the file.
        const int task = encoder.addTask((dir / name).string(), {""});
        ASSERT_GE(task, 0) << encoder.lastErrMsg();
        ASSERT_EQ(encoder.setOutput(task, (dir / (std::string(name) + ".flac")).string(), {"-c:a flac"}),
                  task);
    }
    auto run = enctest::runAll(encoder, dispatcher, 2);
    ASSERT_FALSE(run.timedOut);
    // One end event per file, plus the closing event of the run.
    ASSERT_EQ(run.ends.size(), std::size(files) + 1);
    for (const auto& end : run.ends) {
        // Skips the run's closing event, whose negative index names no file.
        if (end.taskIndex < 0)
            continue;
        EXPECT_TRUE(end.exception && !end.finished) << end.taskIndex;
        // Indexing files by taskIndex relies on tasks being numbered in the order they were added;
        // the message must name the file that failed.
        EXPECT_NE(end.exceptionMsg.find(files[end.taskIndex].first), std::string::npos) << end.exceptionMsg;
        // A failed task leaves no output file behind.
        EXPECT_FALSE(fs::exists(dir / (std::string(files[end.taskIndex].first) + ".flac")));
    }
}

TEST(HostileInputs, TruncatedFilesConvertWhatTheyHoldOrFailInWords)
{
    testmedia::TempDir dir;
    auto mp3 = dir / "full.mp3";
    ASSERT_TRUE(testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame"}, mp3));
    auto mp4 = testmedia::testClip(dir.path(), "full.mp4", 2.0, 320, 240);
    // Half of the MP3 and 60% of the MP4 are kept, so each stops partway through its data.
    truncateTo(mp3, dir / "cut.mp3", 0.5);
    truncateTo(mp4, dir / "cut.mp4", 0.6);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    int tasks = 0;
    for (const char* name : {"cut.mp3", "cut.mp4"}) {
        int task = encoder.addTask((dir / name).string(), {""});
        // A cut file may already be refused at addTask; it then needs an error message and counts
        // as no task.
        if (task < 0) {
            EXPECT_FALSE(encoder.lastErrMsg().empty());
            continue;
        }
        ++tasks;
        ASSERT_EQ(encoder.setOutput(task, (dir / (std::string("out_") + name + ".mkv")).string(),
                                    {"-c:a flac -c:v libx264 -preset ultrafast"}),
                  task)
            << encoder.lastErrMsg();
    }
    auto run = enctest::runAll(encoder, dispatcher, 2);
    ASSERT_FALSE(run.timedOut);
    // tasks + 1: one end for each accepted task, plus the closing event.
    ASSERT_EQ(run.ends.size(), size_t(tasks + 1));
    for (const auto& end : run.ends)
        EXPECT_TRUE(end.finished || (end.exception && !end.exceptionMsg.empty())) << end.taskIndex;
}

} // namespace

namespace {

TEST(HostileInputs, NamesWithSyntaxCharactersAreJustNames)
{
    testmedia::TempDir dir;
    auto folder = dir / "o:ut [dir]";
    fs::create_directory(folder);
    auto input = dir / "in 'a',b;[c]:d \"e\" Звук ♪.wav";
    fs::copy_file(testmedia::sineWav(dir.path(), 0.5), input);
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    ASSERT_EQ(encoder.addTask(input.string(), {""}), 0) << encoder.lastErrMsg();
    auto out = folder / "file:out, 'x';[y].mp3";
    ASSERT_EQ(encoder.setOutput(0, out.string(), {"-c:a libmp3lame"}), 0) << encoder.lastErrMsg();
    auto run = enctest::runAll(encoder, dispatcher, 1);
    ASSERT_TRUE(run.ends.at(0).finished) << run.ends[0].exceptionMsg;
    EXPECT_TRUE(fs::exists(out));
    // Exactly one entry in the folder, the output, and no other file made from a piece of its
    // name.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), 1u);
}

} // namespace
