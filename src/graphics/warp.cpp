/*
 * Stretches a picture over a trapezoid one run at a time: by rows when the top and bottom edges
 * are level, otherwise by columns when the sides are upright. Each run samples one source row or
 * column, and its two ends move along the slanted edges in 8.8 fixed-point steps. Source pixels
 * are picked by truncation, without blending. The mirror is copied from pixels already in the
 * output, so it has to follow the run it reflects.
 */
#include "graphics/warp.h"

#include <algorithm>
#include <cstring>

#include "graphics/display.h"
#include "graphics/pixel_rows.h"

namespace qmv::graphics {

namespace {

constexpr Opacity MirrorLevel = 20;
constexpr int32_t MaxWarpSide = 1 << 15;

// Start of run i of n between a and b in 8.8 steps of ((b - a) << 8) / n.
int32_t EdgeAt(int32_t a, int32_t increment, int32_t i) {
    // The shift rounds down while Increment truncates towards zero: 0 to 10 over 101 runs steps by
    // 25 and ends at 9, but 10 to 0 steps by -25 and ends at 0.
    return a + static_cast<int32_t>((static_cast<int64_t>(i) * increment) >> 8);
}

int32_t Increment(int32_t from, int32_t to, int32_t n) {
    return static_cast<int32_t>((static_cast<int64_t>(to - from) * 256) / n);
}

}  // namespace

bool WarpSurface(Surface& d, const Surface& s, Point p0, Point p1, Point p2, Point p3, uint16_t fillColour,
                 bool mirror) {
    // The destination is resized and filled before the source is read, so the two must be
    // different surfaces.
    if (!HasPixels(s) || &d == &s || s.width == 0 || s.height == 0) return false;
    const bool horizontal = p0.y == p1.y && p2.y == p3.y;
    const bool vertical = p0.x == p2.x && p1.x == p3.x;
    if (!horizontal && !vertical) return false;
    const int32_t X = std::max({p0.x, p1.x, p2.x, p3.x, 0});
    const int32_t Y = std::max({p0.y, p1.y, p2.y, p3.y, 0});
    if (X > MaxWarpSide || Y > MaxWarpSide) return false;
    const int32_t n = Y + 1;
    const int32_t m = mirror ? n / 2 : 0;
    // The buffer has one spare row below the output.
    if (!SizeSurface(d, X, n + m)) return false;
    d.alphaSize = 0;
    const auto bufferRows = n + m;
    std::memset(d.pixels.get(), fillColour & 0xFF, static_cast<size_t>(X) * static_cast<size_t>(bufferRows) * 2);
    uint16_t* out = d.pixels.get();
    const ptrdiff_t pitch = X;
    const rows::Spreader f(MainScreen.format);
    auto darken = [&](uint16_t p) { return Fold(f.mask & ((MirrorLevel * f.Spread(p)) >> 5), f.shift); };

    if (horizontal && X > 0) {
        const int32_t leftIncrement = Increment(p0.x, p2.x, n), rightIncrement = Increment(p1.x, p3.x, n);
        const uint32_t rowIncrement = static_cast<uint32_t>((static_cast<int64_t>(s.height) << 8) / n);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t left = EdgeAt(p0.x, leftIncrement, i), right = EdgeAt(p1.x, rightIncrement, i);
            const int32_t c = right - left + 1;
            // Edges that meet or cross leave no pixels, and c is the divisor below.
            if (c <= 0) continue;
            const uint16_t* in = s.pixels.get() + static_cast<ptrdiff_t>((static_cast<int64_t>(i) * rowIncrement) >> 8) * s.width;
            const auto step = static_cast<uint32_t>((static_cast<int64_t>(s.width) << 8) / c);
            // The inclusive right edge may reach column X; the run is sampled over its full
            // length but written only inside the output.
            const int32_t first = std::max(left, 0), last = std::min(right, X - 1);
            uint16_t* row = out + i * pitch;
            // Sampling starts as far in as the clipping cut off: with left at -4 and a step of
            // 256, u starts at 1024, source column 4.
            uint32_t u = static_cast<uint32_t>(first - left) * step;
            for (int32_t col = first; col <= last; ++col, u += step) row[col] = in[u >> 8];
        }
        // With Y = 99, n is 100 and m is 50: k runs to 48, filling rows 100 to 148 and leaving
        // spare row 149 as background.
        for (int32_t k = 0; k + 2 <= m; ++k) {
            const int32_t from = Y - k;
            // The edges are worked out again so that only picture pixels are darkened and the
            // background beside them keeps its fill.
            const int32_t left = std::max(EdgeAt(p0.x, leftIncrement, from), 0);
            const int32_t right = std::min(EdgeAt(p1.x, rightIncrement, from), X - 1);
            const uint16_t* in = out + from * pitch;
            uint16_t* row = out + (n + k) * pitch;
            for (int32_t col = left; col <= right; ++col) row[col] = darken(in[col]);
        }
    } else if (vertical && X > 0) {
        const int32_t topIncrement = Increment(p0.y, p1.y, X), bottomIncrement = Increment(p2.y, p3.y, X);
        const uint32_t columnIncrement = static_cast<uint32_t>((static_cast<int64_t>(s.width) << 8) / X);
        for (int32_t i = 0; i < X; ++i) {
            const int32_t top = EdgeAt(p0.y, topIncrement, i), bottom = EdgeAt(p2.y, bottomIncrement, i);
            const int32_t c = bottom - top + 1;
            if (c <= 0) continue;
            const uint16_t* in = s.pixels.get() + ((static_cast<int64_t>(i) * columnIncrement) >> 8);
            const auto step = static_cast<uint32_t>((static_cast<int64_t>(s.height) << 8) / c);
            const int32_t first = std::max(top, 0), last = std::min(bottom, bufferRows - 1);
            uint32_t v = static_cast<uint32_t>(first - top) * step;
            for (int32_t row = first; row <= last; ++row, v += step)
                out[row * pitch + i] = in[static_cast<ptrdiff_t>(v >> 8) * s.width];
            for (int32_t k = 0; k < m; ++k) {
                // Each column folds at its own bottom edge: with bottom at 79, row 80 copies row
                // 79 and row 81 copies row 78.
                const int32_t from = bottom - k, to = bottom + 1 + k;
                if (from < 0 || to >= bufferRows) break;
                out[to * pitch + i] = darken(out[from * pitch + i]);
            }
        }
    }
    // Hides the spare row; the buffer keeps it.
    d.height = Y + m;
    // Set last, since a run may have covered this pixel.
    if (X > 0) out[0] = fillColour;
    return true;
}

}  // namespace qmv::graphics
