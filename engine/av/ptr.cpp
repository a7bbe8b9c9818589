// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/av/ptr.h"

#include <new>

namespace engine::av {

// Each FFmpeg free call takes the pointer's address and nulls it; here that only clears this local
// copy.
void freeFrame(AVFrame* f)
{
    av_frame_free(&f);
}

void freePacket(AVPacket* p)
{
    av_packet_free(&p);
}

void freeCodecContext(AVCodecContext* c)
{
    avcodec_free_context(&c);
}

void freeFilterGraph(AVFilterGraph* g)
{
    avfilter_graph_free(&g);
}

void freeSwr(SwrContext* s)
{
    swr_free(&s);
}

void closeInput(AVFormatContext* f)
{
    avformat_close_input(&f);
}

void freeOutput(AVFormatContext* f)
{
    avformat_free_context(f);
}

// Throws std::bad_alloc instead of returning null, so callers never check the result.
FramePtr makeFrame()
{
    FramePtr f(av_frame_alloc());
    if (!f)
        throw std::bad_alloc();
    return f;
}

PacketPtr makePacket()
{
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Unused slots of `buf` are null and are skipped.
size_t frameBytes(const AVFrame& frame)
{
    size_t bytes = 0;
    for (const AVBufferRef* buf : frame.buf)
        if (buf)
            bytes += buf->size;
    return bytes;
}

} // namespace engine::av
