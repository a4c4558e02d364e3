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
[[gnu::always_inline]] inline void CopyRun(uint16_t* d, ptrdiff_t step, const uint16_t* s, int32_t n) {
    if constexpr (Plain) {
        std::memcpy(d, s, static_cast<size_t>(n) * 2);
    } else {
        for (int32_t i = 0; i < n; ++i, d += step) *d = s[i];
    }
}

// Sixteen pixels at a time, one channel per step. For every format and opacity a in 0..32
// the spread blend gives, channel by channel, (d * (32 - a) + s * a) >> 5: the gaps above
// the channels hold each product whole, so nothing carries from one channel into the next.
// Here the channels are taken apart instead, so that sixteen 16-bit lanes do the work of
// eight spread pixels; the green product stays below 2^16 and the results are the same
// bit for bit.
// The helpers below take and give whole vectors but are always inlined into the loops, so
// the vector calling convention, which differs between the AVX2 and the baseline copies,
// never applies. The compiler's note about it comes when the copies are made, at the end of
// the including source, so it stays off from here on; only the pixel-loop sources include
// this header.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
using Lanes = uint16_t __attribute__((vector_size(32)));
inline constexpr int LaneCount = 16;

struct Channels {
    uint16_t greenMask;  // the green and red fields in place; blue is bits 0-4
    uint16_t redMask;
    explicit Channels(const Spreader& f)
        : greenMask(static_cast<uint16_t>(f.mask >> f.shift)),
          redMask(static_cast<uint16_t>(f.mask & 0xFFFFu & ~0x1Fu)) {}
};

[[gnu::always_inline]] inline Lanes LoadLanes(const uint16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void StoreLanes(uint16_t* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline Lanes AllLanes(uint16_t value) { return Lanes{} + value; }
// A comparison's all-ones or zero lanes.
template <class Mask>
[[gnu::always_inline]] inline Lanes AsLanes(Mask m) { return (Lanes)m; }

// Every lane of a comparison true.
template <class Mask>
[[gnu::always_inline]] inline bool AllLanesSet(Mask m) {
    uint64_t words[sizeof m / 8];
    std::memcpy(words, &m, sizeof m);
    uint64_t all = ~uint64_t{0};
    for (uint64_t w : words) all &= w;
    return all == ~uint64_t{0};
}

// Each channel scaled by an opacity, placed so that the sum of two such shares fits in 16
// bits and its >> 5 (blue, green) or its bits above the field's own (red) are the result.
struct ScaledPixel {
    Lanes blue, green, red;
};

[[gnu::always_inline]] inline ScaledPixel Scale(Lanes p, Lanes a, Channels c) {
    return {static_cast<Lanes>((p & 31) * a), static_cast<Lanes>((p & c.greenMask) * a),
            static_cast<Lanes>(((p & c.redMask) >> 5) * a)};
}

// d scaled by 32 - a plus the source's share.
[[gnu::always_inline]] inline Lanes Combine(Lanes d, Lanes inverse, const ScaledPixel& s, Channels c) {
    const ScaledPixel e = Scale(d, inverse, c);
    const Lanes b = (e.blue + s.blue) >> 5;
    const Lanes g = ((e.green + s.green) >> 5) & c.greenMask;
    const Lanes r = (e.red + s.red) & c.redMask;
    return b | g | r;
}

[[gnu::always_inline]] inline Lanes Select(Lanes keep, Lanes mask, Lanes otherwise) { return (keep & mask) | (otherwise & ~mask); }

template <bool Plain>
[[gnu::always_inline]] inline void BlendRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s, int32_t n, uint32_t a,
                     Spreader f) {
    int32_t i = 0;
    if constexpr (Plain) {
        const Channels c(f);
        const Lanes av = AllLanes(static_cast<uint16_t>(a)), inverse = AllLanes(static_cast<uint16_t>(32 - a));
        for (; i + LaneCount <= n; i += LaneCount)
            StoreLanes(d + i, Combine(LoadLanes(d + i), inverse, Scale(LoadLanes(s + i), av, c), c));
        d += i;
    }
    for (; i < n; ++i, d = Advance<Plain>(d, step)) *d = f.Blend(*d, f.Spread(s[i]), a);
}

// Pixels equal to the key are skipped; the others are copied at 32, blended otherwise.
template <bool Plain>
[[gnu::always_inline]] inline void KeyedRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s, int32_t n, uint16_t key,
                     uint32_t a, Spreader f) {
    int32_t i = 0;
    if constexpr (Plain) {
        const Channels c(f);
        const Lanes keys = AllLanes(key);
        const Lanes av = AllLanes(static_cast<uint16_t>(a)), inverse = AllLanes(static_cast<uint16_t>(32 - a));
        for (; i + LaneCount <= n; i += LaneCount) {
            const Lanes p = LoadLanes(s + i), old = LoadLanes(d + i);
            const Lanes skip = AsLanes(p == keys);
            const Lanes b = a == OpaqueLevel ? p : Combine(old, inverse, Scale(p, av, c), c);
            StoreLanes(d + i, Select(old, skip, b));
        }
        d += i;
    }
    if (a == OpaqueLevel) {
        for (; i < n; ++i, d = Advance<Plain>(d, step)) {
            const uint16_t p = s[i];
            *d = p == key ? *d : p;
        }
    } else {
        for (; i < n; ++i, d = Advance<Plain>(d, step)) {
            const uint16_t p = s[i];
            const uint16_t b = f.Blend(*d, f.Spread(p), a);
            *d = p == key ? *d : b;
        }
    }
}

// Per-pixel opacity e = alpha * o / 32. The blend itself gives the destination at e = 0
// and the source at e = 32, so no pixel needs a branch.
template <bool Plain, bool Keyed>
[[gnu::always_inline]] inline void AlphaRun(uint16_t* __restrict d, ptrdiff_t step, const uint16_t* __restrict s,
                     const uint8_t* __restrict alpha, int32_t n, uint32_t o, uint16_t key, Spreader f) {
    int32_t i = 0;
    if constexpr (Plain) {
        using Bytes = uint8_t __attribute__((vector_size(16)));
        const Channels c(f);
        const Lanes keys = AllLanes(key), opaque = AllLanes(static_cast<uint16_t>(OpaqueLevel));
        const auto ov = static_cast<uint16_t>(o);
        for (; i + LaneCount <= n; i += LaneCount) {
            // Pictures with alpha are mostly wholly clear or wholly solid around their
            // edges; such blocks keep the destination or take the source unblended.
            uint64_t clear[2];
            std::memcpy(clear, alpha + i, sizeof clear);
            if ((clear[0] | clear[1]) == 0) continue;
            Bytes bytes;
            std::memcpy(&bytes, alpha + i, sizeof bytes);
            Lanes e = (__builtin_convertvector(bytes, Lanes) * ov) >> 5;
            e = e > opaque ? opaque : e;
            const Lanes p = LoadLanes(s + i), old = LoadLanes(d + i);
            Lanes b = AllLanesSet(e == opaque) ? p : Combine(old, opaque - e, Scale(p, e, c), c);
            if constexpr (Keyed) b = Select(old, AsLanes(p == keys), b);
            StoreLanes(d + i, b);
        }
        d += i;
    }
    for (; i < n; ++i, d = Advance<Plain>(d, step)) {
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
[[gnu::always_inline]] inline void FillRun(uint16_t* d, ptrdiff_t step, uint16_t colour, int32_t n) {
    for (int32_t i = 0; i < n; ++i, d = Advance<Plain>(d, step)) *d = colour;
}

// colour is the fill's 16-bit colour.
template <bool Plain>
[[gnu::always_inline]] inline void BlendFillRun(uint16_t* d, ptrdiff_t step, uint16_t colour, int32_t n, uint32_t a, Spreader f) {
    int32_t i = 0;
    if constexpr (Plain) {
        const Channels c(f);
        const ScaledPixel share = Scale(AllLanes(colour), AllLanes(static_cast<uint16_t>(a)), c);
        const Lanes inverse = AllLanes(static_cast<uint16_t>(32 - a));
        for (; i + LaneCount <= n; i += LaneCount) StoreLanes(d + i, Combine(LoadLanes(d + i), inverse, share, c));
        d += i;
    }
    const uint32_t spreadColour = f.Spread(colour);
    for (; i < n; ++i, d = Advance<Plain>(d, step)) *d = f.Blend(*d, spreadColour, a);
}

inline void DarkenRun(uint16_t* d, const uint16_t* s, size_t n, uint32_t level, Spreader f) {
    for (size_t i = 0; i < n; ++i) d[i] = Fold(f.mask & ((level * f.Spread(s[i])) >> 5), f.shift);
}

}  // namespace qmv::graphics::rows
