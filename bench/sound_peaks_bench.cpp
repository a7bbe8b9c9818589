// SPDX-License-Identifier: GPL-3.0-or-later
// How long the trim window waits for a song's outline: computeSoundPeaks over long files, against the
// ffmpeg tool decoding the same sound to nothing (the bare cost of decoding it). Prints the median wall
// times of each.
//
//   bench_sound_peaks [MINUTES] [REPEATS] [FILE...]   (defaults: 60-minute MP3 and FLAC files, 3 runs)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/media_fixtures.h"
#include "engine/analysis/sound_peaks.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double peaksOnce(const std::string& file)
{
    const auto begin = Clock::now();
    // 928 is the number of peaks asked for, and the check below wants exactly that many back, so a
    // short outline counts as a failure rather than as a fast run.
    const auto made = engine::analysis::computeSoundPeaks({file, 928, 0, 0, nullptr});
    const double taken = seconds(begin);
    // Any failure ends the whole bench at once, so no median ever mixes failed runs with good
    // ones.
    if (!made.ok() || made.peaks.size() != 928) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), made.error.c_str());
        std::exit(1);
    }
    return taken;
}

double ffmpegOnce(const std::string& file)
{
    const auto begin = Clock::now();
    int status = 0;
    // One decoding thread, only the first sound stream, and the null muxer as the output: what is
    // timed is decoding that sound and nothing more. -nostdin keeps ffmpeg from reading the
    // terminal between runs.
    testmedia::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", file, "-map", "0:a:0",
                           "-f", "null", "-"},
                          &status);
    // runProgram reports the tool's exit status through the pointer; anything but 0 means the file
    // could not be decoded, and the timing would mean nothing.
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg could not decode %s\n", file.c_str());
        std::exit(1);
    }
    return seconds(begin);
}

} // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (minutes <= 0 || repeats <= 0) {
        std::fprintf(stderr, "usage: %s [MINUTES] [REPEATS] [FILE...]\n", argv[0]);
        return 2;
    }
    testmedia::TempDir dir;
    // Files start at the third argument: argv + min(argc, 3) makes the range empty when fewer are
    // given (argc 2 gives begin == end). Naming a file therefore needs MINUTES and REPEATS written
    // out first.
    std::vector<std::string> files(argv + std::min(argc, 3), argv + argc);
    if (files.empty()) {
        // The generated length is in seconds, e.g. the default 60 minutes gives d=3600 for both
        // sources.
        const std::string length = std::to_string(minutes * 60);
        const std::vector<std::string> sound{"-f",
                                             "lavfi",
                                             "-i",
                                             "sine=f=440:sample_rate=44100:d=" + length,
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "anoisesrc=d=" + length + ":a=0.1:r=44100",
                                             "-filter_complex",
                                             "amix=inputs=2",
                                             "-ac",
                                             "2"};
        // The same mixed sound is encoded twice, as 192k MP3 and as FLAC. The making time is
        // printed because an hour of audio takes a noticeable while to generate.
        for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"long.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}}, {"long.flac", {"-c:a", "flac"}}}) {
            std::vector<std::string> args = sound;
            args.insert(args.end(), codec.begin(), codec.end());
            const auto begin = Clock::now();
            testmedia::makeWithFfmpeg(args, dir / name);
            std::printf("made %s in %.1f s\n", name.c_str(), seconds(begin));
            files.push_back((dir / name).string());
        }
    }
    for (const std::string& file : files) {
        peaksOnce(file); // warms the file cache
        std::vector<double> ours, tool;
        // The two measures alternate within each repeat, so a slow stretch of the machine weighs
        // on both medians alike.
        for (int i = 0; i < repeats; ++i) {
            ours.push_back(peaksOnce(file));
            tool.push_back(ffmpegOnce(file));
        }
        std::printf("%s: outline %.2f s, ffmpeg decoding alone %.2f s (medians of %d)\n", file.c_str(),
                    median(ours), median(tool), repeats);
    }
    return 0;
}
