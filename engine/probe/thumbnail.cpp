// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/probe/decoder.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Halves to even, as every rounding of the program does.
int roundEven(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

Placement fitInto(int srcWidth, int srcHeight, int boxWidth, int boxHeight)
{
    Placement p;
    if (srcWidth <= 0 || srcHeight <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return p;
    const double r = double(srcWidth) / double(srcHeight);
    if (r <= double(boxWidth) / double(boxHeight)) {
        p.height = boxHeight;
        p.width = roundEven(r * boxHeight);
    } else {
        p.width = boxWidth;
        p.height = roundEven(double(srcHeight) / double(srcWidth) * boxWidth);
    }
    p.x = boxWidth / 2 - roundEven(p.width / 2.0);
    p.y = boxHeight / 2 - roundEven(p.height / 2.0);
    return p;
}

Image makeThumbnail(Decoder& decoder, int videoStream, int64_t durationUs, int width, int height)
{
    Image thumb;
    thumb.allocate(width, height, 24);
    if (!decoder.isVideoStream(videoStream))
        return thumb;
    decoder.seek(static_cast<int64_t>(std::nearbyint(durationUs * 0.5)));
    if (!decoder.decodeNextKeyFrame(videoStream))
        return thumb;
    const AVFrame* frame = decoder.currentFrame();
    const Placement at = fitInto(frame->width, frame->height, width, height);
    if (at.width <= 0 || at.height <= 0)
        return thumb;
    // Straight from the decoded frame to the drawn size: one averaging pass, no full-size RGB copy.
    av::SwsPtr sws(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  at.width, at.height, thumb.avPixelFormat(), SWS_AREA, nullptr, nullptr,
                                  nullptr));
    if (!sws)
        return thumb;
    // Clip the placement to the box (a picture exactly the box's shape never needs it).
    const int x0 = std::max(at.x, 0), y0 = std::max(at.y, 0);
    Image drawn;
    drawn.allocate(at.width, at.height, 24);
    uint8_t* dst[4] = {drawn.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {drawn.stride, 0, 0, 0};
    sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    for (int y = y0; y < std::min(at.y + at.height, height); ++y) {
        const int cols = std::min(at.x + at.width, width) - x0;
        if (cols > 0)
            std::copy_n(drawn.row(y - at.y) + (x0 - at.x) * 3, cols * 3, thumb.row(y) + x0 * 3);
    }
    return thumb;
}

} // namespace engine
