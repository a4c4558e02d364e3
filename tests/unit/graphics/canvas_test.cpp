/*
 * Checks the drawing operations that work on MainScreen's 16-bit back buffer: setting the fill
 * colour, clearing, filling rectangles, capturing into a Surface and choosing an oriented view.
 * The screen is shared state, so a test opens one of a known size with OpenScreen, sets the colour
 * where it fills, and then reads the pixels back. Most rectangle tests compare the whole set of
 * changed pixels, so a stray write fails them just as a missing one does. One test opens no screen
 * and expects the operations to refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::ReferenceBlend;
using qmv::graphics::testing::ScreenTest;

namespace {

class Canvas : public ScreenTest {
protected:
    // The set of back-buffer positions that differ from the background.
    static std::set<std::pair<int, int>> Changed(uint16_t background) {
        std::set<std::pair<int, int>> out;
        const auto& c = MainScreen.canvas;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (Back(x, y) != background) out.insert({x, y});
        return out;
    }
    // Builds the expected set for a half-open rectangle: x1 and y1 are excluded, so Rect(2, 1, 5,
    // 4) holds 3 x 3 pixels, and equal corners give an empty set.
    static std::set<std::pair<int, int>> Rect(int x0, int y0, int x1, int y1) {
        std::set<std::pair<int, int>> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) out.insert({x, y});
        return out;
    }
};

TEST_F(Canvas, SetFillColourKeepsOnlyFillValuesAndReturnsThePreviousOne) {
    OpenScreen(4, 4);
    const ColourValue red{FillColourKind, 0xF800}, blue{FillColourKind, 0x001F}, other{42, 0x07E0};
    SetFillColour(&red);
    auto previous = SetFillColour(&blue);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->colour, 0xF800u);
    // A value of another kind is not stored, yet the call still returns the colour in force. That
    // is why 0x001F is seen twice, once as the return value and once in the canvas.
    previous = SetFillColour(&other);
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->colour, 0x001Fu);
    EXPECT_EQ(MainScreen.canvas.fillColour.colour, 0x001Fu);
    // Cleared first, so that the error checked below can only come from the call with a null
    // pointer.
    MainScreen.lastError = 0;
    EXPECT_FALSE(SetFillColour(nullptr));
    EXPECT_EQ(MainScreen.lastError, ErrorMissingColour);
    EXPECT_EQ(MainScreen.canvas.fillColour.colour, 0x001Fu);
}

TEST_F(Canvas, ClearCanvasSetsEveryByte) {
    OpenScreen(7, 3);
    for (uint8_t value : {uint8_t(0), uint8_t(255), uint8_t(0x12)}) {
        ASSERT_TRUE(ClearCanvas(value));
        // Multiplying by 0x101 repeats the byte in both halves of a pixel: 0x12 gives 0x1212 and
        // 255 gives 0xFFFF.
        for (uint32_t i = 0; i < MainScreen.canvas.pixelCount; ++i)
            ASSERT_EQ(MainScreen.canvas.backBuffer[i], value * 0x101) << i;
    }
}

TEST_F(Canvas, FillRectCoversTheHalfOpenRectangleWhicheverWayRoundTheCornersAre) {
    struct Case { int x0, y0, x1, y1; std::set<std::pair<int, int>> expected; };
    const Case cases[] = {
        {2, 1, 5, 4, Rect(2, 1, 5, 4)},      {5, 4, 2, 1, Rect(2, 1, 5, 4)},   {5, 1, 2, 4, Rect(2, 1, 5, 4)},
        {-3, -2, 3, 2, Rect(0, 0, 3, 2)},    {8, 5, 20, 30, Rect(8, 5, 10, 8)}, {3, 3, 3, 6, {}},
        {-20, -20, -1, -1, {}},              {20, 0, 30, 8, {}},                {0, 0, 10, 8, Rect(0, 0, 10, 8)},
    };
    for (const auto& c : cases) {
        OpenScreen(10, 8);
        const ColourValue white{FillColourKind, 0xFFFF};
        SetFillColour(&white);
        // The fill reports success even when clipping leaves nothing to draw, as for the rectangle
        // from (-20, -20) to (-1, -1).
        ASSERT_TRUE(FillRect(c.x0, c.y0, c.x1, c.y1, 32));
        EXPECT_EQ(Changed(0), c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(Canvas, FillRectBlendsBelowFullOpacity) {
    // The same 16 bits split into different channels in the two formats, so each needs its own
    // expected blend.
    for (const PixelFormat* f : {&Rgb565, &Rgb555}) {
        OpenScreen(6, 6, *f);
        FillBack(0x1234);
        const ColourValue colour{FillColourKind, 0x4321};
        SetFillColour(&colour);
        ASSERT_TRUE(FillRect(1, 1, 3, 3, 14));
        EXPECT_EQ(Back(1, 1), ReferenceBlend(0x1234, 0x4321, 14, *f));
        EXPECT_EQ(Back(2, 2), ReferenceBlend(0x1234, 0x4321, 14, *f));
        EXPECT_EQ(Back(3, 3), 0x1234);
        // Opacity 0 succeeds without changing a pixel. Position (0, 0) lay outside the first fill,
        // so it must still hold the background.
        ASSERT_TRUE(FillRect(0, 0, 6, 6, 0));
        EXPECT_EQ(Back(0, 0), 0x1234);
    }
}

TEST_F(Canvas, FillRectOrientedLandsWhereTheTurnedViewShowsTheRectangle) {
    // A logical rectangle filled with FillRectOriented covers the same back-buffer pixels as
    // the logical pixels of the view of that orientation, up to the one-pixel shift of the
    // half-open corners on the flipped axis.
    struct Case { int orientation; std::set<std::pair<int, int>> expected; };
    const Case cases[] = {
        {0, Rect(1, 2, 4, 3)},
        {1, Rect(2, 6, 3, 9)},  // FillRect(2, 10 - 1, 3, 10 - 4) on a 10-row buffer
        {4, Rect(5, 1, 6, 4)},  // FillRect(8 - 2, 1, 8 - 3, 4) on an 8-column buffer
        {2, Rect(1, 2, 4, 3)},
    };
    for (const auto& c : cases) {
        OpenScreen(8, 10);
        const ColourValue white{FillColourKind, 0xFFFF};
        SetFillColour(&white);
        ASSERT_TRUE(FillRectOriented(1, 2, 4, 3, 32, c.orientation, false));
        EXPECT_EQ(Changed(0), c.expected) << c.orientation;
    }
    OpenScreen(8, 10);
    // With the bitmap back-end and the last argument true, orientation 1 leaves the rectangle
    // unturned: the expected set is the one orientation 0 gives above.
    MainScreen.backEnd = BackEndGdiBitmap;
    const ColourValue white{FillColourKind, 0xFFFF};
    SetFillColour(&white);
    ASSERT_TRUE(FillRectOriented(1, 2, 4, 3, 32, 1, true));
    EXPECT_EQ(Changed(0), Rect(1, 2, 4, 3));
}

TEST_F(Canvas, CaptureCanvasCopiesTheWholeBackBufferAndLeavesAlphaAlone) {
    OpenScreen(5, 3);
    for (uint32_t i = 0; i < MainScreen.canvas.pixelCount; ++i) MainScreen.canvas.backBuffer[i] = uint16_t(i * 7);
    Surface s;
    // The surface starts with another size and a 2 x 2 alpha plane. The capture must resize the
    // pixels to 5 x 3 but keep the 4 alpha bytes, so the two sizes no longer match afterwards.
    ASSERT_TRUE(CreateBlankSurface(s, 2, 2, 0, true));
    ASSERT_TRUE(CaptureCanvas(s));
    EXPECT_EQ(s.width, 5);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(s.alphaSize, 4u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s.pixels[i], uint16_t(i * 7));
}

TEST_F(Canvas, OperationsWithoutADisplayFail) {
    Surface s;
    EXPECT_FALSE(ClearCanvas(0));
    EXPECT_FALSE(FillRect(0, 0, 4, 4, 32));
    EXPECT_FALSE(CaptureCanvas(s));
}

TEST_F(Canvas, ViewOriginsAndStepsFollowTheOrientation) {
    // Orientation 1 on 240 x 320: logical (0, 0) is the first pixel of the last row, and
    // logical (1, 0) lies one row above it.
    OpenScreen(240, 320);
    EXPECT_EQ(SetView(MainScreen, 1), 320);
    // This is a reference, so the checks after each later SetView call read the new view through
    // it.
    const auto& v = MainScreen.canvas.view;
    auto* base = reinterpret_cast<uint8_t*>(MainScreen.canvas.backBuffer);
    EXPECT_EQ(v.origin, base + 2 * 240 * 319);
    EXPECT_EQ(v.origin + v.xStep, base + 2 * 240 * 318);
    EXPECT_EQ(v.height, 240);
    EXPECT_EQ(SetView(MainScreen, 4), 320);
    EXPECT_EQ(v.origin, base + 2 * 239);
    EXPECT_EQ(v.origin + v.yStep, base + 2 * 238);
    EXPECT_EQ(SetView(MainScreen, 0), 240);
    EXPECT_EQ(v.origin, base);
    EXPECT_EQ(MainScreen.viewOrientation, 0);
}

}  // namespace
