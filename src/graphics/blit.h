// Drawing surfaces into the canvas's view and into other surfaces, with the four blend
// modes. A source with an alpha plane uses its alpha bytes, scaled by the opacity, and
// ignores the mode (DrawSurface and StretchColumn still honour keyed alpha). A source
// without alpha drawn in a mode other than copy, blend or colour-key draws nothing.
#pragma once

#include <cstdint>

#include "graphics/pixel_format.h"
#include "graphics/surface.h"

namespace qmv::graphics {

// Draws the source rectangle (sourceX, sourceY, width, height) at logical (x, y) of the
// view; width or height 0 means the source's. The colour key is the source's pixel 0.
bool DrawSurface(const Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX,
                 int32_t sourceY, uint32_t mode, Opacity opacity);
// Every row of the source's column 0 drawn across [x, x + width) of the view; height 0
// means the source's.
bool StretchColumn(const Surface& surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t mode,
                   Opacity opacity);
// Draws the source rectangle into the destination at (x, y). The colour key is the source
// pixel at (sourceX, sourceY).
bool BlitSurface(Surface& destination, const Surface& source, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t sourceX, int32_t sourceY, uint32_t mode, Opacity opacity);

}  // namespace qmv::graphics
