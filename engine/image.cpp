// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image.h"

#include <algorithm>

namespace engine {

void Image::allocate(int newWidth, int newHeight, int newBitsPerPixel)
{
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    bitsPerPixel = newBitsPerPixel == 32 ? 32 : 24;
    // Rows padded to 4 bytes: what QImage expects of the data it wraps.
    stride = (width * bytesPerPixel() + 3) & ~3;
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    if (bitsPerPixel == 32)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                row(y)[x * 4 + 3] = 0xff;
}

} // namespace engine
