/*
 * Reads pixels straight out of a packed RGB buffer, without checking coordinates against its size.
 */
#include "support/frames.h"

#include <cstddef>

namespace qmv::test {

int Brightness(const std::vector<uint8_t>& rgb, int width, int x, int y) {
    // With a width of 480, pixel (10, 2) starts at byte 3 * (2 * 480 + 10) = 2910.
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))];
    return p[0] + p[1] + p[2];
}

int LitPixels(const std::vector<uint8_t>& rgb, int width, int x0, int y0, int x1, int y1, int least) {
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) lit += Brightness(rgb, width, x, y) > least;
    return lit;
}

}  // namespace qmv::test
