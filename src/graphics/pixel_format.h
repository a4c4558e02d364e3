// The two 16-bit pixel formats and the one blending rule every pixel operation uses.
//
// A pixel is spread over 32 bits so that its three channels lie apart with a gap above
// each: Spread(p) = (p | p << packShift) & spreadMask. One multiply then scales all three
// channels at once, and the gaps absorb the borrows and carries.
#pragma once

#include <cstdint>

namespace qmv::graphics {

struct PixelFormat {
    uint8_t packShift;    // moves green away from red and blue when spreading
    uint8_t redShift;     // bit position of the red field
    uint8_t greenLoss;    // right shift that turns an 8-bit green into the green field
    uint32_t spreadMask;  // the channels of a spread pixel
    uint32_t greenMask;   // the green field inside a 16-bit pixel
    uint32_t formatCode;  // 128 for 5-6-5, 64 for 5-5-5
};

inline constexpr PixelFormat Rgb565{16, 11, 2, 0x07E0F81Fu, 0x07E0u, 128};
inline constexpr PixelFormat Rgb555{15, 10, 3, 0x01F07C1Fu, 0x03E0u, 64};

// 0 leaves the destination as it is, 32 replaces it.
using Opacity = int32_t;
inline constexpr Opacity OpaqueLevel = 32;

constexpr Opacity ClampOpacity(int32_t value) {
    return value < 0 ? 0 : value > OpaqueLevel ? OpaqueLevel : value;
}

constexpr uint32_t Spread(uint32_t pixel, uint32_t packShift, uint32_t spreadMask) {
    return (pixel | (pixel << packShift)) & spreadMask;
}

constexpr uint16_t Fold(uint32_t spread, uint32_t packShift) {
    return static_cast<uint16_t>(spread | (spread >> packShift));
}

// d + (s - d) * a / 32 on all channels at once; a in 0..32. a = 0 gives d, a = 32 gives s.
constexpr uint16_t BlendSpread(uint32_t spreadD, uint32_t spreadS, uint32_t a, uint32_t packShift,
                               uint32_t spreadMask) {
    return Fold((spreadD + (((spreadS - spreadD) * a) >> 5)) & spreadMask, packShift);
}

constexpr uint16_t BlendPixel(uint16_t d, uint16_t s, Opacity a, const PixelFormat& format) {
    return BlendSpread(Spread(d, format.packShift, format.spreadMask), Spread(s, format.packShift, format.spreadMask),
                       static_cast<uint32_t>(a), format.packShift, format.spreadMask);
}

// The pixel scaled towards black: level 32 keeps it, 0 gives black.
constexpr uint16_t DarkenPixel(uint16_t p, Opacity level, const PixelFormat& format) {
    return Fold(format.spreadMask & ((static_cast<uint32_t>(level) * Spread(p, format.packShift, format.spreadMask)) >> 5),
                format.packShift);
}

constexpr uint16_t MakeColour(const PixelFormat& format, int red, int green, int blue) {
    const auto r = static_cast<uint32_t>(red & 0xFF), g = static_cast<uint32_t>(green & 0xFF),
               b = static_cast<uint32_t>(blue & 0xFF);
    return static_cast<uint16_t>(((r >> 3) << format.redShift) | ((g >> format.greenLoss) << 5) | (b >> 3));
}

// In the pixel format of the main screen.
uint16_t MakeColour(int red, int green, int blue);

}  // namespace qmv::graphics
