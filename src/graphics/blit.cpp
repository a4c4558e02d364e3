/*
 * Draws 16-bit pictures by rows into the view or into another surface. Each entry point makes a
 * Target, clips, lets ChooseKernel settle mode, alpha and opacity once, and then hands the rows to
 * the run functions. Signed steps let the same loops draw a turned view, while rows whose pixels
 * lie side by side take the packed path. A result of true also covers the case that nothing was
 * left to draw.
 */
#include "graphics/blit.h"

#include <algorithm>

#include "graphics/display.h"
#include "graphics/pixel_rows.h"

namespace qmv::graphics {

namespace {

// Where the rows go: the first pixel and the distances, in pixels, to the next pixel of
// a row and to the next row.
struct Target {
    uint16_t* first;
    ptrdiff_t xStep;
    ptrdiff_t yStep;
    int32_t width;   // the area the position is clipped to
    int32_t height;
};

struct ClippedRect {
    int32_t x, y, columns, rows, sourceX, sourceY;
    int32_t keyX, keyY;  // the source rectangle's top-left corner
};

// Clips the source rectangle to the source and the destination. False when nothing is
// left to draw.
bool ClipRect(const Target& t, const Surface& s, int32_t x, int32_t y, int32_t width, int32_t height,
              int32_t sourceX, int32_t sourceY, ClippedRect& out) {
    // The sums are done in 64 bits, so a position near the int32_t limits plus a width cannot
    // overflow.
    int64_t w = width == 0 ? s.width : width, h = height == 0 ? s.height : height;
    int64_t px = x, py = y, sx = sourceX, sy = sourceY;
    // A rectangle reaching left of or above the source draws only its part inside it.
    if (sx < 0) { px -= sx; w += sx; sx = 0; }
    // With sourceY -3, height 10 and y 5, 7 rows are drawn from source row 0, starting at y 8.
    if (sy < 0) { py -= sy; h += sy; sy = 0; }
    w = std::min<int64_t>(w, s.width - sx);
    h = std::min<int64_t>(h, s.height - sy);
    if (w <= 0 || h <= 0) return false;
    // Taken after clipping to the source but before clipping to the target: BlitSurface's key
    // pixel then stays the same while a picture slides off the left or top edge. The test above
    // has made sure that the corner lies inside the source.
    out.keyX = static_cast<int32_t>(sx);
    out.keyY = static_cast<int32_t>(sy);
    if (px + w > t.width) w = t.width - px;
    if (py + h > t.height) h = t.height - py;
    // The near edges move the source along with the target: y -4 with 10 rows becomes y 0 with 6
    // rows, from 4 rows further down the source.
    if (py < 0) { sy -= py; h += py; py = 0; }
    if (px < 0) { sx -= px; w += px; px = 0; }
    if (w <= 0 || h <= 0) return false;
    out = {static_cast<int32_t>(px), static_cast<int32_t>(py), static_cast<int32_t>(w), static_cast<int32_t>(h),
           static_cast<int32_t>(sx), static_cast<int32_t>(sy), out.keyX, out.keyY};
    return true;
}

enum class Kernel { None, Copy, Blend, Keyed, Alpha, KeyedAlpha };

// What a mode does to a source, given whether it has alpha and whether the operation
// knows keyed alpha.
Kernel ChooseKernel(uint32_t mode, bool alpha, bool keyedAlphaAllowed, uint32_t opacity) {
    if (alpha) {
        if (opacity == 0) return Kernel::None;
        return keyedAlphaAllowed && mode == ModeKeyedAlpha ? Kernel::KeyedAlpha : Kernel::Alpha;
    }
    // Copy is chosen before the opacity is looked at, so it draws in full even at opacity 0.
    if (mode == ModeCopy) return Kernel::Copy;
    if (opacity == 0 && (mode == ModeBlend || mode == ModeColourKey)) return Kernel::None;
    // At full opacity a blend gives the source itself, so a copy is enough. Keyed has no such
    // short cut here and gets the opacity passed on to its run.
    if (mode == ModeBlend) return opacity == OpaqueLevel ? Kernel::Copy : Kernel::Blend;
    if (mode == ModeColourKey) return Kernel::Keyed;
    return Kernel::None;
}

// Plain says that xStep is 1. The body is inlined into both callers, so the packed version is
// compiled inside DrawPackedRows with that function's attributes.
template <bool Plain>
[[gnu::always_inline]] inline void DrawRows(const Target& t, const ClippedRect& r, const Surface& s, Kernel kernel, uint32_t o, uint16_t key,
              rows::Spreader f) {
    uint16_t* d = t.first + r.x * t.xStep + r.y * t.yStep;
    const ptrdiff_t stride = s.width;
    const uint16_t* sp = s.pixels.get() + r.sourceY * stride + r.sourceX;
    // Null for the kernels that read no alpha, as the source may have no alpha plane; the step at
    // the end of the row tests for it.
    const uint8_t* ap = kernel == Kernel::Alpha || kernel == Kernel::KeyedAlpha
                            ? s.alpha.get() + r.sourceY * stride + r.sourceX
                            : nullptr;
    for (int32_t row = 0; row < r.rows; ++row, d += t.yStep, sp += stride) {
        switch (kernel) {
            case Kernel::Copy: rows::CopyRun<Plain>(d, t.xStep, sp, r.columns); break;
            case Kernel::Blend: rows::BlendRun<Plain>(d, t.xStep, sp, r.columns, o, f); break;
            case Kernel::Keyed: rows::KeyedRun<Plain>(d, t.xStep, sp, r.columns, key, o, f); break;
            case Kernel::Alpha: rows::AlphaRun<Plain, false>(d, t.xStep, sp, ap, r.columns, o, key, f); break;
            case Kernel::KeyedAlpha: rows::AlphaRun<Plain, true>(d, t.xStep, sp, ap, r.columns, o, key, f); break;
            case Kernel::None: return;
        }
        if (ap) ap += stride;
    }
}

QMV_PIXEL_LOOPS void DrawPackedRows(const Target& t, const ClippedRect& r, const Surface& s, Kernel kernel, uint32_t o,
                                    uint16_t key, rows::Spreader f) {
    DrawRows<true>(t, r, s, kernel, o, key, f);
}

void Draw(const Target& t, const ClippedRect& r, const Surface& s, Kernel kernel, uint32_t o, uint16_t key) {
    const rows::Spreader f(MainScreen.format);
    if (t.xStep == 1)
        DrawPackedRows(t, r, s, kernel, o, key, f);
    else
        DrawRows<false>(t, r, s, kernel, o, key, f);
}

// The source column of StretchColumn: one pixel (and alpha byte) per drawn row.
struct ColumnRows {
    // The first drawn row, not the picture's top; alpha begins at the same row and uses the same
    // stride.
    const uint16_t* pixels;
    const uint8_t* alpha;  // null without an alpha plane
    ptrdiff_t stride;
    int32_t rows;
    uint16_t key;
};

// Each row is one colour at one opacity, so it is a fill of n pixels: copied when opaque,
// else blended with the colour's scaled channels worked out once for the row.
template <bool Plain>
[[gnu::always_inline]] inline void StretchRows(uint16_t* d, ptrdiff_t xStep, ptrdiff_t yStep, int32_t n,
                                               const ColumnRows& c, Kernel kernel, uint32_t o, rows::Spreader f) {
    for (int32_t row = 0; row < c.rows; ++row, d += yStep) {
        const uint16_t p = c.pixels[row * c.stride];
        uint32_t e = o;
        switch (kernel) {
            case Kernel::Copy: e = OpaqueLevel; break;
            case Kernel::Blend: break;
            case Kernel::Keyed:
                if (p == c.key) continue;
                break;
            case Kernel::KeyedAlpha:
                if (p == c.key) continue;
                // Both alpha kernels scale the row's alpha by the opacity: alpha 16 at opacity 16
                // gives 256 >> 5 = 8. A result above OpaqueLevel is cut to it and filled without
                // blending.
                [[fallthrough]];
            case Kernel::Alpha: e = std::min<uint32_t>((c.alpha[row * c.stride] * o) >> 5, OpaqueLevel); break;
            case Kernel::None: return;
        }
        if (e == 0) continue;
        if (e == OpaqueLevel)
            rows::FillRun<Plain>(d, xStep, p, n);
        else
            rows::BlendFillRun<Plain>(d, xStep, p, n, e, f);
    }
}

QMV_PIXEL_LOOPS void StretchPackedRows(uint16_t* d, ptrdiff_t yStep, int32_t n, const ColumnRows& c, Kernel kernel,
                                       uint32_t o, rows::Spreader f) {
    StretchRows<true>(d, 1, yStep, n, c, kernel, o, f);
}

bool ViewTarget(Target& t) {
    const DrawingView& v = MainScreen.canvas.view;
    if (!v.origin) return false;
    // The view's steps are bytes, the target's are 16-bit pixels: in orientation 4 over a buffer
    // 240 wide, 480 and -2 become 240 and -1.
    t = {reinterpret_cast<uint16_t*>(v.origin), v.xStep / 2, v.yStep / 2, v.width, v.height};
    return true;
}

}  // namespace

bool DrawSurface(const Surface& s, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                 int32_t sourceY, uint32_t mode, Opacity opacity) {
    Target t{};
    if (!HasPixels(s) || !ViewTarget(t)) return false;
    ClippedRect r{};
    if (!ClipRect(t, s, x, y, width, height, sourceX, sourceY, r)) return true;
    const auto o = static_cast<uint32_t>(ClampOpacity(opacity));
    Draw(t, r, s, ChooseKernel(mode, HasAlpha(s), true, o), o, s.pixels[0]);
    return true;
}

bool BlitSurface(Surface& d, const Surface& s, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                 int32_t sourceY, uint32_t mode, Opacity opacity) {
    // One picture into itself would read rows it has already written.
    if (!HasPixels(s) || !HasPixels(d) || &d == &s) return false;
    const Target t{d.pixels.get(), 1, d.width, d.width, d.height};
    ClippedRect r{};
    if (!ClipRect(t, s, x, y, width, height, sourceX, sourceY, r)) return true;
    const auto o = static_cast<uint32_t>(ClampOpacity(opacity));
    // Read only after ClipRect has succeeded, which fills in keyX and keyY.
    const uint16_t key = s.pixels[static_cast<ptrdiff_t>(r.keyY) * s.width + r.keyX];
    Draw(t, r, s, ChooseKernel(mode, HasAlpha(s), false, o), o, key);
    return true;
}

bool StretchColumn(const Surface& s, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t mode,
                   Opacity opacity) {
    Target t{};
    if (!HasPixels(s) || !ViewTarget(t)) return false;
    if (s.width == 0 || width <= 0) return true;
    int64_t h = height == 0 ? s.height : std::min(height, s.height);
    int64_t py = y, sy = 0;
    if (py + h > t.height) h = t.height - py;
    // Rows cut off at the top are skipped in the source too: y -3 starts at source row 3.
    if (py < 0) { sy = -py; h += py; py = 0; }
    // For x -2 and width 10 the filled columns are 0 to 7; the source is not shifted, as its one
    // column serves them all.
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(static_cast<int64_t>(x) + width, t.width);
    if (h <= 0 || left >= right) return true;
    const auto o = static_cast<uint32_t>(ClampOpacity(opacity));
    const Kernel kernel = ChooseKernel(mode, HasAlpha(s), true, o);
    if (kernel == Kernel::None) return true;
    const auto n = static_cast<int32_t>(right - left);
    uint16_t* d = t.first + left * t.xStep + py * t.yStep;
    // The key stays the picture's pixel 0 even when the top rows are cut off.
    const ColumnRows c{s.pixels.get() + sy * s.width, HasAlpha(s) ? s.alpha.get() + sy * s.width : nullptr, s.width,
                       static_cast<int32_t>(h), s.pixels[0]};
    const rows::Spreader f(MainScreen.format);
    if (t.xStep == 1)
        StretchPackedRows(d, t.yStep, n, c, kernel, o, f);
    else
        StretchRows<false>(d, t.xStep, t.yStep, n, c, kernel, o, f);
    return true;
}

}  // namespace qmv::graphics
