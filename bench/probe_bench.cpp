// SPDX-License-Identifier: GPL-3.0-or-later
// Probing and thumbnails against the bare FFmpeg calls they are built on, over the same files in the same
// run. Prints each side's time and the ratio (goal: at most 1.5 for both).
//
//   bench_probe [files=1000] [rounds=5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/media_fixtures.h"
#include "engine/probe/decoder.h"

namespace fs = std::filesystem;

namespace {

// Wall time of one call, from the steady clock, so changes to the system clock do not affect it.
double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alternates the two sides round by round so that neither gets a warmer cache or a quieter machine;
// reports the median of each.
void compare(const char* title, int rounds, const std::function<void()>& engineSide,
             const std::function<void()>& bareSide)
{
    std::vector<double> e, b;
    engineSide(); // warm the page cache and the libraries' tables for both
    bareSide();
    for (int r = 0; r < rounds; ++r) {
        e.push_back(seconds(engineSide));
        b.push_back(seconds(bareSide));
    }
    std::sort(e.begin(), e.end());
    std::sort(b.begin(), b.end());
    // Median of the sorted times. With an odd count it is the middle one; with an even count such
    // as 4 rounds it is index 2, the upper of the middle pair.
    const double em = e[e.size() / 2], bm = b[b.size() / 2];
    // The ratio is engine time over bare time. For example, 1.5 means the engine side took half as
    // long again as the bare calls.
    std::printf("%-44s engine %8.2f ms   bare %8.2f ms   ratio %.3f\n", title, em * 1e3, bm * 1e3, em / bm);
}

// Returns the container duration in AV_TIME_BASE units, or -1 when the open or the stream-info
// read fails. Once the input is open it is closed on both paths.
int64_t bareProbe(const std::string& path)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    int64_t d = -1;
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        d = ctx->duration;
    avformat_close_input(&ctx);
    return d;
}

// Adds the duration to each audio stream's sample rate or each video stream's width. That way the
// values the engine reports are actually read and end up in the checksum.
int64_t engineProbe(engine::Decoder& decoder, const std::string& path)
{
    if (!decoder.loadFile(path))
        return -1;
    int64_t sum = decoder.fileStreamInfo().Duration;
    for (int i = 0; i < decoder.streamCount(); ++i) {
        if (decoder.isAudioStream(i))
            sum += decoder.audioStreamInfo(i).SampleRate;
        else if (decoder.isVideoStream(i))
            sum += decoder.videoStreamInfo(i).Width;
    }
    decoder.closeFile();
    return sum;
}

// The bare road to one thumbnail: open, read stream info, open the decoder, seek to the middle and decode
// one key frame, decoding only intra frames.
bool bareKeyFrame(const std::string& path)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return false;
    bool got = false;
    const int vs = avformat_find_stream_info(fmt, nullptr) >= 0
                       ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                       : -1;
    if (vs >= 0) {
        const AVCodec* codec = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, fmt->streams[vs]->codecpar);
        // The decoder discards every non-key frame, so the first frame it returns after the seek
        // is a key frame.
        dec->skip_frame = AVDISCARD_NONKEY;
        if (avcodec_open2(dec, codec, nullptr) >= 0 &&
            av_seek_frame(fmt, -1, fmt->duration / 2, AVSEEK_FLAG_BACKWARD) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            // Reads until the first frame decodes. Packets of other streams are skipped, and a
            // receive that is not yet ready just reads on.
            while (!got && av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0)
                    got = avcodec_receive_frame(dec, frame) >= 0;
                // Each packet is released whatever happened to it, so the next read can reuse it.
                av_packet_unref(pkt);
            }
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return got;
}

} // namespace

int main(int argc, char** argv)
{
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    av_log_set_level(AV_LOG_QUIET);
    testmedia::TempDir dir;

    // A few distinct audio files of the kinds people load, copied under many names.
    struct Source {
        const char* name;
        std::vector<std::string> codec;
    };
    const std::vector<Source> sources = {
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"a.m4a", {"-c:a", "aac"}},
        {"a.flac", {"-c:a", "flac"}},
        {"a.ogg", {"-c:a", "libvorbis"}},
        {"a.wav", {"-c:a", "pcm_s16le"}},
    };
    std::vector<fs::path> made;
    for (const auto& s : sources) {
        std::vector<std::string> args{"-f",        "lavfi",
                                      "-i",        "sine=frequency=440:duration=30",
                                      "-ac",       "2",
                                      "-metadata", "title=Bench",
                                      "-metadata", "artist=Nobody"};
        args.insert(args.end(), s.codec.begin(), s.codec.end());
        if (!testmedia::makeWithFfmpeg(args, dir / s.name)) {
            std::fprintf(stderr, "cannot make %s with ffmpeg\n", s.name);
            return 1;
        }
        made.push_back(dir / s.name);
    }
    std::vector<std::string> files;
    for (int i = 0; i < fileCount; ++i) {
        // Round robin over the five sources. For example, i = 7 takes made[2], a.flac, and writes
        // "track 7.flac".
        const fs::path& src = made[i % made.size()];
        const fs::path dst = dir / ("track " + std::to_string(i) + src.extension().string());
        fs::copy_file(src, dst);
        files.push_back(dst.string());
    }

    engine::Decoder decoder;
    int64_t sink = 0;
    // The engine side reuses one Decoder for every file. Both sides add their results to sink, so
    // neither loop can be optimised away.
    compare(("probe " + std::to_string(fileCount) + " audio files").c_str(), rounds,
            [&] {
                for (const auto& f : files)
                    sink += engineProbe(decoder, f);
            },
            [&] {
                for (const auto& f : files)
                    sink += bareProbe(f);
            });

    const fs::path clip = dir / "clip720.mp4";
    // A 10-second 1280x720 H.264 clip with an AAC track. -shortest stops it when the shorter input
    // ends.
    if (!testmedia::makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=10", "-f",
                                    "lavfi", "-i", "sine=duration=10", "-c:v", "libx264", "-preset",
                                    "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                                   clip)) {
        std::fprintf(stderr, "cannot make the video clip with ffmpeg\n");
        return 1;
    }
    const int thumbs = 20;
    compare(
        "thumbnail of a 720p H.264 clip (x20)", rounds,
        [&] {
            for (int i = 0; i < thumbs; ++i) {
                if (!decoder.loadFile(clip.string()))
                    std::abort();
                const engine::Image t = engine::makeThumbnail(decoder, 0, decoder.fileStreamInfo().Duration);
                // One pixel byte of the thumbnail, row 18 at byte 75, goes into sink so the
                // thumbnail is used.
                sink += t.pixels[t.stride * 18 + 75];
                decoder.closeFile();
            }
        },
        [&] {
            for (int i = 0; i < thumbs; ++i)
                sink += bareKeyFrame(clip.string());
        });
    // Printing sink keeps every side's results in use.
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
