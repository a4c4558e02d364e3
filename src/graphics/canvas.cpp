/*
 * Fills, clears, copies and restores the back buffer of MainScreen directly, not through the
 * drawing view. Without a back buffer the functions that touch pixels return false.
 * FillRectOriented only turns coordinates and leaves the clipping and filling to FillRect.
 */
#include "graphics/canvas.h"

#include <algorithm>
#include <cstring>

#include "graphics/display.h"
#include "graphics/pixel_rows.h"

namespace qmv::graphics {

namespace {

QMV_PIXEL_LOOPS void FillRows(uint16_t* first, ptrdiff_t pitch, int32_t columns, int32_t count, uint16_t colour,
                              uint32_t a, rows::Spreader f) {
    for (int32_t y = 0; y < count; ++y, first += pitch) {
        if (a == OpaqueLevel)
            rows::FillRun<true>(first, 1, colour, columns);
        else
            rows::BlendFillRun<true>(first, 1, colour, columns, a, f);
    }
}

}  // namespace

std::optional<ColourValue> SetFillColour(const ColourValue* value) {
    Canvas& c = MainScreen.canvas;
    if (!value) {
        MainScreen.lastError = ErrorMissingColour;
        return std::nullopt;
    }
    const ColourValue previous = c.fillColour;
    // A value of another kind changes nothing, yet the current colour is still returned.
    if (value->kind == FillColourKind) c.fillColour = *value;
    return previous;
}

bool ClearCanvas(uint8_t value) {
    const Canvas& c = MainScreen.canvas;
    if (!c.backBuffer) return false;
    // The value fills bytes, not pixels: 0x12 makes each pixel 0x1212.
    std::memset(c.backBuffer, value, c.byteSize);
    return true;
}

bool FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Opacity opacity) {
    const Canvas& c = MainScreen.canvas;
    if (!c.backBuffer) return false;
    // Corners may come in either order: x0 50 and x1 -10 give columns 0 to 49 on a wider canvas.
    const int32_t left = std::max(0, std::min(x0, x1)), right = std::min(c.width, std::max(x0, x1));
    const int32_t top = std::max(0, std::min(y0, y1)), bottom = std::min(c.height, std::max(y0, y1));
    const uint32_t a = static_cast<uint32_t>(ClampOpacity(opacity));
    if (left >= right || top >= bottom || a == 0) return true;
    FillRows(c.backBuffer + static_cast<ptrdiff_t>(top) * c.width + left, c.width, right - left, bottom - top,
             static_cast<uint16_t>(c.fillColour.colour), a, rows::Spreader(MainScreen.format));
    return true;
}

bool FillRectOriented(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Opacity opacity, int orientation,
                      bool exemptInGdi) {
    const Canvas& c = MainScreen.canvas;
    if (exemptInGdi && MainScreen.backEnd == BackEndGdiBitmap) return FillRect(x0, y0, x1, y1, opacity);
    // View x runs up the buffer from its last row: with a height of 320, x0 10 and x1 30 cover
    // rows 290 to 309. The corners arrive swapped and FillRect sorts them.
    if (orientation == 1) return FillRect(y0, c.height - x0, y1, c.height - x1, opacity);
    // View y runs leftwards from the last column: with a width of 240, y0 0 and y1 5 cover columns
    // 235 to 239.
    if (orientation == 4) return FillRect(c.width - y0, x0, c.width - y1, x1, opacity);
    return FillRect(x0, y0, x1, y1, opacity);
}

bool CaptureCanvas(Surface& surface) {
    const Canvas& c = MainScreen.canvas;
    if (!c.backBuffer) return false;
    if (!SizeSurface(surface, c.width, c.height)) return false;
    std::memcpy(surface.pixels.get(), c.backBuffer, static_cast<size_t>(c.pixelCount) * 2);
    return true;
}

bool RestoreCanvas(const Surface& capture) {
    const Canvas& c = MainScreen.canvas;
    // The copy below takes its length from the canvas, so a capture of another size could be read
    // past its end or land in the wrong rows.
    if (!c.backBuffer || capture.width != c.width || capture.height != c.height || !HasPixels(capture)) return false;
    std::memcpy(c.backBuffer, capture.pixels.get(), static_cast<size_t>(c.pixelCount) * 2);
    return true;
}

}  // namespace qmv::graphics
