// Resizing and the mirrored reflection. The destination's buffers are grown and reused.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace qmv::graphics {

// Nearest-neighbour resize in 8.8 fixed point. Width or height 0 means the source's; with
// keepAspect the picture fits inside width x height with the source's proportions.
bool ScaleSurface(Surface& destination, const Surface& source, int32_t width, int32_t height, bool keepAspect);
// The source's bottom rows upside down (row 0 is the source's last row), every alpha byte
// 20. Rows 0 means half the source height.
bool ReflectSurface(Surface& destination, const Surface& source, int32_t rows);

}  // namespace qmv::graphics
