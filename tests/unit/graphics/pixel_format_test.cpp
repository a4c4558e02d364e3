/*
 * Checks the blend, darken and colour-packing arithmetic for both 16-bit layouts, 5-6-5 and 5-5-5.
 * Hand-worked tables pin the exact values, while wider sweeps compare each result with the
 * fixture's reference functions. The final test goes through the global MainScreen, whose format
 * the MakeColour overload without a format argument follows.
 */
#include <gtest/gtest.h>

#include <random>

#include "graphics/display.h"
#include "graphics/pixel_format.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::ReferenceBlend;
using qmv::graphics::testing::ReferenceDarken;

TEST(BlendPixel, WhiteOverBlackTable) {
    struct Case { const PixelFormat* format; uint16_t white; Opacity a; uint16_t expected; };
    // Opacity runs from 0 to 32 and halves round down: at 16, 31 becomes 15 and 63 becomes 31,
    // which packs to 0x7BEF in 5-6-5.
    for (auto c : {Case{&Rgb565, 0xFFFF, 16, 0x7BEF}, Case{&Rgb565, 0xFFFF, 32, 0xFFFF}, Case{&Rgb565, 0xFFFF, 0, 0x0000},
                   Case{&Rgb555, 0x7FFF, 16, 0x3DEF}, Case{&Rgb555, 0x7FFF, 32, 0x7FFF}, Case{&Rgb555, 0x7FFF, 0, 0x0000}})
        EXPECT_EQ(BlendPixel(0x0000, c.white, c.a, *c.format), c.expected) << c.format->formatCode << " " << c.a;
}

TEST(BlendPixel, EveryChannelMovesByItsOwnShareInBothFormats) {
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const PixelFormat* f : {&Rgb565, &Rgb555}) {
        // Keeps the unused top bit clear in 5-5-5 pixels.
        const uint32_t limit = f == &Rgb565 ? 0x10000 : 0x8000;
        for (int i = 0; i < 20000; ++i) {
            const auto d = static_cast<uint16_t>(random() % limit), s = static_cast<uint16_t>(random() % limit);
            const auto a = static_cast<Opacity>(random() % 33);
            ASSERT_EQ(BlendPixel(d, s, a, *f), ReferenceBlend(d, s, a, *f))
                << f->formatCode << " d=" << d << " s=" << s << " a=" << a;
        }
    }
}

TEST(DarkenPixel, ScalesEachChannelTowardsBlack) {
    for (const PixelFormat* f : {&Rgb565, &Rgb555}) {
        const uint16_t white = f == &Rgb565 ? 0xFFFF : 0x7FFF;
        EXPECT_EQ(DarkenPixel(white, 32, *f), white);
        EXPECT_EQ(DarkenPixel(white, 0, *f), 0);
        for (int level = 0; level <= 32; ++level)
            for (uint16_t p : {uint16_t(0x1234), uint16_t(0x7BEF), white, uint16_t(0x0421)})
                ASSERT_EQ(DarkenPixel(p, level, *f), ReferenceDarken(p, level, *f)) << level << " " << p;
    }
}

TEST(MakeColour, PacksTheTopBitsOfEachComponent) {
    struct Case { const PixelFormat* format; int r, g, b; uint16_t expected; };
    // The low bits are dropped: in 5-6-5, 8 >> 3, 4 >> 2 and 8 >> 3 each give 1, hence 0x0821.
    for (auto c : {Case{&Rgb565, 255, 255, 255, 0xFFFF}, Case{&Rgb565, 255, 0, 0, 0xF800}, Case{&Rgb565, 0, 255, 0, 0x07E0},
                   Case{&Rgb565, 0, 0, 255, 0x001F}, Case{&Rgb565, 8, 4, 8, 0x0821}, Case{&Rgb555, 255, 255, 255, 0x7FFF},
                   Case{&Rgb555, 255, 0, 0, 0x7C00}, Case{&Rgb555, 0, 255, 0, 0x03E0}, Case{&Rgb555, 0, 8, 0, 0x0020}})
        EXPECT_EQ(MakeColour(*c.format, c.r, c.g, c.b), c.expected) << c.format->formatCode << " " << c.r << c.g << c.b;
}

TEST(MakeColour, UsesTheMainScreensFormat) {
    MainScreen.format = Rgb555;
    EXPECT_EQ(MakeColour(0, 255, 0), 0x03E0);
    // Also leaves the shared screen at 5-6-5 when the test ends.
    MainScreen.format = Rgb565;
    EXPECT_EQ(MakeColour(0, 255, 0), 0x07E0);
}
