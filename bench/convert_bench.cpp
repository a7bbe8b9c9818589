// SPDX-License-Identifier: GPL-3.0-or-later
// Runs conversions through the engine and prints the wall time, for bench/conversion_bench.py,
// which times the ffmpeg tool on the same files and prints the ratios.
//
//   bench_convert OUT_EXT "OUTPUT OPTIONS" PARALLEL OUTDIR INPUT...
// One task per input, at most PARALLEL at once. Prints "seconds <wall time>" on success.
// PARALLEL written "stop:MS" runs one task at a time, stops the run after MS milliseconds and prints
// "stop_ms <time Stop(true) took>".

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/encoder.h"

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s OUT_EXT OPTIONS PARALLEL[:nosplit] OUTDIR INPUT...\n", argv[0]);
        return 2;
    }
    const std::string ext = argv[1];
    const std::string options = argv[2];
    const std::string parallelText = argv[3];
    const bool stopTest = parallelText.rfind("stop:", 0) == 0;
    const int parallel = stopTest ? 1 : std::atoi(argv[3]);
    // A long sound alone is encoded on every core unless told otherwise.
    const bool split = parallelText.find(":nosplit") == std::string::npos;
    const std::filesystem::path outDir = argv[4];
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 5; i < argc; ++i) {
        int task = encoder.addTask(argv[i], {""});
        std::filesystem::path out = outDir / (std::filesystem::path(argv[i]).stem().string() + ext);
        engine::OutputOptions output;
        output.options = options;
        output.splitLongAudio = split;
        if (task < 0 || encoder.setOutput(task, out.string(), output) < 0) {
            std::fprintf(stderr, "%s\n", encoder.lastErrMsg().c_str());
            return 1;
        }
    }
    bool failed = false, done = false;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
        if (info.exception) {
            std::fprintf(stderr, "task %d: %s\n", info.taskIndex, info.exceptionMsg.c_str());
            failed = true;
        }
        done = info.taskIndex < 0;
    });
    if (!encoder.start(parallel)) {
        std::fprintf(stderr, "%s\n", encoder.lastErrMsg().c_str());
        return 1;
    }
    if (stopTest) {
        dispatcher.runUntil([] { return false; }, std::chrono::milliseconds(std::atoi(argv[3] + 5)));
        const auto asked = std::chrono::steady_clock::now();
        encoder.stop(true);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
        dispatcher.runPending();
        std::printf("stop_ms %.1f\n", ms);
        return done ? 0 : 1;
    }
    dispatcher.runUntil([&] { return done; }, std::chrono::hours(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (failed)
        return 1;
    std::printf("seconds %.3f\n", seconds);
    return 0;
}
