// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Owning pointers for FFmpeg objects: one deleter template, one alias per type.
// Input and output format contexts have separate deleters because they are closed differently.

#include <cstddef>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace engine::av {

template <auto Fn> struct Deleter {
    template <typename T> void operator()(T* p) const { Fn(p); }
};

void freeFrame(AVFrame* f);
void freePacket(AVPacket* p);
void freeCodecContext(AVCodecContext* c);
void freeFilterGraph(AVFilterGraph* g);
void freeSwr(SwrContext* s);
void closeInput(AVFormatContext* f);
void freeOutput(AVFormatContext* f);

using FramePtr = std::unique_ptr<AVFrame, Deleter<freeFrame>>;
using PacketPtr = std::unique_ptr<AVPacket, Deleter<freePacket>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, Deleter<freeCodecContext>>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, Deleter<freeFilterGraph>>;
using SwsPtr = std::unique_ptr<SwsContext, Deleter<sws_freeContext>>;
using SwrPtr = std::unique_ptr<SwrContext, Deleter<freeSwr>>;
using InputFormatPtr = std::unique_ptr<AVFormatContext, Deleter<closeInput>>;
// Only frees the context; the caller closes the AVIOContext it opened (after flushing).
using OutputFormatPtr = std::unique_ptr<AVFormatContext, Deleter<freeOutput>>;

FramePtr makeFrame();
// The bytes a frame's buffers hold: what a queue of frames costs in memory.
size_t frameBytes(const AVFrame& frame);
PacketPtr makePacket();

} // namespace engine::av
