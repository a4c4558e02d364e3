// Frames as tests read them back from the program's snapshots: RGB rows, three bytes a
// pixel, `width` pixels a row.
#pragma once

#include <cstdint>
#include <vector>

namespace qmv::test {

// The sum of a pixel's three channels, 0 to 765.
int Brightness(const std::vector<uint8_t>& rgb, int width, int x, int y);

// How many pixels of the rectangle from (x0, y0) up to, not including, (x1, y1) are
// brighter than `least`.
int LitPixels(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1, int least);

}  // namespace qmv::test
