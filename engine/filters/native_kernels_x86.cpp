// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filters/native_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

// SSE2 is the x86-64 baseline; the AVX2 versions are compiled for that target alone and only called after
// the processor has been asked (bestIsa).
//
// Luma: y * C >> 16 with C up to 2^17 splits into y * (C >> 16) + ((y * (C & 0xffff)) >> 16) without any
// loss, which is one pmullw and one pmulhuw on 16-bit lanes.
//
// Chroma: the 18-bit signed products C * u need 32-bit lanes. With C = hi * 2^15 + lo (lo in 0..32767) every
// term fits pmaddwd: lo against (u, v) and hi * 2^8 against (u, v) * 2^7, whose sum is exact. The centring on
// 128 moves into the constant, so the raw samples are used as they are.

namespace engine::filters::native {

namespace {

struct HueTerms {
    int loU, hiU, loV, hiV; // packed 16-bit coefficient pairs, u in the low half
    int biasU, biasV;
};

int pack16(int low, int high)
{
    return static_cast<int>((static_cast<unsigned>(high) << 16) | (low & 0xffff));
}

HueTerms hueTerms(HueCoefficients k)
{
    const int cosHi = k.cosine >> 15, cosLo = k.cosine & 0x7fff;
    const int sinHi = k.sine >> 15, sinLo = k.sine & 0x7fff;
    constexpr int rounding = 128 * 65536 + 32768;
    HueTerms t;
    t.loU = pack16(cosLo, -sinLo);
    t.hiU = pack16(cosHi * 256, -sinHi * 256);
    t.loV = pack16(sinLo, cosLo);
    t.hiV = pack16(sinHi * 256, cosHi * 256);
    t.biasU = rounding - 128 * k.cosine + 128 * k.sine;
    t.biasV = rounding - 128 * k.sine - 128 * k.cosine;
    return t;
}

} // namespace

int eqRowSse2(uint8_t* row, int width, EqCoefficients k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_set1_epi16(static_cast<short>(k.contrast & 0xffff));
    const __m128i hi = _mm_set1_epi16(static_cast<short>(k.contrast >> 16));
    const __m128i add = _mm_set1_epi16(static_cast<short>(k.brightness));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        __m128i a = _mm_unpacklo_epi8(p, zero);
        __m128i b = _mm_unpackhi_epi8(p, zero);
        a = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, lo), _mm_mullo_epi16(a, hi)), add);
        b = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(b, lo), _mm_mullo_epi16(b, hi)), add);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(a, b));
    }
    return x;
}

__attribute__((target("avx2"))) int eqRowAvx2(uint8_t* row, int width, EqCoefficients k)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_set1_epi16(static_cast<short>(k.contrast & 0xffff));
    const __m256i hi = _mm256_set1_epi16(static_cast<short>(k.contrast >> 16));
    const __m256i add = _mm256_set1_epi16(static_cast<short>(k.brightness));
    int x = 0;
    // Unpack and pack both work within 128-bit lanes, so the byte order comes back unchanged.
    for (; x + 32 <= width; x += 32) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        __m256i a = _mm256_unpacklo_epi8(p, zero);
        __m256i b = _mm256_unpackhi_epi8(p, zero);
        a = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(a, lo), _mm256_mullo_epi16(a, hi)), add);
        b = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(b, lo), _mm256_mullo_epi16(b, hi)), add);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_packus_epi16(a, b));
    }
    return x + eqRowSse2(row + x, width - x, k);
}

namespace {

struct HueSse2 {
    __m128i loU, hiU, loV, hiV, biasU, biasV;
    explicit HueSse2(const HueTerms& t)
        : loU(_mm_set1_epi32(t.loU)), hiU(_mm_set1_epi32(t.hiU)), loV(_mm_set1_epi32(t.loV)),
          hiV(_mm_set1_epi32(t.hiV)), biasU(_mm_set1_epi32(t.biasU)), biasV(_mm_set1_epi32(t.biasV))
    {
    }
    // d: four (u, v) pairs as 16-bit lanes; results are 32-bit, not yet clipped.
    void apply(__m128i d, __m128i& outU, __m128i& outV) const
    {
        const __m128i d7 = _mm_slli_epi16(d, 7);
        outU = _mm_srai_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(d, loU), _mm_madd_epi16(d7, hiU)), biasU), 16);
        outV = _mm_srai_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(d, loV), _mm_madd_epi16(d7, hiV)), biasV), 16);
    }
};

struct HueAvx2 {
    __m256i loU, hiU, loV, hiV, biasU, biasV;
    __attribute__((target("avx2"))) explicit HueAvx2(const HueTerms& t)
        : loU(_mm256_set1_epi32(t.loU)), hiU(_mm256_set1_epi32(t.hiU)), loV(_mm256_set1_epi32(t.loV)),
          hiV(_mm256_set1_epi32(t.hiV)), biasU(_mm256_set1_epi32(t.biasU)), biasV(_mm256_set1_epi32(t.biasV))
    {
    }
    __attribute__((target("avx2"))) void apply(__m256i d, __m256i& outU, __m256i& outV) const
    {
        const __m256i d7 = _mm256_slli_epi16(d, 7);
        outU = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(d, loU), _mm256_madd_epi16(d7, hiU)), biasU),
            16);
        outV = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(d, loV), _mm256_madd_epi16(d7, hiV)), biasV),
            16);
    }
};

} // namespace

int hueRowSse2(uint8_t* u, uint8_t* v, int width, HueCoefficients k)
{
    const HueSse2 h(hueTerms(k));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i pu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
        const __m128i pairsLo = _mm_unpacklo_epi8(pu, pv);
        const __m128i pairsHi = _mm_unpackhi_epi8(pu, pv);
        __m128i u0, u1, u2, u3, v0, v1, v2, v3;
        h.apply(_mm_unpacklo_epi8(pairsLo, zero), u0, v0);
        h.apply(_mm_unpackhi_epi8(pairsLo, zero), u1, v1);
        h.apply(_mm_unpacklo_epi8(pairsHi, zero), u2, v2);
        h.apply(_mm_unpackhi_epi8(pairsHi, zero), u3, v3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x),
                         _mm_packus_epi16(_mm_packs_epi32(u0, u1), _mm_packs_epi32(u2, u3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x),
                         _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)));
    }
    return x;
}

__attribute__((target("avx2"))) int hueRowAvx2(uint8_t* u, uint8_t* v, int width, HueCoefficients k)
{
    const HueAvx2 h(hueTerms(k));
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    // As in the luma kernel, every unpack has its matching pack in the same 128-bit lane.
    for (; x + 32 <= width; x += 32) {
        const __m256i pu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x));
        const __m256i pv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x));
        const __m256i pairsLo = _mm256_unpacklo_epi8(pu, pv);
        const __m256i pairsHi = _mm256_unpackhi_epi8(pu, pv);
        __m256i u0, u1, u2, u3, v0, v1, v2, v3;
        h.apply(_mm256_unpacklo_epi8(pairsLo, zero), u0, v0);
        h.apply(_mm256_unpackhi_epi8(pairsLo, zero), u1, v1);
        h.apply(_mm256_unpacklo_epi8(pairsHi, zero), u2, v2);
        h.apply(_mm256_unpackhi_epi8(pairsHi, zero), u3, v3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x),
                            _mm256_packus_epi16(_mm256_packs_epi32(u0, u1), _mm256_packs_epi32(u2, u3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x),
                            _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3)));
    }
    return x + hueRowSse2(u + x, v + x, width - x, k);
}

} // namespace engine::filters::native

#endif
