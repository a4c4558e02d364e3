// The inner loops of the pixel operations: one run of pixels at a time, with the format's
// shift and mask in registers. Step is the destination's distance between neighbouring
// pixels in pixels; Plain selects the packed row (step 1) that the compiler can vectorise.
// Used only by the graphics sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/pixel_format.h"

// Functions that hold a whole rectangle's loops are compiled twice on x86-64, for AVX2
// (eight spread pixels per multiply instead of four) and for the baseline; the loader
// picks one once at start-up, so no call per pixel is indirect.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QMV_PIXEL_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define QMV_PIXEL_LOOPS
#endif

namespace qmv::graphics::rows {

struct Spreader {
    uint32_t shift;
    uint32_t mask;
    explicit Spreader(const PixelFormat& f) : shift(f.packShift), mask(f.spreadMask) {}
    uint32_t Spread(uint32_t p) const { return ::qmv::graphics::Spread(p, shift, mask); }
    uint16_t Blend(uint16_t d, uint32_t spreadS, uint32_t a) const {
        return BlendSpread(Spread(d), spreadS, a, shift, mask);
    }
};

template <bool Plain>
inline uint16_t* Advance(uint16_t* d, ptrdiff_t step) {
    if constexpr (Plain) return d + 1;
    return d + step;
}

template <bool Plain>
inline void CopyRun(uint16_t* d, ptrdiff_t step, const uint16_t* s, int32_t n) {
    if constexpr (Plain) {
        std::memcpy(d, s, static_cast<size_t>(n) * 2);
    } else {
        for (int32_t i = 0; i < n; ++i, d += step) *d = s[i];
    }
}

template <bool Plain>
inline void BlendRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s, int32_t n, uint32_t a,
                     Spreader f) {
    for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) *d = f.Blend(*d, f.Spread(s[i]), a);
}

// Pixels equal to the key are skipped; the others are copied at 32, blended otherwise.
template <bool Plain>
inline void KeyedRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s, int32_t n, uint16_t key,
                     uint32_t a, Spreader f) {
    if (a == OpaqueLevel) {
        for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) {
            const uint16_t p = s[i];
            *d = p == key ? *d : p;
        }
    } else {
        for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) {
            const uint16_t p = s[i];
            const uint16_t b = f.Blend(*d, f.Spread(p), a);
            *d = p == key ? *d : b;
        }
    }
}

// Per-pixel opacity e = alpha * o / 32. The blend itself gives the destination at e = 0
// and the source at e = 32, so no pixel needs a branch.
template <bool Plain, bool Keyed>
inline void AlphaRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s,
                     const uint8_t* __restrict alpha, int32_t n, uint32_t o, uint16_t key, Spreader f) {
    for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) {
        const uint16_t p = s[i];
        uint32_t e = (static_cast<uint32_t>(alpha[i]) * o) >> 5;
        if (e > OpaqueLevel) e = OpaqueLevel;
        const uint16_t b = f.Blend(*d, f.Spread(p), e);
        if constexpr (Keyed) {
            *d = p == key ? *d : b;
        } else {
            *d = b;
        }
    }
}

template <bool Plain>
inline void FillRun(uint16_t* d, ptrdiff_t step, uint16_t colour, int32_t n) {
    for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) *d = colour;
}

template <bool Plain>
inline void BlendFillRun(uint16_t* d, ptrdiff_t step, uint32_t spreadColour, int32_t n, uint32_t a, Spreader f) {
    for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) *d = f.Blend(*d, spreadColour, a);
}

inline void DarkenRun(uint16_t* d, const uint16_t* s, size_t n, uint32_t level, Spreader f) {
    for (size_t i = 0; i < n; ++i) d[i] = Fold(f.mask & ((level * f.Spread(s[i])) >> 5), f.shift);
}

}  // namespace qmv::graphics::rows
