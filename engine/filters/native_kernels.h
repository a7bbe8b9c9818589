// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The per-plane arithmetic behind the native stages, in one scalar and several SIMD versions that give
// identical bytes. Internal to the engine; the tests call each version against their own reference.

#include <cstddef>
#include <cstdint>

namespace engine::filters::native {

// Luma: y -> clip((y * contrast) div 65536 + brightness).
struct EqCoefficients {
    int contrast = 65536;
    int brightness = 0;
};
// Chroma pair (u, v) centred on 128: u' = (cosine * u - sine * v + 128.5 * 65536) >> 16,
// v' = (sine * u + cosine * v + 128.5 * 65536) >> 16, both clipped.
struct HueCoefficients {
    int sine = 0;
    int cosine = 65536;
};

// b, c, h, s in -100..100.
EqCoefficients eqCoefficients(int brightness, int contrast);
HueCoefficients hueCoefficients(int hue, int saturation);

enum class Isa { Scalar, Sse2, Avx2 };
// The fastest version this processor runs.
Isa bestIsa();
bool isaSupported(Isa isa);

// In place on width x height samples; linesize may exceed width or be negative. `isa` must be supported.
void eqPlane(Isa isa, uint8_t* data, std::ptrdiff_t linesize, int width, int height, EqCoefficients k);
void huePlanes(Isa isa, uint8_t* u, std::ptrdiff_t uLinesize, uint8_t* v, std::ptrdiff_t vLinesize, int width,
               int height, HueCoefficients k);

// Row kernels of the x86 versions; they return how many leading samples they handled (a multiple of their
// vector width), the caller finishes the row with the scalar code.
int eqRowSse2(uint8_t* row, int width, EqCoefficients k);
int eqRowAvx2(uint8_t* row, int width, EqCoefficients k);
int hueRowSse2(uint8_t* u, uint8_t* v, int width, HueCoefficients k);
int hueRowAvx2(uint8_t* u, uint8_t* v, int width, HueCoefficients k);

} // namespace engine::filters::native
