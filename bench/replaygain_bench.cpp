// SPDX-License-Identifier: GPL-3.0-or-later
// What measuring the loudness for ReplayGain adds to a FLAC to MP3 conversion: the same file
// converted with and without the measure, alternately, in one run; prints the median wall times and
// their ratio (goal: at most 1.10).
//
//   bench_replaygain [SECONDS] [REPEATS]   (defaults: a 120-second file, 5 of each)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/media_fixtures.h"
#include "engine/analysis/loudness.h"
#include "engine/encoder.h"

namespace {

double convertOnce(const std::string& input, const std::string& output, bool measure)
{
    engine::QueueDispatcher dispatcher;
    engine::Encoder encoder(dispatcher);
    engine::OutputOptions options{" -c:a libmp3lame -ac 2 -ar 44100 -b:a 192k"};
    options.measureLoudness = measure;
    if (encoder.addTask(input, {" -vn"}) < 0 || encoder.setOutput(0, output, options) < 0) {
        std::fprintf(stderr, "%s\n", encoder.lastErrMsg().c_str());
        std::exit(1);
    }
    bool done = false, measured = false, failed = false;
    encoder.setOnTerminate([&](const engine::TerminateInfo& info) {
        failed |= info.exception;
        measured |= info.loudness && info.loudness->integratedLufs();
        done = info.taskIndex < 0;
    });
    const auto begin = std::chrono::steady_clock::now();
    if (!encoder.start(1)) {
        std::fprintf(stderr, "%s\n", encoder.lastErrMsg().c_str());
        std::exit(1);
    }
    dispatcher.runUntil([&] { return done; }, std::chrono::hours(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // A run that did not measure when asked would make the ratio meaningless.
    if (failed || !done || measured != measure) {
        std::fprintf(stderr, "the conversion failed or did not measure as asked\n");
        std::exit(1);
    }
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    if (seconds <= 0 || repeats <= 0) {
        std::fprintf(stderr, "usage: %s [SECONDS] [REPEATS]\n", argv[0]);
        return 2;
    }
    testmedia::TempDir dir;
    const auto flac = dir / "music.flac";
    testmedia::makeWithFfmpeg({"-f", "lavfi", "-i",
                               "sine=f=440:sample_rate=44100:d=" + std::to_string(seconds), "-f", "lavfi",
                               "-i", "anoisesrc=d=" + std::to_string(seconds) + ":a=0.1:r=44100",
                               "-filter_complex", "amix=inputs=2", "-ac", "2", "-c:a", "flac"},
                              flac);
    const std::string out = (dir / "out.mp3").string();
    convertOnce(flac.string(), out, false); // warms the file cache and the libraries
    std::vector<double> plain, measured;
    for (int i = 0; i < repeats; ++i) {
        plain.push_back(convertOnce(flac.string(), out, false));
        measured.push_back(convertOnce(flac.string(), out, true));
    }
    const double a = median(plain), b = median(measured);
    std::printf("flac->mp3 %d s: without %.3f s, with ReplayGain %.3f s, ratio %.3f (goal <= 1.10)\n",
                seconds, a, b, b / a);
    return 0;
}
