// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/native_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace engine::filters::native {

// Fixed point with 16 fractional bits: contrast 0 gives 65536, a factor of 1.0, and contrast 50
// gives 150 * 65536 / 100 = 98304, a factor of 1.5.
EqCoefficients eqCoefficients(int brightness, int contrast)
{
    // Every operand is non-negative for inputs in -100..100, so C++ truncation equals floor division.
    EqCoefficients k;
    k.contrast = (contrast + 100) * 65536 / 100;
    k.brightness = (brightness + 100) * 511 / 200 - 128 - k.contrast / 512;
    return k;
}

HueCoefficients hueCoefficients(int hue, int saturation)
{
    // hue 100 turns the colour by 180 degrees and 50 by 90; saturation from -100 to 100 scales it
    // by 0 to 2.
    const double angle = hue * std::numbers::pi / 100;
    const double factor = (saturation + 100) / 100.0;
    HueCoefficients k;
    // Rounded half up to 16.16 fixed point; hue 0 with saturation 0 gives cosine 65536 and sine 0,
    // which leaves the chroma unchanged.
    k.sine = static_cast<int>(std::floor(std::sin(angle) * 65536 * factor + 0.5));
    k.cosine = static_cast<int>(std::floor(std::cos(angle) * 65536 * factor + 0.5));
    return k;
}

bool isaSupported(Isa isa)
{
    switch (isa) {
    case Isa::Scalar:
        return true;
#if defined(__x86_64__)
    // x86-64 always has SSE2, while AVX2 is asked of the CPU at run time.
    case Isa::Sse2:
        return true;
    case Isa::Avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

Isa bestIsa()
{
    // A function-local static, so the CPU is checked once, at the first call.
    static const Isa best = isaSupported(Isa::Avx2)   ? Isa::Avx2
                            : isaSupported(Isa::Sse2) ? Isa::Sse2
                                                      : Isa::Scalar;
    return best;
}

namespace {

uint8_t clip8(int x)
{
    return static_cast<uint8_t>(std::clamp(x, 0, 255));
}

int eqRow(Isa isa, uint8_t* row, int width, EqCoefficients k)
{
#if defined(__x86_64__)
    // The vector routines return how many pixels they handled; a return of 0 here leaves the whole
    // row to the scalar tail loop.
    if (isa == Isa::Avx2)
        return eqRowAvx2(row, width, k);
    if (isa == Isa::Sse2)
        return eqRowSse2(row, width, k);
#else
    (void)isa, (void)row, (void)width, (void)k;
#endif
    return 0;
}

int hueRow(Isa isa, uint8_t* u, uint8_t* v, int width, HueCoefficients k)
{
#if defined(__x86_64__)
    if (isa == Isa::Avx2)
        return hueRowAvx2(u, v, width, k);
    if (isa == Isa::Sse2)
        return hueRowSse2(u, v, width, k);
#else
    (void)isa, (void)u, (void)v, (void)width, (void)k;
#endif
    return 0;
}

} // namespace

void eqPlane(Isa isa, uint8_t* data, std::ptrdiff_t linesize, int width, int height, EqCoefficients k)
{
    // Scales y by the contrast factor in 16.16, adds the brightness offset and clamps to 0..255.
    const auto apply = [&k](uint8_t y) { return clip8(((y * k.contrast) >> 16) + k.brightness); };
    if (isa == Isa::Scalar) {
        // 256 entries cost less than one row, and a load is cheaper than the multiply.
        std::array<uint8_t, 256> table;
        for (int y = 0; y < 256; ++y)
            table[y] = apply(static_cast<uint8_t>(y));
        for (int row = 0; row < height; ++row) {
            uint8_t* p = data + row * linesize;
            for (int x = 0; x < width; ++x)
                p[x] = table[p[x]];
        }
        return;
    }
    for (int row = 0; row < height; ++row) {
        uint8_t* p = data + row * linesize;
        // The scalar loop starts where the vector row stopped, finishing the pixels the vector
        // width did not cover.
        for (int x = eqRow(isa, p, width, k); x < width; ++x)
            p[x] = apply(p[x]);
    }
}

void huePlanes(Isa isa, uint8_t* u, std::ptrdiff_t uLinesize, uint8_t* v, std::ptrdiff_t vLinesize, int width,
               int height, HueCoefficients k)
{
    // 128 * 65536 puts the 128 centre back and 32768 rounds half up; with cosine 65536 and sine 0
    // a chroma value comes out as it went in.
    constexpr int rounding = 128 * 65536 + 32768;
    for (int row = 0; row < height; ++row) {
        uint8_t* pu = u + row * uLinesize;
        uint8_t* pv = v + row * vLinesize;
        for (int x = hueRow(isa, pu, pv, width, k); x < width; ++x) {
            const int cu = pu[x] - 128;
            const int cv = pv[x] - 128;
            pu[x] = clip8((k.cosine * cu - k.sine * cv + rounding) >> 16);
            pv[x] = clip8((k.sine * cu + k.cosine * cv + rounding) >> 16);
        }
    }
}

} // namespace engine::filters::native
