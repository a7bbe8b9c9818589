// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A task's video filter chain at run time: the "-vf" text cut by splitGraph() into libavfilter
// graphs with the engine's native stages between them, plus what the output needs at the end
// (frame rate, size, a pixel format the encoder takes). Owned and driven by one worker thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/filters/graph_text.h"
#include "engine/filters/native_stage.h"

namespace engine::filters {

struct VideoParams {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    AVRational sampleAspect{1, 1};
    AVRational timeBase{1, 25};
    AVRational frameRate{25, 1};
};

struct ChainOutput {
    std::vector<AVPixelFormat> formats;  // what the encoder takes; empty = any
    std::optional<AVRational> frameRate; // constant output rate ("-r")
    int width = 0;                       // "-s"; 0 = as the graph leaves it
    int height = 0;
    int threads = 1;
};

// Vets and rewrites the options of a "movie" filter: its file must be a local file of a format that
// opens no other file; it is then named as a "file:" URL with its format fixed. Empty on failure.
std::string secureMovieArgs(const std::string& args, std::string& error);

class VideoChain {
public:
    VideoChain();
    ~VideoChain();
    VideoChain(const VideoChain&) = delete;
    VideoChain& operator=(const VideoChain&) = delete;

    // Builds and configures every segment for frames described by `input`.
    bool init(const std::string& text, const VideoParams& input, const ChainOutput& output,
              std::string& error);
    // Sends one frame (null = end of stream) and calls `emit` for every frame that leaves the chain;
    // `emit` returns false to stop. False with `error` on failure.
    bool send(AVFrame* frame, const std::function<bool(AVFrame&)>& emit, std::string& error);
    const VideoParams& output() const { return m_output; }

private:
    struct Segment {
        av::FilterGraphPtr graph;
        AVFilterContext* source = nullptr;
        AVFilterContext* sink = nullptr;
        AVRational timeBase{1, 25};
        AVRational frameRate{0, 1};
        // Where the last frame sent in ends; the input is closed there, so that a constant-rate
        // output keeps the last picture for its whole duration instead of dropping it.
        int64_t endPts = AV_NOPTS_VALUE;
    };
    bool buildSegment(size_t index, const VideoParams& in, const ChainOutput& out, std::string& error);
    bool feed(size_t index, AVFrame* frame, const std::function<bool(AVFrame&)>& emit, std::string& error);

    SplitGraph m_split;
    std::vector<Segment> m_segments;
    std::vector<std::unique_ptr<NativeStage>> m_natives;
    VideoParams m_output;
};

} // namespace engine::filters
