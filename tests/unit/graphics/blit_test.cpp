/*
 * Draws small generated pictures and compares the resulting pixels with values worked out in the
 * test, from the source pattern or from ReferenceBlend. The parameterised suites open a screen in
 * a given pixel format and orientation, draw through DrawSurface or StretchColumn, and read back
 * through Logical, so the same expected coordinates serve all orientations. Blending depends on
 * what lies beneath, so the destination is refilled before a draw whose result would otherwise be
 * mixed with the previous one. The last suite covers sources without pixels and BlitSurface, which
 * writes into another surface and takes its format from MainScreen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::MakeSurface;
using qmv::graphics::testing::Pattern;
using qmv::graphics::testing::PixelAt;
using qmv::graphics::testing::ReferenceBlend;
using qmv::graphics::testing::ScreenTest;

namespace {

// CountChanged recognises a drawn pixel by its differing from this value, so a source pixel equal
// to it would go uncounted.
constexpr uint16_t Background = 0x0842;

// The format is held by address, and the name generators below compare that address with &Rgb565.
// Any other pointer is labelled Rgb555, so a third format would need its own name there.
struct ViewCase {
    const PixelFormat* format;
    int orientation;
};

// Every pixel test of the view runs in both formats and the three orientations, on a
// 24 x 32 back buffer.
class DrawThroughView : public ScreenTest, public ::testing::WithParamInterface<ViewCase> {
protected:
    void SetUp() override {
        // The screen is opened first because the fill works on its back buffer. Each test then
        // starts from one uniform colour, which CountChanged relies on.
        OpenScreen(24, 32, *GetParam().format, GetParam().orientation);
        FillBack(Background);
    }
    int O() const { return GetParam().orientation; }
    const PixelFormat& F() const { return *GetParam().format; }
    // Read from the open canvas instead of repeating 24 and 32, so loop bounds follow the view of
    // the current orientation.
    int ViewWidth() const { return MainScreen.canvas.view.width; }
    int ViewHeight() const { return MainScreen.canvas.view.height; }
    // Logical pixels that differ from the background.
    int CountChanged() const {
        int n = 0;
        for (int y = 0; y < ViewHeight(); ++y)
            for (int x = 0; x < ViewWidth(); ++x) n += Logical(O(), x, y) != Background;
        return n;
    }
};

TEST_P(DrawThroughView, CopyPlacesTheSourceRectangleAtTheLogicalPosition) {
    const Surface s = MakeSurface(8, 6, Pattern);
    // Takes 5 x 3 pixels from (2, 1) to (3, 4): the view's (3, 4) shows Pattern(2, 1) and its last
    // pixel (7, 6) shows Pattern(6, 3).
    ASSERT_TRUE(DrawSurface(s, 3, 4, 5, 3, 2, 1, ModeCopy, 32));
    for (int y = 0; y < ViewHeight(); ++y)
        for (int x = 0; x < ViewWidth(); ++x) {
            // The whole view is scanned, not just the rectangle, so a pixel written outside it
            // fails as well.
            const bool inside = x >= 3 && x < 8 && y >= 4 && y < 7;
            ASSERT_EQ(Logical(O(), x, y), inside ? Pattern(x - 3 + 2, y - 4 + 1) : Background) << x << "," << y;
        }
}

TEST_P(DrawThroughView, NegativeXSkipsTheFirstColumns) {
    // A 20-pixel-wide picture at x = -10 draws its columns 10..19 at columns 0..9.
    const Surface s = MakeSurface(20, 3, Pattern);
    // Width and height 0 ask for the rest of the picture from the source position, as in most
    // draws below.
    ASSERT_TRUE(DrawSurface(s, -10, 2, 0, 0, 0, 0, ModeCopy, 32));
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 3; ++y) ASSERT_EQ(Logical(O(), x, y + 2), Pattern(x + 10, y)) << x;
    EXPECT_EQ(Logical(O(), 10, 2), Background);
    // 20 - 10 = 10 visible columns by 3 rows. The count also catches strays that the pixel checks
    // above do not look at.
    EXPECT_EQ(CountChanged(), 30);
}

TEST_P(DrawThroughView, ClipsAtEveryEdge) {
    const Surface s = MakeSurface(10, 10, Pattern);
    struct Case { int x, y, count; };
    const int W = ViewWidth(), H = ViewHeight();
    // Counts are visible columns times visible rows: at (-4, -3) a 10 x 10 picture keeps 6 x 7, at
    // (W - 4, H - 3) it keeps 4 x 3. Positions W, H and -10 are the first ones wholly outside,
    // where an off-by-one in the clipping would show.
    for (auto c : {Case{-4, -3, 6 * 7}, Case{W - 4, H - 3, 4 * 3}, Case{W, 0, 0}, Case{0, H, 0}, Case{-10, 0, 0},
                   Case{0, -10, 0}, Case{-15, -15, 0}}) {
        FillBack(Background);
        // A draw clipped away entirely still returns true; false is what a source without pixels
        // gives.
        ASSERT_TRUE(DrawSurface(s, c.x, c.y, 0, 0, 0, 0, ModeCopy, 32));
        EXPECT_EQ(CountChanged(), c.count) << c.x << "," << c.y;
    }
    FillBack(Background);
    ASSERT_TRUE(DrawSurface(s, -4, -3, 0, 0, 0, 0, ModeCopy, 32));
    // Cutting the left and top must also advance the source: the first visible pixel is (4, 3),
    // and the last one, (9, 9), lands on (9 - 4, 9 - 3) = (5, 6).
    EXPECT_EQ(Logical(O(), 0, 0), Pattern(4, 3));
    EXPECT_EQ(Logical(O(), 5, 6), Pattern(9, 9));
}

TEST_P(DrawThroughView, BlendModesTable) {
    // Pixel 0 of the source is the key; the other pixels are a plain colour.
    const uint16_t key = 0x0011, colour = 0x7BCD;
    // No call passes a key colour. It is read from the picture, at the corner of the source
    // rectangle, which is pixel 0 here.
    const Surface s = MakeSurface(4, 1, [&](int x, int) { return x == 0 ? key : colour; });
    struct Case { uint32_t mode; Opacity o; uint16_t atKey, atColour; };
    const uint16_t blended = ReferenceBlend(Background, colour, 12, F());
    // Opacity runs from 0, which leaves the destination alone, to 32, which replaces it. ModeCopy
    // ignores it, hence the unblended result at 12. An unknown mode draws nothing but still
    // reports success.
    const Case cases[] = {
        {ModeCopy, 12, key, colour},
        {ModeBlend, 12, ReferenceBlend(Background, key, 12, F()), blended},
        {ModeBlend, 32, key, colour},
        {ModeBlend, 0, Background, Background},
        {ModeColourKey, 32, Background, colour},
        {ModeColourKey, 12, Background, blended},
        {ModeKeyedAlpha, 32, Background, Background},  // no alpha plane: nothing
        {12345, 32, Background, Background},
    };
    for (const auto& c : cases) {
        FillBack(Background);
        ASSERT_TRUE(DrawSurface(s, 5, 5, 0, 0, 0, 0, c.mode, c.o)) << c.mode;
        EXPECT_EQ(Logical(O(), 5, 5), c.atKey) << c.mode << " " << c.o;
        // Column 7 is source column 7 - 5 = 2, one of the plain colour pixels.
        EXPECT_EQ(Logical(O(), 7, 5), c.atColour) << c.mode << " " << c.o;
    }
}

TEST_P(DrawThroughView, KeyedDrawOfAOneColourPictureDrawsNothing) {
    // Each pixel equals the corner pixel and so counts as key. Nothing is drawn, so the loop needs
    // no refill between the full and the partial opacity.
    const Surface s = MakeSurface(9, 7, [](int, int) { return uint16_t(0xF81F); });
    for (Opacity o : {32, 20}) {
        ASSERT_TRUE(DrawSurface(s, 1, 1, 0, 0, 0, 0, ModeColourKey, o));
        EXPECT_EQ(CountChanged(), 0);
    }
}

TEST_P(DrawThroughView, AlphaRuleScalesEachAlphaByTheOpacity) {
    // Alpha bytes 0, 8, 16, 32 along the row; the mode is ignored except keyed alpha.
    const uint8_t alphas[] = {0, 8, 16, 32};
    const uint16_t colour = 0x7BCD;
    // Pixel 0 has the same colour as pixels 1 and 2, so if ModeColourKey still keyed here those
    // two would stay background. Their blended result shows that the alpha plane overrides the
    // mode.
    const Surface s = MakeSurface(4, 1, [&](int x, int) { return x == 3 ? uint16_t(0x0011) : colour; },
                                  [&](int x, int) { return alphas[x]; });
    for (uint32_t mode : {ModeCopy, ModeBlend, ModeColourKey, 77u}) {
        for (Opacity o : {32, 16}) {
            FillBack(Background);
            ASSERT_TRUE(DrawSurface(s, 2, 3, 0, 0, 0, 0, mode, o));
            for (int x = 0; x < 4; ++x) {
                // Alpha and opacity both count in 32nds, so the product is shifted by 5: alpha 8
                // at opacity 16 gives 128 >> 5 = 4.
                const int e = alphas[x] * o >> 5;
                EXPECT_EQ(Logical(O(), 2 + x, 3), ReferenceBlend(Background, PixelAt(s, x, 0), e, F()))
                    << mode << " o=" << o << " x=" << x;
            }
        }
    }
}

TEST_P(DrawThroughView, KeyedAlphaAlsoSkipsTheKeyColour) {
    const uint16_t key = 0x0011, colour = 0x7BCD;
    // Alpha is 32 throughout, so a pixel left as background can only be due to the key. The key
    // stands on both sides of the colour to show that it is tested beyond the first pixel.
    const Surface s = MakeSurface(3, 1, [&](int x, int) { return x == 1 ? colour : key; },
                                  [](int, int) { return uint8_t(32); });
    ASSERT_TRUE(DrawSurface(s, 0, 0, 0, 0, 0, 0, ModeKeyedAlpha, 32));
    EXPECT_EQ(Logical(O(), 0, 0), Background);
    EXPECT_EQ(Logical(O(), 1, 0), colour);
    EXPECT_EQ(Logical(O(), 2, 0), Background);
}

TEST_P(DrawThroughView, StretchColumnSpreadsColumnZeroOfEachRow) {
    // The other columns are white, so reading past column 0 would show up at once.
    const Surface s = MakeSurface(3, 5, [](int x, int y) { return x == 0 ? Pattern(0, y) : uint16_t(0xFFFF); });
    ASSERT_TRUE(StretchColumn(s, -2, 4, 9, 0, ModeCopy, 32));
    for (int y = 0; y < ViewHeight(); ++y)
        for (int x = 0; x < ViewWidth(); ++x) {
            // Nine columns starting at -2 end before column 7.
            const bool inside = x < 7 && y >= 4 && y < 9;
            ASSERT_EQ(Logical(O(), x, y), inside ? Pattern(0, y - 4) : Background) << x << "," << y;
        }
}

TEST_P(DrawThroughView, StretchColumnClipsRowsAndHonoursTheModes) {
    // Rows 0 and 2 hold the key (row 0's pixel), rows 1 and 3 a colour; alpha 16 on row 3.
    const uint16_t key = 0x0011, colour = 0x7BCD;
    const Surface plain = MakeSurface(1, 4, [&](int, int y) { return y % 2 ? colour : key; });
    // Row 0 falls at y = -1 and is cut, yet its pixel still serves as the key: source row 2, at y
    // = 1, is skipped. Rows 1 and 3 land on y = 0 and y = 2.
    ASSERT_TRUE(StretchColumn(plain, 0, -1, 3, 0, ModeColourKey, 32));
    EXPECT_EQ(Logical(O(), 0, 0), colour);  // source row 1
    EXPECT_EQ(Logical(O(), 2, 1), Background);
    EXPECT_EQ(Logical(O(), 1, 2), colour);
    EXPECT_EQ(Logical(O(), 3, 0), Background);
    EXPECT_EQ(Logical(O(), 0, 3), Background);
    FillBack(Background);
    // Starting at source row 2 leaves two rows: row 3 lands on y = 1, and y = 2 is past the end of
    // the picture.
    ASSERT_TRUE(StretchColumn(plain, 0, 0, 2, 2, ModeBlend, 12));
    EXPECT_EQ(Logical(O(), 1, 1), ReferenceBlend(Background, colour, 12, F()));
    EXPECT_EQ(Logical(O(), 1, 2), Background);
    FillBack(Background);
    // Row 0 is the key at full alpha, row 1 the colour at half, so one draw shows both the
    // skipping and the blending.
    const Surface alpha = MakeSurface(1, 2, [&](int, int y) { return y ? colour : key; },
                                      [](int, int y) { return uint8_t(y ? 16 : 32); });
    ASSERT_TRUE(StretchColumn(alpha, 0, 0, 2, 0, ModeKeyedAlpha, 32));
    EXPECT_EQ(Logical(O(), 0, 0), Background);
    EXPECT_EQ(Logical(O(), 1, 1), ReferenceBlend(Background, colour, 16, F()));
    ASSERT_TRUE(StretchColumn(alpha, 0, 0, 0, 0, ModeCopy, 32));  // width 0: nothing
    // No refill is needed: row 0 has alpha 32 and replaces whatever is there. ModeCopy does not
    // skip the key, unlike the keyed draw above.
    ASSERT_TRUE(StretchColumn(alpha, 0, 0, 1, 0, ModeCopy, 32));  // alpha rule: row 0 copied
    EXPECT_EQ(Logical(O(), 0, 0), key);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndOrientations, DrawThroughView,
                         ::testing::Values(ViewCase{&Rgb565, 0}, ViewCase{&Rgb565, 1}, ViewCase{&Rgb565, 4},
                                           ViewCase{&Rgb555, 0}, ViewCase{&Rgb555, 1}, ViewCase{&Rgb555, 4}),
                         [](const auto& param) {
                             // Gives names such as Rgb565_View4. They must differ within the
                             // suite, or GoogleTest rejects the instantiation.
                             return std::string(param.param.format == &Rgb565 ? "Rgb565" : "Rgb555") + "_View" +
                                    std::to_string(param.param.orientation);
                         });

// Rows long enough for the sixteen-pixel blocks of a packed row: blocks wholly clear,
// wholly solid, above 32, mixed and random, then a tail, over a destination that varies,
// against the rule pixel by pixel, packed and turned.
class WideAlphaRows : public ScreenTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(WideAlphaRows, EveryBlockKindFollowsTheAlphaRule) {
    // A fixed start value makes the same alphas on each run.
    uint32_t seed = 7;
    // The comma expression first advances the state, then returns its bits 16 to 30, a number from
    // 0 to 32767. The unsigned multiplication wraps by definition.
    auto random = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::vector<uint8_t> alphas;
    // Appends n alphas computed from their index within the block. All but the last call add
    // sixteen, so each kind starts at a multiple of 16 in the row.
    auto block = [&](const std::function<uint8_t(int)>& alpha, int n = 16) {
        for (int i = 0; i < n; ++i) alphas.push_back(alpha(i));
    };
    block([](int) { return 0; });                                    // clear
    block([](int) { return 32; });                                   // solid
    block([](int) { return 40; });                                   // above 32
    // The odd pixel sits inside the block, so judging a block by its first or last pixel would
    // give a wrong result here and in the next one.
    block([](int i) { return i == 9 ? 0 : 32; });                    // one clear pixel
    block([](int i) { return i == 3 ? 1 : 0; });                     // one faint pixel
    block([&](int) { return static_cast<uint8_t>(random() % 48); }); // anything
    block([](int) { return 20; });                                   // a reflection's
    block([](int) { return 32; }, 3);                                // the tail
    // Seven blocks of 16 and a tail of 3 make 115.
    const int width = static_cast<int>(alphas.size());
    const uint16_t key = 0x1234;
    // Pixel (0, 0) sets the key. Repeating it every 7 columns puts it at changing offsets in the
    // blocks: column 2 is offset 2 of the first, column 23 offset 7 of the second.
    const Surface picture = MakeSurface(
        width, 2,
        [&](int x, int y) { return (x == 0 && y == 0) || x % 7 == 2 ? key : static_cast<uint16_t>(random()); },
        [&](int x, int) { return alphas[static_cast<size_t>(x)]; });
    const PixelFormat& format = *GetParam().format;
    const int orientation = GetParam().orientation;
    // A square screen holds the row in any orientation, with two spare columns on either side of
    // the picture drawn at x = 2.
    OpenScreen(width + 4, width + 4, format, orientation);
    // Varies with the column, so blending with a neighbour's destination pixel gives a visibly
    // different result.
    auto under = [](int x, int y) { return static_cast<uint16_t>(x * 517 + y * 91); };
    for (uint32_t mode : {ModeCopy, ModeKeyedAlpha})
        for (Opacity o : {32, 16, 1}) {
            // Restored before each draw, since the previous one has replaced or mixed these
            // pixels.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x) Logical(orientation, 2 + x, 1 + y) = under(x, y);
            ASSERT_TRUE(DrawSurface(picture, 2, 1, 0, 0, 0, 0, mode, o));
            int wrong = 0;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint16_t p = PixelAt(picture, x, y);
                    // The limit of 32 applies after the scaling: alpha 40 at opacity 16 gives 20,
                    // where limiting first would give 16. At opacity 32 it gives 40, cut to 32. At
                    // opacity 1, alpha 20 gives 0.
                    const int e = std::min(alphas[static_cast<size_t>(x)] * o >> 5, 32);
                    const uint16_t want =
                        mode == ModeKeyedAlpha && p == key ? under(x, y) : ReferenceBlend(under(x, y), p, e, format);
                    // Mismatches are counted so that a broken block yields one message per mode
                    // and opacity, not one per pixel.
                    wrong += Logical(orientation, 2 + x, 1 + y) != want;
                }
            EXPECT_EQ(wrong, 0) << "mode " << mode << " opacity " << o;
        }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndOrientations, WideAlphaRows,
                         ::testing::Values(ViewCase{&Rgb565, 0}, ViewCase{&Rgb565, 1}, ViewCase{&Rgb565, 4},
                                           ViewCase{&Rgb555, 0}, ViewCase{&Rgb555, 1}, ViewCase{&Rgb555, 4}),
                         [](const auto& param) {
                             return std::string(param.param.format == &Rgb565 ? "Rgb565" : "Rgb555") + "_View" +
                                    std::to_string(param.param.orientation);
                         });

// Not parameterised: a test here opens a screen or just sets the format, as it needs.
class Blits : public ScreenTest {};

TEST_F(Blits, EmptySourcesFailAndChangeNothing) {
    OpenScreen(8, 8);
    FillBack(Background);
    Surface empty, target = MakeSurface(4, 4, Pattern);
    // The return value separates a source without pixels, which fails, from a draw clipped to
    // nothing, which succeeds.
    EXPECT_FALSE(DrawSurface(empty, 0, 0, 0, 0, 0, 0, ModeCopy, 32));
    EXPECT_FALSE(StretchColumn(empty, 0, 0, 4, 0, ModeCopy, 32));
    EXPECT_FALSE(BlitSurface(target, empty, 0, 0, 0, 0, 0, 0, ModeCopy, 32));
    EXPECT_EQ(Back(0, 0), Background);
    EXPECT_EQ(PixelAt(target, 0, 0), Pattern(0, 0));
}

TEST_F(Blits, BlitSurfaceClipsToTheDestinationAndKeysOnTheRectanglesCorner) {
    // BlitSurface gets no format argument, so the test sets the screen's format and opens no
    // screen.
    MainScreen.format = Rgb565;
    Surface d = MakeSurface(6, 5, [](int, int) { return Background; });
    // The key is the pixel at (2, 1), the corner of the source rectangle, not pixel 0.
    const Surface s = MakeSurface(6, 4, [](int x, int y) { return x == 2 || y == 3 ? uint16_t(0x0011) : Pattern(x, y); });
    // The key pixel (2, 1) itself would land at y = -1. It is clipped away but must still decide
    // which pixels are skipped.
    ASSERT_TRUE(BlitSurface(d, s, 4, -1, 0, 0, 2, 1, ModeColourKey, 32));
    // Source rows 2..3 land on rows 0..1 (row 1 of the source is cut by y = -1); columns 2..3
    // on 4..5; column 2 and row 3 are the key colour.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint16_t expected = (x == 5 && y == 0) ? Pattern(3, 2) : Background;
            EXPECT_EQ(PixelAt(d, x, y), expected) << x << "," << y;
        }
}

TEST_F(Blits, BlitSurfaceUsesTheAlphaRuleWhateverTheMode) {
    MainScreen.format = Rgb555;
    Surface d = MakeSurface(3, 1, [](int, int) { return Background; });
    // Alphas are 0, 16 and 32 over a single colour. Were the key honoured, all three pixels would
    // be skipped; the last one is expected in full, unlike with DrawSurface in this mode.
    const Surface s = MakeSurface(3, 1, [](int, int) { return uint16_t(0x0011); }, [](int x, int) { return uint8_t(x * 16); });
    ASSERT_TRUE(BlitSurface(d, s, 0, 0, 0, 0, 0, 0, ModeKeyedAlpha, 32));
    EXPECT_EQ(PixelAt(d, 0, 0), Background);
    EXPECT_EQ(PixelAt(d, 1, 0), ReferenceBlend(Background, 0x0011, 16, Rgb555));
    EXPECT_EQ(PixelAt(d, 2, 0), 0x0011);
}

}  // namespace
