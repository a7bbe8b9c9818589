// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An RGB picture in memory, the engine's one picture type: thumbnails, CopyToBitmap and the frame hook
// all hand the program this. The program wraps `pixels` in a QImage without copying:
//   24 bits: bytes R, G, B per pixel          = AV_PIX_FMT_RGB24 = QImage::Format_RGB888
//   32 bits: bytes B, G, R, A per pixel       = AV_PIX_FMT_BGRA  = QImage::Format_ARGB32 (little-endian)
// Rows run top to bottom, each `stride` bytes long (stride >= width * bytesPerPixel()).

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace engine {

struct Image {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 24; // 24 or 32
    int stride = 0;
    std::vector<uint8_t> pixels;

    // Sizes the picture and clears it to black (opaque black for 32 bits). Any other bitsPerPixel than
    // 32 is taken as 24; sizes below 0 count as 0.
    void allocate(int newWidth, int newHeight, int newBitsPerPixel = 24);

    int bytesPerPixel() const { return bitsPerPixel == 32 ? 4 : 3; }
    bool isNull() const { return width <= 0 || height <= 0 || pixels.empty(); }
    uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
    const uint8_t* row(int y) const
    {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    }
    // The FFmpeg pixel format that has this picture's byte order.
    AVPixelFormat avPixelFormat() const { return bitsPerPixel == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGB24; }
};

} // namespace engine
