// A small screen for the pixel tests, and pictures built pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "graphics/display.h"
#include "graphics/surface.h"

namespace qmv::graphics::testing {

// Per-channel reference of the blend: d + floor((s - d) * a / 32) on each channel.
inline uint16_t ReferenceBlend(uint16_t d, uint16_t s, int a, const PixelFormat& f) {
    const int greenBits = f.formatCode == 128 ? 6 : 5;
    const int shifts[3] = {0, 5, 5 + greenBits};
    const int widths[3] = {5, greenBits, 5};
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const int mask = (1 << widths[c]) - 1;
        const int dc = (d >> shifts[c]) & mask, sc = (s >> shifts[c]) & mask;
        const int v = dc + static_cast<int>(std::floor((sc - dc) * a / 32.0));
        out |= static_cast<uint32_t>(v) << shifts[c];
    }
    return static_cast<uint16_t>(out);
}

inline uint16_t ReferenceDarken(uint16_t p, int level, const PixelFormat& f) {
    return ReferenceBlend(0, p, level, f);
}

inline Surface MakeSurface(int32_t width, int32_t height, const std::function<uint16_t(int, int)>& pixel,
                           const std::function<uint8_t(int, int)>& alpha = nullptr) {
    Surface s;
    EXPECT_TRUE(SizeSurface(s, width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s.pixels[y * width + x] = pixel(x, y);
    if (alpha) {
        EXPECT_TRUE(SizeAlpha(s));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) s.alpha[y * width + x] = alpha(x, y);
    }
    return s;
}

inline uint16_t PixelAt(const Surface& s, int x, int y) {
    return s.pixels[y * s.width + x];
}

// A distinct value for every position of a picture up to 64 x 64 (never 0xFFFF).
inline uint16_t Pattern(int x, int y) {
    return static_cast<uint16_t>(((y & 63) << 6 | (x & 63)) + 1);
}

class ScreenTest : public ::testing::Test {
protected:
    void OpenScreen(int32_t width, int32_t height, const PixelFormat& format = Rgb565, int orientation = 0) {
        ASSERT_TRUE(AllocateBackBuffer(MainScreen, width, height));
        MainScreen.format = format;
        SetView(MainScreen, orientation);
    }
    void TearDown() override {
        CloseDisplay(MainScreen);
        MainScreen.format = Rgb565;
        MainScreen.suspended = false;
        MainScreen.frameObserver = nullptr;
        MainScreen.backEnd = BackEndDirectDraw;
        MainScreen.canvas.fillColour = ColourValue{};
    }
    // Back-buffer pixel at column x, row y.
    static uint16_t& Back(int x, int y) {
        return MainScreen.canvas.backBuffer[y * MainScreen.canvas.width + x];
    }
    // Back-buffer pixel that logical (x, y) of a view turned to the orientation shows:
    // orientation 1 runs x up the first column from the bottom, 4 runs x down the last.
    static uint16_t& Logical(int orientation, int x, int y) {
        const Canvas& c = MainScreen.canvas;
        if (orientation == 1) return Back(y, c.height - 1 - x);
        if (orientation == 4) return Back(c.width - 1 - y, x);
        return Back(x, y);
    }
    static void FillBack(uint16_t value) {
        for (uint32_t i = 0; i < MainScreen.canvas.pixelCount; ++i) MainScreen.canvas.backBuffer[i] = value;
    }
};

}  // namespace qmv::graphics::testing
