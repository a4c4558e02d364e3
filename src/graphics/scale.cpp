/*
 * Resizes by stepping through the source in 1/256 pixel units, and builds reflections by copying
 * rows from the bottom up. Both refuse to work in place, because sizing the destination would
 * change the source they still have to read. Scaling carries an alpha plane over only if the
 * source has one, while a reflection gets its own constant plane.
 */
#include "graphics/scale.h"

#include <algorithm>
#include <cstring>

namespace qmv::graphics {

namespace {

constexpr uint8_t ReflectionAlpha = 20;

// a * b / c for non-negative a, b and positive c, rounded to the nearest integer.
int64_t MultiplyDivide(int64_t a, int64_t b, int64_t c) {
    return (a * b + c / 2) / c;
}

}  // namespace

bool ScaleSurface(Surface& d, const Surface& s, int32_t width, int32_t height, bool keepAspect) {
    if (!HasPixels(s) || &d == &s || s.width == 0 || s.height == 0) return false;
    int64_t w = width == 0 ? s.width : width, h = height == 0 ? s.height : height;
    if (w < 0 || h < 0) return false;
    if (keepAspect) {
        // Try the full height first and fall back to the full width if that is too wide: 100 x 50
        // into 40 x 40 gives a fitted width of 80, so the result is 40 x 20.
        const int64_t fitted = MultiplyDivide(s.width, h, s.height);
        if (fitted > w)
            h = MultiplyDivide(s.height, w, s.width);
        else
            w = fitted;
    }
    if (w > INT32_MAX / 256 || h > INT32_MAX / 256) return false;
    if (!SizeSurface(d, static_cast<int32_t>(w), static_cast<int32_t>(h))) return false;
    const bool alpha = HasAlpha(s);
    if (alpha) {
        if (!SizeAlpha(d)) return false;
    } else {
        d.alphaSize = 0;
    }
    // Fitting can round a side to 0 (1 x 100 into 10 x 10 gives width 0), and the steps below
    // divide by both sides.
    if (w == 0 || h == 0) return true;
    // Rounded down, so the last sample stays inside the source. From 100 to 40 pixels the step is
    // 640, which reads columns 0, 2, 5, 7 and so on.
    const uint32_t xStep = static_cast<uint32_t>((static_cast<int64_t>(s.width) * 256) / w);
    const uint32_t yStep = static_cast<uint32_t>((static_cast<int64_t>(s.height) * 256) / h);
    uint16_t* out = d.pixels.get();
    uint8_t* outAlpha = alpha ? d.alpha.get() : nullptr;
    uint64_t v = 0;
    for (int64_t j = 0; j < h; ++j, v += yStep) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(v >> 8) * s.width;
        const uint16_t* in = s.pixels.get() + row;
        uint32_t u = 0;
        for (int64_t i = 0; i < w; ++i, u += xStep) *out++ = in[u >> 8];
        if (outAlpha) {
            const uint8_t* inAlpha = s.alpha.get() + row;
            // Starting again from 0 makes the alpha come from the same columns as the pixels.
            u = 0;
            for (int64_t i = 0; i < w; ++i, u += xStep) *outAlpha++ = inAlpha[u >> 8];
        }
    }
    return true;
}

bool ReflectSurface(Surface& d, const Surface& s, int32_t rows) {
    if (!HasPixels(s) || &d == &s) return false;
    int32_t n = rows == 0 ? s.height / 2 : rows;
    // Keeps the source row s.height - 1 - k within the picture; a negative count becomes an empty
    // reflection.
    n = std::clamp(n, 0, s.height);
    if (!SizeSurface(d, s.width, n) || !SizeAlpha(d)) return false;
    const size_t rowPixels = static_cast<size_t>(s.width);
    for (int32_t k = 0; k < n; ++k)
        std::memcpy(d.pixels.get() + k * rowPixels, s.pixels.get() + (s.height - 1 - k) * rowPixels, rowPixels * 2);
    std::memset(d.alpha.get(), ReflectionAlpha, rowPixels * static_cast<size_t>(n));
    return true;
}

}  // namespace qmv::graphics
