// The drawing target: the screen's 16-bit back buffer, seen through a DrawingView that
// may be turned by a quarter. Fills, clears, the fades and capture work on the back
// buffer directly; DrawSurface and StretchColumn draw through the view. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/pixel_format.h"
#include "graphics/surface.h"

namespace qmv::graphics {

// Logical pixel (x, y) lies at origin + x * xStep + y * yStep bytes.
struct DrawingView {
    uint8_t* origin = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t xStep = 0;  // bytes, signed
    int32_t yStep = 0;  // bytes, signed
    bool operator==(const DrawingView&) const = default;
};

inline constexpr uint32_t FillColourKind = 10001;

// A colour value as SetFillColour takes it.
struct ColourValue {
    uint32_t kind = FillColourKind;
    uint32_t colour = 0;  // a 16-bit pixel
};

struct Canvas {
    uint16_t* backBuffer = nullptr;  // width x height pixels, owned by the display back-end
    int32_t width = 0;
    int32_t height = 0;
    int32_t xStride = 0;  // bytes between horizontally adjacent pixels
    int32_t yStride = 0;  // bytes between vertically adjacent pixels
    uint32_t pixelCount = 0;
    uint32_t byteSize = 0;
    DrawingView view;
    ColourValue fillColour;
};

// Stores the value as the fill colour when its kind is fill, and returns the fill colour
// it had before. A missing value records error 113 and returns nothing.
std::optional<ColourValue> SetFillColour(const ColourValue* value);

// Every byte of the back buffer becomes the value.
bool ClearCanvas(uint8_t value);
// Fills [min(x0,x1), max(x0,x1)) x [min(y0,y1), max(y0,y1)) of the back buffer, clipped,
// with the fill colour, blended unless the opacity is 32.
bool FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Opacity opacity);
// The same rectangle given in the coordinates of a view turned to the orientation.
bool FillRectOriented(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Opacity opacity, int orientation,
                      bool exemptInGdi);
// The surface becomes a copy of the whole back buffer; its alpha size is left alone.
bool CaptureCanvas(Surface& surface);
// The back buffer becomes the picture CaptureCanvas took of it; false when the sizes no
// longer agree.
bool RestoreCanvas(const Surface& capture);

}  // namespace qmv::graphics
