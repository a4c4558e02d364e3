// Rotation of a picture about its top-left corner into its bounding box.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace qmv::graphics {

// Rotated copy by the angle in degrees; pixels that map outside the source keep fillByte in
// both bytes. A source alpha plane is rotated with the pixels, and output pixels outside
// the source get alpha 0 (transparent).
bool RotateSurface(Surface& destination, const Surface& source, double degrees, uint8_t fillByte);

}  // namespace qmv::graphics
