// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a batch of short files: the loader as the window drives it (through its loading window) and as
// the command line does (no window), each on one worker thread and on one per processor, against a bare
// in-process probe loop (avformat_open_input and avformat_find_stream_info on each file, one thread).
// Prints the median time of each and per file, and the processor time of all the process's threads.
// Goals on two cores for 1,000 files: window under 3 s, command line under 1 s.
//
//   bench_parallel_load [files=1000] [rounds=3]

#include "app/load_form.h"
#include "common/media_fixtures.h"
#include "media/media_loader.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace wavelorn;

namespace {

struct Timing {
    double wall = 0;
    double cpu = 0; // all threads of the process
};

// On a shared machine the wall time says more about the neighbours than about the loader; the processor
// time beside it does not.
Timing timed(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    work();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            double(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

struct Quiet : LoadingView {
    bool cancelRequested() override { return false; }
    void showProgress(const QString&, int) override {}
    void showLoadError(const QString& message) override { std::fprintf(stderr, "%s\n", qPrintable(message)); }
};

Catalogue mp3Catalogue()
{
    Format mp3;
    mp3.Title = QStringLiteral("MP3");
    mp3.FormatExt = QStringLiteral(".mp3");
    mp3.IsAudioFormat = QStringLiteral("1");
    mp3.AudioBitRate = QStringLiteral("192000");
    Catalogue c;
    c.Profiles = {Profile{QStringLiteral("MP3"), {}, {}, {mp3}}};
    c.identifyFormats();
    return c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int fileCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    av_log_set_level(AV_LOG_QUIET);
    testmedia::TempDir dir;

    const fs::path one = testmedia::sineWav(dir.path(), 1.0);
    QStringList names;
    std::vector<std::string> paths;
    for (int i = 0; i < fileCount; ++i) {
        const fs::path copy = dir.path() / ("file " + std::to_string(i) + ".wav");
        fs::copy_file(one, copy);
        names << QString::fromStdString(copy.string());
        paths.push_back(copy.string());
    }
    const Catalogue catalogue = mp3Catalogue();
    int64_t sink = 0;

    auto bare = [&] {
        for (const std::string& path : paths) {
            AVFormatContext* ctx = nullptr;
            if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
                continue;
            if (avformat_find_stream_info(ctx, nullptr) >= 0)
                sink += ctx->duration;
            avformat_close_input(&ctx);
        }
    };
    LoadForm form;
    auto loader = [&](int workers, bool window) {
        return [&, workers, window] {
            MediaListState list;
            ActionHistory history;
            MediaLoader loader(list, catalogue, history);
            loader.setWorkerCount(workers);
            Quiet quiet;
            const LoadResult r = window ? form.loadFiles(loader, names) : loader.load(names, quiet);
            if (r.added != fileCount)
                std::fprintf(stderr, "loaded %d of %d files\n", r.added, fileCount);
            sink += r.added;
        };
    };
    struct Side {
        const char* name;
        std::function<void()> work;
        std::vector<double> times;
        std::vector<double> cpuTimes;
    };
    std::vector<Side> sides = {
        {"bare probe loop (1 thread)", bare, {}, {}},
        {"command line, 1 worker", loader(1, false), {}, {}},
        {"command line, 1 per processor", loader(0, false), {}, {}},
        {"window, 1 worker", loader(1, true), {}, {}},
        {"window, 1 per processor", loader(0, true), {}, {}},
    };
    // Alternated round by round so that no side gets a warmer cache or a quieter machine.
    for (Side& side : sides)
        side.work();
    for (int r = 0; r < rounds; ++r)
        for (Side& side : sides) {
            const Timing t = timed(side.work);
            side.times.push_back(t.wall);
            side.cpuTimes.push_back(t.cpu);
        }

    std::printf("%d one-second WAV files, median of %d rounds\n", fileCount, rounds);
    const double bareTime = median(sides[0].times);
    for (const Side& side : sides) {
        const double t = median(side.times);
        std::printf("  %-32s %8.1f ms  %6.3f ms a file  %5.2fx the bare loop  %8.1f ms processor time\n",
                    side.name, t * 1e3, t * 1e3 / fileCount, t / bareTime, median(side.cpuTimes) * 1e3);
    }
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
