// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a file through the engine's player for a while and prints what it cost, for
// bench/play_bench.py.
//
//   bench_play FILE SECONDS
// Prints "first_picture_ms T", "shown N", "dropped N", "cpu_seconds S" (user and system time of the
// process), "position_s" and "wall_s" (where the clock stands against the time spent), then seeks
// to the middle of the file five times and prints "seek_ms T" (the median wall time from a seek to its
// first picture), "seek_cpu_ms T" (the median processor time the process spent meanwhile, which a
// machine shared with other work does not inflate as it does the wall time) and "pause_ms T" (how long
// pausing took to return; the device then still plays out its one buffer).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/events.h"
#include "engine/player/player.h"
#include "engine/scheduler/event_hub.h"

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const int seconds = std::atoi(argv[2]);
    engine::QueueDispatcher dispatcher;
    auto hub = std::make_shared<engine::scheduler::EventHub>(dispatcher);
    bool ended = false;
    hub->setPlayerHandler([&](const engine::PlayerEvent& e) {
        if (e.kind == engine::PlayerEvent::Kind::State && e.state == engine::PlayState::End)
            ended = true;
    });
    // Pictures are counted where they arrive, so the times below do not wait for the next event.
    std::mutex pictureMutex;
    std::condition_variable pictureCame;
    int64_t pictures = 0;
    auto waitPictureAfter = [&](int64_t count) {
        std::unique_lock lock(pictureMutex);
        pictureCame.wait_for(lock, std::chrono::seconds(5), [&] { return pictures > count; });
    };
    auto picturesNow = [&] {
        std::lock_guard lock(pictureMutex);
        return pictures;
    };
    engine::player::Player player(hub, 0);
    player.setFrameSink([&](const engine::Image&, int64_t) {
        std::lock_guard lock(pictureMutex);
        ++pictures;
        pictureCame.notify_all();
    });

    const double cpuBefore = cpuSeconds();
    if (!player.open(file, false)) {
        std::fprintf(stderr, "%s\n", player.lastError().c_str());
        return 1;
    }
    const auto opened = std::chrono::steady_clock::now();
    waitPictureAfter(0);
    std::printf("first_picture_ms %.1f\n", msSince(opened));
    dispatcher.runUntil([&] { return ended; }, std::chrono::seconds(seconds));
    std::printf("shown %lld\ndropped %lld\ncpu_seconds %.2f\nposition_s %.2f\nwall_s %.2f\n",
                static_cast<long long>(player.framesShown()), static_cast<long long>(player.framesDropped()),
                cpuSeconds() - cpuBefore, double(player.position()) / 1e6, msSince(opened) / 1000);

    if (ended)
        player.play();
    std::vector<double> seekWall;
    std::vector<double> seekCpu;
    for (int i = 0; i < 5; ++i) {
        dispatcher.runUntil([] { return false; }, std::chrono::milliseconds(200));
        const int64_t before = picturesNow();
        const double cpuAsked = cpuSeconds();
        const auto asked = std::chrono::steady_clock::now();
        player.seek(player.durationUs() / 2);
        waitPictureAfter(before);
        seekWall.push_back(msSince(asked));
        seekCpu.push_back((cpuSeconds() - cpuAsked) * 1000);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::printf("seek_ms %.1f\nseek_cpu_ms %.1f\n", median(seekWall), median(seekCpu));

    dispatcher.runUntil([] { return false; }, std::chrono::milliseconds(300));
    const auto pausing = std::chrono::steady_clock::now();
    player.pause();
    std::printf("pause_ms %.1f\n", msSince(pausing));
    player.stop();
    dispatcher.runPending();
    hub->detach();
    return 0;
}
