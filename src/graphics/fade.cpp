/*
 * Fades the main screen by darkening its whole back buffer once per level and presenting each
 * result; fading out works in place, fading in from a saved copy.
 */
#include "graphics/fade.h"

#include <memory>
#include <new>

#include "graphics/display.h"
#include "graphics/pixel_rows.h"

namespace qmv::graphics {

namespace {

QMV_PIXEL_LOOPS void DarkenFrame(uint16_t* d, const uint16_t* s, size_t n, uint32_t level, rows::Spreader f) {
    rows::DarkenRun(d, s, n, level, f);
}

}  // namespace

bool FadeOut(int32_t step) {
    Screen& screen = MainScreen;
    Canvas& c = screen.canvas;
    if (!c.backBuffer) return false;
    if (step <= 0) step = 1;
    if (!BeginFrame(screen)) return false;
    const rows::Spreader f(screen.format);
    // Each pass darkens the previous pass's output, so the dimming compounds; a step of 10 runs
    // levels 31, 21 and 11.
    for (int32_t level = 31; level > 5; level -= step) {
        DarkenFrame(c.backBuffer, c.backBuffer, c.pixelCount, static_cast<uint32_t>(level), f);
        Present(screen);
    }
    ClearCanvas(0);
    Present(screen);
    EndFrame(screen);
    return true;
}

bool FadeIn(int32_t step) {
    Screen& screen = MainScreen;
    Canvas& c = screen.canvas;
    if (!c.backBuffer) return false;
    if (step <= 0) step = 1;
    // Each level is computed from this copy, because the loop overwrites the back buffer with
    // darkened pixels.
    std::unique_ptr<uint16_t[]> saved(new (std::nothrow) uint16_t[c.pixelCount]);
    if (!saved) return false;
    std::copy(c.backBuffer, c.backBuffer + c.pixelCount, saved.get());
    if (!BeginFrame(screen)) return false;
    const rows::Spreader f(screen.format);
    // A step of 9 runs levels 5, 14, 23 and 32.
    for (int32_t level = 5; level <= OpaqueLevel; level += step) {
        DarkenFrame(c.backBuffer, saved.get(), c.pixelCount, static_cast<uint32_t>(level), f);
        Present(screen);
    }
    EndFrame(screen);
    return true;
}

}  // namespace qmv::graphics
