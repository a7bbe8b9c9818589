// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>

#include "common/media_fixtures.h"
#include "engine/options/option_text.h"
#include "engine/pipeline/progress.h"
#include "engine/pipeline/task.h"

namespace {

namespace fs = std::filesystem;
using engine::pipeline::makeProgress;
using engine::pipeline::ProgressState;

// One row of the parameterised table: the state given to makeProgress, whether the report is the
// final one, and the current and total durations the report must then carry.
struct ProgressCase {
    const char* name;
    ProgressState state;
    bool final;
    int64_t current;
    int64_t total;

    // Lets GoogleTest print a failing case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressReport : public ::testing::TestWithParam<ProgressCase> {};

// The two durations are checked against each case's expectations, while the task index and the
// byte count must pass through from the state unchanged.
TEST_P(ProgressReport, SaysHowFarTheOutputIs)
{
    const ProgressCase& c = GetParam();
    const engine::ProgressInfo info = makeProgress(c.state, c.final);
    EXPECT_EQ(info.currentDuration, c.current);
    EXPECT_EQ(info.totalDuration, c.total);
    EXPECT_EQ(info.taskIndex, c.state.taskIndex);
    EXPECT_EQ(info.currentSize, c.state.bytesWritten);
}

// Every case shares task 3 and 125000 written bytes, so only the done and total durations differ
// between rows.
ProgressState at(int64_t done, int64_t total)
{
    ProgressState s;
    s.taskIndex = 3;
    s.doneUs = done;
    s.totalUs = total;
    s.bytesWritten = 125'000;
    return s;
}

// The rows pin the clamping rules: 8020000 done of 8000000 reports 8000000, a final report says
// 8000000 even at 7990000, a total of 0 makes the total follow the output (5000000 of 5000000),
// and nothing done reports 0 of 8000000; the lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressReport,
    ::testing::Values(ProgressCase{"Midway", at(2'000'000, 8'000'000), false, 2'000'000, 8'000'000},
                      ProgressCase{"LastFrameRanLong", at(8'020'000, 8'000'000), false, 8'000'000, 8'000'000},
                      ProgressCase{"FinalSaysAllOfIt", at(7'990'000, 8'000'000), true, 8'000'000, 8'000'000},
                      ProgressCase{"UnknownTotalFollowsTheOutput", at(5'000'000, 0), false, 5'000'000,
                                   5'000'000},
                      ProgressCase{"UnknownTotalFinal", at(5'000'000, 0), true, 5'000'000, 5'000'000},
                      ProgressCase{"NothingYet", at(0, 8'000'000), false, 0, 8'000'000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressReportRates, FramesPerSecondAndBitRate)
{
    ProgressState s = at(2'000'000, 8'000'000);
    s.frames = 50;
    s.elapsedSeconds = 0.5;
    const engine::ProgressInfo info = makeProgress(s, false);
    // 50 frames in 0.5 s of wall time give 100 frames a second.
    EXPECT_DOUBLE_EQ(info.fps, 100.0);
    // 125000 bytes are 1000000 bits; over 2 s of output that is 500000 bits a second, reported in
    // thousands.
    EXPECT_DOUBLE_EQ(info.bitRate, 500.0); // 125 kB in 2 s
    // With no output time at all the rate is expected to be 0.
    EXPECT_DOUBLE_EQ(makeProgress(at(0, 0), false).bitRate, 0.0);
}

// A progress callback that throws (an allocation failure, a program's handler) ends the task with
// an exception; the source thread is joined on the way out instead of ending the process.
TEST(TaskStages, AThrowingCallbackLeavesNoThreadBehind)
{
    testmedia::TempDir dir;
    engine::pipeline::TaskPlan plan;
    engine::pipeline::TaskInput input;
    input.file = testmedia::sineWav(dir.path(), 3.0).string();
    plan.inputs.push_back(input);
    plan.output.file = (dir / "out.mp3").string();
    std::string error;
    // The output spec must parse before the task runs; on failure the parser's message in error is
    // printed with the assertion.
    ASSERT_TRUE(engine::options::parseOutputOptions("-c:a libmp3lame", plan.output.spec, error)) << error;
    int calls = 0;
    engine::pipeline::TaskCallbacks callbacks;
    // The callback throws on its very first call, so the count below shows the task did not call
    // it again after the throw.
    callbacks.progress = [&](const engine::ProgressInfo&) {
        ++calls;
        throw std::runtime_error("no room");
    };
    engine::pipeline::RunControl control;
    EXPECT_THROW(engine::pipeline::runTask(plan, callbacks, control, error), std::runtime_error);
    EXPECT_EQ(calls, 1);
    // The folder holds only the input WAV afterwards, so one entry means neither the output nor
    // any temporary file remains.
    EXPECT_FALSE(fs::exists(dir / "out.mp3"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the temporary output was left behind";
}

} // namespace
