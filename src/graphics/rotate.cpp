/*
 * Rotates a picture by working backwards. The source's corners are turned first to size the
 * output, then each output position is mapped back to one source pixel, so turning leaves no holes
 * between neighbours. With row 0 at the top, a positive angle turns clockwise. The destination is
 * resized before the alpha plane is, so a late failure leaves it changed.
 */
#include "graphics/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qmv::graphics {

namespace {

constexpr int32_t MaxRotatedSide = 1 << 15;

// The negated comparisons also catch NaN, which becomes 0 like a value out of range; converting
// either to int32_t would be undefined.
int32_t Truncate(float value) {
    if (!(value > -static_cast<float>(MaxRotatedSide)) || !(value < static_cast<float>(MaxRotatedSide))) return 0;
    return static_cast<int32_t>(value);
}

}  // namespace

bool RotateSurface(Surface& d, const Surface& s, double degrees, uint8_t fillByte) {
    // Resizing the destination would destroy the source if both were the same surface.
    if (!HasPixels(s) || &d == &s || s.width > MaxRotatedSide || s.height > MaxRotatedSide || !std::isfinite(degrees))
        return false;
    // The only floating point of the pixel operations: the angle and the bounding box.
    const double theta = degrees * std::numbers::pi / 180.0;
    const auto c = static_cast<float>(std::cos(theta));
    const auto sn = static_cast<float>(std::sin(theta));
    // 8.8 fixed point, cut towards zero: 30 degrees gives cf 221 and sf 128.
    const auto cf = static_cast<int32_t>(c * 256.0f);
    const auto sf = static_cast<int32_t>(sn * 256.0f);
    const auto W = static_cast<float>(s.width), H = static_cast<float>(s.height);
    // The turned corners: a 4 x 2 source at 90 degrees has x from -2 to 0 and y from 0 to 4, so
    // the output is 2 x 4.
    const int32_t p1 = Truncate(-H * sn), p2 = Truncate(W * c), p3 = Truncate(W * c - H * sn);
    const int32_t q1 = Truncate(W * sn), q2 = Truncate(W * sn + H * c);
    const int32_t xMin = std::min({0, p1, p2, p3}), xMax = std::max({p1, p2, p3});
    const int32_t yMin = std::min({0, q1, q2}), yMax = std::max({0, q1, q2});
    const int32_t outWidth = std::max(0, xMax - xMin), outHeight = std::max(0, yMax - yMin);
    if (!SizeSurface(d, outWidth, outHeight)) return false;
    const size_t count = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);
    // The loop below skips positions outside the source, and a reused buffer still holds old
    // pixels there.
    std::memset(d.pixels.get(), fillByte, count * 2);
    const bool alpha = HasAlpha(s);
    if (alpha) {
        if (!SizeAlpha(d)) return false;
        std::memset(d.alpha.get(), 0, count);
    } else {
        d.alphaSize = 0;
    }
    uint16_t* out = d.pixels.get();
    uint8_t* outAlpha = alpha ? d.alpha.get() : nullptr;
    // u = (X cf + Y sf) >> 8 and v = (Y cf - X sf) >> 8, stepped along each row.
    for (int32_t r = 0; r < outHeight; ++r) {
        const int32_t Y = r + yMin;
        int32_t uAcc = xMin * cf + Y * sf;
        int32_t vAcc = Y * cf - xMin * sf;
        for (int32_t q = 0; q < outWidth; ++q, uAcc += cf, vAcc -= sf, ++out) {
            // The shift rounds down, so -1 stays -1 and is rejected; a division by 256 would give
            // 0 and smear the edge.
            const int32_t u = uAcc >> 8, v = vAcc >> 8;
            if (u < 0 || u >= s.width || v < 0 || v >= s.height) continue;
            const ptrdiff_t from = static_cast<ptrdiff_t>(v) * s.width + u;
            *out = s.pixels[from];
            if (outAlpha) outAlpha[out - d.pixels.get()] = s.alpha[from];
        }
    }
    return true;
}

}  // namespace qmv::graphics
