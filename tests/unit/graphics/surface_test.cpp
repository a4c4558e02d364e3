/*
 * Exercises the life of a Surface: creating, reusing and freeing its buffers, then copying,
 * scaling and reflecting it. Sources are mostly built from Pattern, so a pixel's expected value
 * follows from its source coordinates. Several tests reuse one destination across calls, which
 * also shows that alpha left by an earlier result does not survive into an opaque one.
 */
#include <gtest/gtest.h>

#include "graphics/display.h"
#include "graphics/scale.h"
#include "graphics/surface.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::MakeSurface;
using qmv::graphics::testing::Pattern;
using qmv::graphics::testing::PixelAt;
using qmv::graphics::testing::ScreenTest;

namespace {

class Surfaces : public ScreenTest {};

TEST_F(Surfaces, CreateBlankSurfaceTable) {
    OpenScreen(30, 20);
    struct Case { int w, h; bool alpha; int expectedW, expectedH; };
    // A zero dimension takes that of the open screen, each axis on its own: 0 by 4 on the 30 by 20
    // screen gives 30 by 4.
    for (auto c : {Case{0, 0, false, 30, 20}, Case{5, 3, true, 5, 3}, Case{0, 4, false, 30, 4}, Case{7, 0, true, 7, 20}}) {
        Surface s;
        ASSERT_TRUE(CreateBlankSurface(s, c.w, c.h, 0xA5, c.alpha));
        EXPECT_EQ(s.width, c.expectedW);
        EXPECT_EQ(s.height, c.expectedH);
        // The fill is one byte repeated in both halves of the pixel, so 0xA5 reads back as 0xA5A5.
        for (int i = 0; i < s.width * s.height; ++i) ASSERT_EQ(s.pixels[i], 0xA5A5);
        EXPECT_EQ(HasAlpha(s), c.alpha);
        if (c.alpha) {
            // New alpha starts at 32, the top of the opacity range.
            for (int i = 0; i < s.width * s.height; ++i) ASSERT_EQ(s.alpha[i], 32);
        }
    }
    Surface negative;
    EXPECT_FALSE(CreateBlankSurface(negative, -1, 4, 0, false));
}

TEST_F(Surfaces, BuffersGrowOnlyWhenTheyMustAndReleaseForgetsTheSize) {
    Surface s;
    ASSERT_TRUE(CreateBlankSurface(s, 10, 10, 0, true));
    const uint16_t* first = s.pixels.get();
    // Capacity counts bytes: 10 * 10 pixels of two bytes each.
    EXPECT_EQ(s.pixelCapacity, 200u);
    // This needs only 80 bytes, so the 200-byte buffer stays and its address must not change.
    ASSERT_TRUE(CreateBlankSurface(s, 5, 8, 0, false));
    EXPECT_EQ(s.pixels.get(), first);
    EXPECT_EQ(s.pixelCapacity, 200u);
    EXPECT_EQ(s.alphaSize, 0u);
    ASSERT_TRUE(CreateBlankSurface(s, 20, 10, 0, false));
    EXPECT_EQ(s.pixelCapacity, 400u);
    // With false the sizes are reset but the pixel memory stays allocated; true frees it as well.
    ReleaseSurface(s, false);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.pixelCapacity, 0u);
    EXPECT_TRUE(s.pixels);
    ReleaseSurface(s, true);
    EXPECT_FALSE(s.pixels);
    bool released = false;
    // The deleter runs when the last reference goes, so the flag shows that DestroySurface drops
    // the factory too.
    s.imagingFactory = std::shared_ptr<void>(&released, [](void* flag) { *static_cast<bool*>(flag) = true; });
    ASSERT_TRUE(CreateBlankSurface(s, 2, 2, 0, true));
    DestroySurface(s);
    EXPECT_TRUE(released);
    EXPECT_FALSE(s.pixels);
    EXPECT_FALSE(s.alpha);
    EXPECT_EQ(s.alphaSize, 0u);
}

TEST_F(Surfaces, CopyRegionWholeAndRectangle) {
    const Surface source = MakeSurface(6, 5, Pattern, [](int x, int y) { return uint8_t(x + y); });
    Surface d;
    ASSERT_TRUE(CopyRegion(d, source, 0, 0, 0, 0, 0));
    ASSERT_EQ(d.width, 6);
    ASSERT_EQ(d.height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            ASSERT_EQ(PixelAt(d, x, y), Pattern(x, y));
            ASSERT_EQ(d.alpha[y * 6 + x], x + y);
        }
    // Rows beyond the source's bottom keep the fill.
    ASSERT_TRUE(CopyRegion(d, source, 4, 9, 0, 2, 0x11));
    // The requested height of 9 is cut to the source's 5 rows. Starting at row 2, only source rows
    // 2 to 4 exist, so they fill rows 0 to 2 and the last two rows stay 0x1111.
    ASSERT_EQ(d.width, 4);
    ASSERT_EQ(d.height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(PixelAt(d, x, y), y < 3 ? Pattern(x, y + 2) : uint16_t(0x1111)) << x << "," << y;
            if (y < 3) {
                ASSERT_EQ(d.alpha[y * 4 + x], x + y + 2);
            }
        }
    // The destination still has alpha from the previous copy, and copying an opaque source must
    // remove it.
    const Surface plain = MakeSurface(3, 3, Pattern);
    ASSERT_TRUE(CopyRegion(d, plain, 2, 2, 1, 1, 0));
    EXPECT_FALSE(HasAlpha(d));
    EXPECT_EQ(PixelAt(d, 0, 0), Pattern(1, 1));
    EXPECT_EQ(PixelAt(d, 1, 1), Pattern(2, 2));
    Surface empty;
    EXPECT_FALSE(CopyRegion(d, empty, 0, 0, 0, 0, 0));
}

TEST_F(Surfaces, ScaleSurfaceSizesTable) {
    const Surface source = MakeSurface(100, 50, Pattern);
    struct Case { int w, h; bool keep; int expectedW, expectedH; };
    // With keep set, the tighter side decides: 200 by 40 is limited by height, giving 100 * 40 /
    // 50 = 80 columns. For 33 by 100 the height is 16.5, rounded up to 17. Without keep, a zero
    // side takes the source's size.
    for (auto c : {Case{60, 60, true, 60, 30}, Case{60, 60, false, 60, 60}, Case{0, 0, false, 100, 50},
                   Case{200, 40, true, 80, 40}, Case{0, 25, false, 100, 25}, Case{33, 100, true, 33, 17}}) {
        Surface d;
        ASSERT_TRUE(ScaleSurface(d, source, c.w, c.h, c.keep));
        EXPECT_EQ(d.width, c.expectedW) << c.w << "x" << c.h << " " << c.keep;
        EXPECT_EQ(d.height, c.expectedH) << c.w << "x" << c.h << " " << c.keep;
    }
}

TEST_F(Surfaces, ScaleSurfaceSamplesInFixedPointSteps) {
    // 10 -> 4 columns: step 640, columns 0, 2, 5, 7; 6 -> 9 rows: step 170, rows 0,0,1,1,2,3,3,4,5.
    const Surface source = MakeSurface(10, 6, Pattern, [](int x, int y) { return uint8_t(x * 3 + y); });
    Surface d;
    ASSERT_TRUE(ScaleSurface(d, source, 4, 9, false));
    // Steps are in 256ths and truncated: 6 * 256 / 9 gives 170, so row 3 samples 510 >> 8 = 1,
    // where an exact step would reach row 2.
    const int columns[] = {0, 2, 5, 7}, rows[] = {0, 0, 1, 1, 2, 3, 3, 4, 5};
    ASSERT_TRUE(HasAlpha(d));
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(PixelAt(d, i, j), Pattern(columns[i], rows[j])) << i << "," << j;
            EXPECT_EQ(d.alpha[j * 4 + i], columns[i] * 3 + rows[j]);
        }
    const Surface plain = MakeSurface(2, 2, Pattern);
    ASSERT_TRUE(ScaleSurface(d, plain, 4, 4, false));
    EXPECT_FALSE(HasAlpha(d));
    Surface empty;
    EXPECT_FALSE(ScaleSurface(d, empty, 4, 4, false));
}

TEST_F(Surfaces, ReflectSurfaceTable) {
    const Surface source = MakeSurface(4, 10, Pattern);
    struct Case { int rows, expectedRows; };
    // Zero rows means half the source height, and requests beyond the source are cut to its 10
    // rows.
    for (auto c : {Case{0, 5}, Case{3, 3}, Case{10, 10}, Case{25, 10}}) {
        Surface d;
        ASSERT_TRUE(ReflectSurface(d, source, c.rows));
        ASSERT_EQ(d.width, 4);
        ASSERT_EQ(d.height, c.expectedRows);
        ASSERT_TRUE(HasAlpha(d));
        for (int k = 0; k < d.height; ++k)
            for (int x = 0; x < 4; ++x) {
                // Row 0 of the reflection is the source's bottom row, and later rows climb from
                // there.
                ASSERT_EQ(PixelAt(d, x, k), Pattern(x, 9 - k)) << c.rows << " " << k;
                // The alpha is a constant 20 with no fade from row to row.
                ASSERT_EQ(d.alpha[k * 4 + x], 20);
            }
    }
    Surface flat, d;
    // Half of a single row is zero in integer division, and the call still succeeds with an empty
    // height.
    ASSERT_TRUE(CreateBlankSurface(flat, 7, 1, 0, false));
    ASSERT_TRUE(ReflectSurface(d, flat, 0));
    EXPECT_EQ(d.width, 7);
    EXPECT_EQ(d.height, 0);
}

}  // namespace
