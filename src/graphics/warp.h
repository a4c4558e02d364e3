// The trapezoid warp used for the album-flip pictures: the source drawn between two
// horizontal edges (a picture leaning left or right) or two vertical ones (leaning up or
// down), optionally with a darkened mirror image below.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace qmv::graphics {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// The output is X wide (the largest corner x) and Y + m high (Y the largest corner y, m
// half of Y + 1 with the mirror, else 0), first filled with the low byte of fillColour;
// its pixel 0 is fillColour so that a colour-key draw leaves the background out. It has
// no alpha plane. False when the corners form neither horizontal nor vertical edges.
bool WarpSurface(Surface& destination, const Surface& source, Point topLeft, Point topRight, Point bottomLeft,
                 Point bottomRight, uint16_t fillColour, bool mirror);

}  // namespace qmv::graphics
