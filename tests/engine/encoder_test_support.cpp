// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder_test_support.h"

#include <sstream>

#include "common/media_fixtures.h"

namespace enctest {

// Runs encoder tasks to their end and reads facts about the files they write by running ffprobe
// through testmedia::runProgram. runAll hooks the encoder's terminate and progress callbacks so
// both append into one RunResult. It then starts the encoder with `parallel` tasks at once and
// pumps the dispatcher until the newest end event has a negative task index or the timeout passes.
// If start fails, it returns at once with one made-up end, taskIndex -2, that holds the encoder's
// error.
RunResult runAll(engine::Encoder& encoder, engine::QueueDispatcher& dispatcher, int parallel,
                 std::chrono::seconds timeout)
{
    RunResult result;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) { result.ends.push_back(info); });
    encoder.setOnProgress([&](const engine::ProgressInfo& info) { result.progress.push_back(info); });
    if (!encoder.start(parallel)) {
        engine::TerminateInfo failed;
        failed.taskIndex = -2;
        failed.exception = true;
        failed.exceptionMsg = encoder.lastErrMsg();
        result.ends.push_back(failed);
        return result;
    }
    result.timedOut = !dispatcher.runUntil(
        [&] { return !result.ends.empty() && result.ends.back().taskIndex < 0; }, timeout);
    return result;
}

std::map<std::string, std::string> probe(const std::string& file, const std::string& stream)
{
    std::string text =
        testmedia::runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                               "stream=codec_name,sample_rate,channels,width,height,r_frame_rate,"
                               "sample_aspect_ratio,display_aspect_ratio,codec_tag_string,nb_frames",
                               "-of", "default=noprint_wrappers=1", file});
    std::map<std::string, std::string> facts;
    std::istringstream lines(text);
    std::string line;
    // Splits each line at its first '=', so a value that itself holds '=' stays whole; lines
    // without '=' are skipped, and a repeated key keeps its last value. A stream that doesn't
    // exist prints no lines and gives an empty map.
    while (std::getline(lines, line))
        if (auto eq = line.find('='); eq != std::string::npos)
            facts[line.substr(0, eq)] = line.substr(eq + 1);
    return facts;
}

double probeDuration(const std::string& file)
{
    std::string text = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file});
    try {
        // std::stod reads the leading number and stops at the trailing newline; empty or
        // non-numeric output gives -1.
        return std::stod(text);
    } catch (...) {
        return -1;
    }
}

double meanVolume(const std::string& file)
{
    // volumedetect prints to stderr; send it to stdout through the report level trick is not
    // possible without a shell, so use astats' metadata on stdout instead.
    std::string text = testmedia::runProgram(
        {"ffprobe", "-v", "error", "-f", "lavfi", "-i", "amovie=" + file + ",astats=metadata=1:reset=0",
         "-show_entries", "frame_tags=lavfi.astats.Overall.RMS_level", "-of", "default=nw=1:nk=1"});
    std::istringstream lines(text);
    std::string line, last;
    // With reset=0 the RMS level accumulates over the whole file, so the last non-empty line holds
    // the overall value.
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    try {
        return std::stod(last);
    } catch (...) {
        // -1000 stands for no readable level.
        return -1000;
    }
}

} // namespace enctest
