// SPDX-License-Identifier: GPL-3.0-or-later
// Adding a music library to the list against the engine's bare probe loop over the same files, in the
// same run: the folder walk, probing, items, tags and size estimates of MediaLoader on one side, and
// the decoder opening and closing each file on the other. Prints each side's time, the ratio (goal: at
// most 1.5) and the memory the list holds for the items (goal: under 150 MB for 1,000).
//
//   bench_library_load [files=1000] [rounds=5]

#include "common/media_fixtures.h"
#include "core/media_paths.h"
#include "engine/probe/decoder.h"
#include "media/media_loader.h"
#include "profiles/catalogue.h"
#include "support/history.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace wavelorn;

namespace {

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The heap in use, not the resident set: the timed rounds have grown the heap already, and what the
// list holds is what it keeps of it.
double heapInUseMegabytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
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
    return c;
}

// The whole of adding the library folder, into a list of its own.
int addLibrary(MediaListState& list, const Catalogue& catalogue, const QString& folder)
{
    ActionHistory history;
    MediaLoader loader(list, catalogue, history);
    Quiet view;
    const MediaPaths paths = collectMediaPaths({folder}, {QStringLiteral("*.mp3"), QStringLiteral("*.m4a"),
                                                          QStringLiteral("*.flac"), QStringLiteral("*.ogg"),
                                                          QStringLiteral("*.wav")});
    return loader.load(paths.files, view, paths.relativePaths).added;
}

} // namespace

int main(int argc, char** argv)
{
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    av_log_set_level(AV_LOG_QUIET);
    testmedia::TempDir dir;

    // Short tagged songs of the usual kinds, copied into artist and album folders, as a library is.
    const std::vector<std::pair<const char*, std::vector<std::string>>> sources = {
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"a.m4a", {"-c:a", "aac"}},
        {"a.flac", {"-c:a", "flac"}},
        {"a.ogg", {"-c:a", "libvorbis"}},
        {"a.wav", {"-c:a", "pcm_s16le"}},
    };
    std::vector<fs::path> made;
    for (const auto& [name, codec] : sources) {
        std::vector<std::string> args{"-f",        "lavfi",
                                      "-i",        "sine=frequency=440:duration=2",
                                      "-ac",       "2",
                                      "-metadata", "title=Bench",
                                      "-metadata", "artist=Nobody",
                                      "-metadata", "album=Album",
                                      "-metadata", "track=3"};
        args.insert(args.end(), codec.begin(), codec.end());
        if (!testmedia::makeWithFfmpeg(args, dir / name)) {
            std::fprintf(stderr, "cannot make %s with ffmpeg\n", name);
            return 1;
        }
        made.push_back(dir / name);
    }
    const fs::path library = dir / "library";
    std::vector<std::string> files;
    for (int i = 0; i < fileCount; ++i) {
        const fs::path& src = made[static_cast<size_t>(i) % made.size()];
        const fs::path folder =
            library / ("Artist " + std::to_string(i / 100)) / ("Album " + std::to_string(i / 10));
        fs::create_directories(folder);
        const fs::path dst = folder / ("track " + std::to_string(i % 10 + 1) + src.extension().string());
        fs::copy_file(src, dst);
        files.push_back(dst.string());
    }
    const QString folder = QString::fromStdString(library.string());
    const Catalogue catalogue = mp3Catalogue();

    engine::Decoder decoder;
    int64_t sink = 0;
    auto bare = [&] {
        for (const std::string& f : files) {
            if (decoder.loadFile(f))
                sink += decoder.fileStreamInfo().Duration;
            decoder.closeFile();
        }
    };
    auto add = [&] {
        MediaListState list;
        sink += addLibrary(list, catalogue, folder);
    };

    // Alternated round by round so neither side gets a warmer cache or a quieter machine; medians.
    add();
    bare();
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        a.push_back(seconds(add));
        b.push_back(seconds(bare));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const double am = a[a.size() / 2], bm = b[b.size() / 2];
    std::printf("add %d audio files from a folder   list %8.2f ms   bare probe loop %8.2f ms   ratio %.3f\n",
                fileCount, am * 1e3, bm * 1e3, am / bm);

    const double before = heapInUseMegabytes();
    MediaListState kept;
    const int added = addLibrary(kept, catalogue, folder);
    const double after = heapInUseMegabytes();
    std::printf("list of %d items holds %.2f MB of heap (%.2f kB per item)\n", added, after - before,
                (after - before) * 1024.0 / std::max(1, added));
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return added == fileCount ? 0 : 1;
}
