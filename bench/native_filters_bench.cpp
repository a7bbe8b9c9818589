// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's nativeeq and nativehue stages against libavfilter's "eq" and "hue" on the same 1080p yuv420p
// frames, one thread each. Each side processes the frame it got back from the previous iteration, so neither
// pays for copies the other does not make; libavfilter's eq writes into a pooled frame because that is what
// it does in a real graph.

#include "engine/filters/native_kernels.h"
#include "engine/filters/native_stage.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "engine/av/ptr.h"

namespace {

using engine::av::FramePtr;
namespace native = engine::filters::native;

// The frame size for every benchmark. One yuv420p frame at this size holds 1920×1080 luma bytes
// plus two 960×540 chroma planes, which is 3,110,400 bytes in all; setBytes counts that many per
// iteration.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The same adjustment on both sides: brightness/contrast 10/30 and hue/saturation 20/40
// (36 degrees, factor 1.4 in libavfilter's terms).
constexpr const char* kEqArgs = "10:30";
constexpr const char* kHueArgs = "20:40";
constexpr const char* kAvEq = "eq=brightness=0.1:contrast=1.3";
constexpr const char* kAvHue = "hue=h=36:s=1.4";

// Allocates one yuv420p frame of this size and fills the visible bytes of all three planes with
// pseudo-random values. Every benchmark calls this and gets the same starting pixels.
FramePtr makeFrame()
{
    FramePtr frame = engine::av::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::runtime_error("cannot allocate a frame");
    // The fixed seed gives the same frame contents on every run, so results on different runs and
    // machines see the same data.
    std::mt19937 gen(42);
    for (int p = 0; p < 3; ++p) {
        // In 4:2:0 the two chroma planes (p 1 and 2) are half width and half height, here 960×540;
        // the luma plane (p 0) is full size.
        const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(gen());
    }
    return frame;
}

// A libavfilter graph of buffer source, the given chain, then buffersink. It is built and
// configured once in the constructor, after which run() is called once per iteration.
class AvGraph {
public:
    explicit AvGraph(const std::string& chain)
    {
        m_graph.reset(avfilter_graph_alloc());
        // Keeps libavfilter on one thread, as the native stages run on the caller's thread.
        m_graph->nb_threads = 1;
        // Describes exactly the frames makeFrame produces: 1920x1080 yuv420p with square pixels.
        // The 1/25 time base goes with the pts that run() counts up.
        const std::string src = "video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                ":pix_fmt=yuv420p:time_base=1/25:pixel_aspect=1/1";
        if (avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", src.c_str(), nullptr,
                                         m_graph.get()) < 0 ||
            avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         m_graph.get()) < 0)
            throw std::runtime_error("cannot create buffer filters");
        // outputs names the source's open "in" pad and inputs names the sink's open "out" pad. The
        // parse links the chain text between those two.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_src;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        // The parse may consume or change both inout lists, so both are freed afterwards whether
        // it succeeded or not.
        const int parsed = avfilter_graph_parse_ptr(m_graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(m_graph.get(), nullptr) < 0)
            throw std::runtime_error("cannot build " + chain);
    }

    // Pushes the frame through and puts the filtered one in its place.
    void run(FramePtr& frame)
    {
        // Gives each frame a pts one higher than the last, so the source sees strictly increasing
        // timestamps.
        frame->pts = m_pts++;
        // Without AV_BUFFERSRC_FLAG_KEEP_REF the source takes the frame's references and resets
        // it. That leaves the same FramePtr empty to receive the sink's output, which the next
        // iteration feeds back in.
        if (av_buffersrc_add_frame_flags(m_src, frame.get(), 0) < 0 ||
            av_buffersink_get_frame(m_sink, frame.get()) < 0)
            throw std::runtime_error("filter graph failed");
    }

private:
    engine::av::FilterGraphPtr m_graph;
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    int64_t m_pts = 0;
};

// Reports throughput as whole yuv420p frames per iteration: iterations × 3,110,400 bytes. Every
// benchmark uses this whole-frame count, including those whose loop touches only the chroma
// planes.
void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 / 2);
}

// Each stage is made by name; a null result carries its reason in error and ends the benchmark
// with an exception. The stages then run in order on the same frame, in place, on every iteration.
void runNative(benchmark::State& state, std::vector<std::pair<const char*, const char*>> stages)
{
    std::vector<std::unique_ptr<engine::filters::NativeStage>> chain;
    for (const auto& [name, args] : stages) {
        std::string error;
        chain.push_back(engine::filters::NativeStage::create(name, args, error));
        if (!chain.back())
            throw std::runtime_error(error);
    }
    FramePtr frame = makeFrame();
    for (auto _ : state) {
        for (auto& stage : chain)
            stage->process(*frame);
        // Makes the frame's writes count as observed, so the optimiser cannot drop the processing
        // loop.
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void runLibav(benchmark::State& state, const std::string& chain)
{
    AvGraph graph(chain);
    FramePtr frame = makeFrame();
    for (auto _ : state) {
        graph.run(frame);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_NativeEq(benchmark::State& state)
{
    runNative(state, {{"nativeeq", kEqArgs}});
}
void BM_LibavEq(benchmark::State& state)
{
    runLibav(state, kAvEq);
}
void BM_NativeHue(benchmark::State& state)
{
    runNative(state, {{"nativehue", kHueArgs}});
}
void BM_LibavHue(benchmark::State& state)
{
    runLibav(state, kAvHue);
}
void BM_NativeEqHue(benchmark::State& state)
{
    runNative(state, {{"nativeeq", kEqArgs}, {"nativehue", kHueArgs}});
}
void BM_LibavEqHue(benchmark::State& state)
{
    runLibav(state, std::string(kAvEq) + "," + kAvHue);
}

// Each kernel version on its own, for machines without AVX2 (argument: 0 scalar, 1 SSE2, 2 AVX2).
void BM_EqKernel(benchmark::State& state)
{
    const auto isa = static_cast<native::Isa>(state.range(0));
    // A kernel this processor cannot run is reported as skipped and returns before the timing
    // loop.
    if (!native::isaSupported(isa)) {
        state.SkipWithError("not supported here");
        return;
    }
    FramePtr frame = makeFrame();
    // The same 10/30 as kEqArgs. eq only touches the luma plane, data[0], at full size.
    const auto k = native::eqCoefficients(10, 30);
    for (auto _ : state) {
        native::eqPlane(isa, frame->data[0], frame->linesize[0], kWidth, kHeight, k);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_HueKernel(benchmark::State& state)
{
    const auto isa = static_cast<native::Isa>(state.range(0));
    if (!native::isaSupported(isa)) {
        state.SkipWithError("not supported here");
        return;
    }
    FramePtr frame = makeFrame();
    // The same 20/40 as kHueArgs. Hue works on both chroma planes together, 960×540 each.
    const auto k = native::hueCoefficients(20, 40);
    for (auto _ : state) {
        native::huePlanes(isa, frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2],
                          kWidth / 2, kHeight / 2, k);
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// The alternative that was measured and not taken: one 64K-entry table of packed (u', v') per parameter set.
void BM_HueTable64K(benchmark::State& state)
{
    FramePtr frame = makeFrame();
    const auto k = native::hueCoefficients(20, 40);
    // Indexed by u<<8|v; each entry holds u' in the low byte and v' in the high byte, 128 KiB in
    // all. For example, u 0x80 and v 0x40 use entry 0x8040.
    std::vector<uint16_t> table(65536);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            uint8_t pu = static_cast<uint8_t>(u), pv = static_cast<uint8_t>(v);
            // Fills each entry by running the scalar kernel on a single pixel. A linesize of 0 is
            // enough because only one row is read.
            native::huePlanes(native::Isa::Scalar, &pu, 0, &pv, 0, 1, 1, k);
            table[u << 8 | v] = static_cast<uint16_t>(pu | pv << 8);
        }
    for (auto _ : state) {
        for (int y = 0; y < kHeight / 2; ++y) {
            uint8_t* pu = frame->data[1] + y * frame->linesize[1];
            uint8_t* pv = frame->data[2] + y * frame->linesize[2];
            // Looks each (u, v) pair up in the table and writes the two bytes back in place.
            for (int x = 0; x < kWidth / 2; ++x) {
                const uint16_t out = table[pu[x] << 8 | pv[x]];
                pu[x] = static_cast<uint8_t>(out);
                pv[x] = static_cast<uint8_t>(out >> 8);
            }
        }
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_NativeEq)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibavEq)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeHue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibavHue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeEqHue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibavEqHue)->Unit(benchmark::kMicrosecond);
// Registers one run per argument, one for each kernel version: scalar, SSE2 and AVX2.
BENCHMARK(BM_EqKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HueKernel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HueTable64K)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
