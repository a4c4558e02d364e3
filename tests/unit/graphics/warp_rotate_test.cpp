/*
 * Checks WarpSurface and RotateSurface pixel by pixel, first against small pictures worked out by
 * hand, then against GoldenWarp and GoldenRotate, which work out the same mapping in plain loops.
 * A test makes a source with MakeSurface, runs the operation into a Surface and compares size and
 * pixels, with Fill expected wherever the source does not reach. Darkening depends on the pixel
 * format, so the warp tests that compare pixels set the shared MainScreen.format first and leave
 * it at Rgb565. The golden functions repeat the fixed-point rounding as well, so a change of
 * rounding in an operation has to be made in them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/display.h"
#include "graphics/rotate.h"
#include "graphics/warp.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::MakeSurface;
using qmv::graphics::testing::Pattern;
using qmv::graphics::testing::PixelAt;
using qmv::graphics::testing::ReferenceDarken;

namespace {

constexpr uint16_t Fill = 0x2121;  // both bytes the low byte, so the whole pixel is the fill

std::vector<uint16_t> Pixels(const Surface& s) {
    return std::vector<uint16_t>(s.pixels.get(), s.pixels.get() + s.width * s.height);
}

// The warp's geometry evaluated straight from the corners for every output pixel: which
// run of the output the pixel lies in and where that run samples the source.
std::vector<uint16_t> GoldenWarp(const Surface& s, Point p0, Point p1, Point p2, Point p3, bool mirror,
                                 const PixelFormat& f, int& width, int& height) {
    const int X = std::max({p0.x, p1.x, p2.x, p3.x}), Y = std::max({p0.y, p1.y, p2.y, p3.y});
    const int n = Y + 1, m = mirror ? n / 2 : 0;
    width = X;
    height = Y + m;
    // One row more than the reported height: the inclusive bottom edge writes row Y, and a mirror
    // goes on below it, before the final resize cuts the last row off.
    std::vector<uint16_t> out(static_cast<size_t>(X * (n + m)), Fill);
    auto at = [&](int x, int y) -> uint16_t& { return out[static_cast<size_t>(y * X + x)]; };
    // Where an edge stands after i of count steps, with the slope in 1/256 pixel. The slope is cut
    // toward zero, the product is floored: from 7 to 5 in 4 steps the slope is -128, and i = 0 to
    // 3 gives 7, 6, 6, 5.
    auto edge = [](int a, int b, int count, int i) { return a + static_cast<int>(std::floor(i * ((b - a) * 256 / count) / 256.0)); };
    // Level top and bottom edges make each output row one run between the edges p0-p2 and p1-p3.
    // Otherwise the picture is built from columns, between p0-p1 above and p2-p3 below.
    if (p0.y == p1.y && p2.y == p3.y) {
        for (int i = 0; i < n; ++i) {
            const int left = edge(p0.x, p2.x, n, i), right = edge(p1.x, p3.x, n, i), c = right - left + 1;
            const int row = i * (s.height * 256 / n) / 256;
            for (int col = std::max(left, 0); col <= right && col < X; ++col)
                at(col, i) = PixelAt(s, (col - left) * (s.width * 256 / c) / 256, row);
        }
        // The mirror gets m - 1 rows here, since the height is Y + m and the first free row is Y +
        // 1. With Y = 3 and m = 2 that is row 4 alone.
        for (int k = 0; k + 2 <= m; ++k) {
            const int left = edge(p0.x, p2.x, n, Y - k), right = edge(p1.x, p3.x, n, Y - k);
            for (int col = std::max(left, 0); col <= right && col < X; ++col) at(col, n + k) = ReferenceDarken(at(col, Y - k), 20, f);
        }
    } else {
        for (int i = 0; i < X; ++i) {
            const int top = edge(p0.y, p1.y, X, i), bottom = edge(p2.y, p3.y, X, i), c = bottom - top + 1;
            const int column = i * (s.width * 256 / X) / 256;
            for (int row = std::max(top, 0); row <= bottom; ++row)
                at(i, row) = PixelAt(s, column, (row - top) * (s.height * 256 / c) / 256);
            // In this branch the mirror hangs from each column's own bottom, so it follows the
            // slant. Where a column is shorter than the mirror, bottom - k climbs above its top
            // and the fill there is darkened as well.
            for (int k = 0; k < m && bottom - k >= 0; ++k) at(i, bottom + 1 + k) = ReferenceDarken(at(i, bottom - k), 20, f);
        }
    }
    out.resize(static_cast<size_t>(width * height));
    // The warp's top left pixel is expected to be the fill even where the source covers it, as the
    // hand-worked pictures below also have it.
    if (!out.empty()) out[0] = Fill;
    return out;
}

TEST(WarpSurface, HandWorkedVerticalTrapezoid) {
    MainScreen.format = Rgb565;
    const Surface s = MakeSurface(4, 4, Pattern);
    Surface d;
    // Column 3 runs from row 1 to row 5, so c = 5 and the step is 4 * 256 / 5 = 204. Its five
    // pixels sample source rows 0, 0, 1, 2 and 3. Column 0 reaches row 7, which lies outside the
    // height of 7.
    ASSERT_TRUE(WarpSurface(d, s, {0, 0}, {4, 2}, {0, 7}, {4, 5}, Fill, false));
    ASSERT_EQ(d.width, 4);
    ASSERT_EQ(d.height, 7);
    EXPECT_EQ(d.alphaSize, 0u);
    auto p = [&](int x, int y) { return Pattern(x, y); };
    const std::vector<uint16_t> expected = {
        Fill,    p(1, 0), Fill,    Fill,     //
        p(0, 0), p(1, 0), p(2, 0), p(3, 0),  //
        p(0, 1), p(1, 1), p(2, 0), p(3, 0),  //
        p(0, 1), p(1, 1), p(2, 1), p(3, 1),  //
        p(0, 2), p(1, 2), p(2, 1), p(3, 2),  //
        p(0, 2), p(1, 2), p(2, 2), p(3, 3),  //
        p(0, 3), p(1, 3), p(2, 3), Fill,     //
    };
    EXPECT_EQ(Pixels(d), expected);
}

TEST(WarpSurface, RectangleIsTheSourceWithTheRightEdgeKeptInside) {
    MainScreen.format = Rgb565;
    const Surface s = MakeSurface(16, 16, Pattern);
    Surface d;
    // The inclusive run is 16 pixels for 16 source pixels, a step of exactly 1, so pixels map one
    // to one. The size is 15 by 15, which drops the source's last column and row.
    ASSERT_TRUE(WarpSurface(d, s, {0, 0}, {15, 0}, {0, 15}, {15, 15}, Fill, false));
    ASSERT_EQ(d.width, 15);
    ASSERT_EQ(d.height, 15);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) ASSERT_EQ(PixelAt(d, x, y), x + y == 0 ? Fill : Pattern(x, y)) << x << "," << y;
}

TEST(WarpSurface, MirrorRowsAreTheBottomRowsDarkened) {
    for (const PixelFormat* f : {&Rgb565, &Rgb555}) {
        MainScreen.format = *f;
        // The base 0x4210 has red, green and blue above zero in both formats (8, 16, 16 in 5-6-5
        // and 16, 16, 16 in 5-5-5), so darkening has something to act on in every channel.
        const Surface s = MakeSurface(4, 4, [](int x, int y) { return uint16_t(0x4210 + x + 32 * y); });
        Surface d;
        ASSERT_TRUE(WarpSurface(d, s, {0, 0}, {3, 0}, {0, 3}, {3, 3}, Fill, true));
        ASSERT_EQ(d.width, 3);
        ASSERT_EQ(d.height, 5);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(d, x, 4), ReferenceDarken(PixelAt(s, x, 3), 20, *f)) << x;
    }
    MainScreen.format = Rgb565;
}

struct WarpCase {
    const char* name;
    Point p0, p1, p2, p3;
};

// The flip view's pictures: turned left or right about a vertical axis (vertical edges)
// or tipped over a horizontal one, in five steps, each with and without the mirror.
std::vector<WarpCase> WarpCases() {
    std::vector<WarpCase> cases;
    for (int step = 0; step <= 4; ++step) {
        // Step 0 is the full 16 by 16 square in all four cases. At step 4, k and w are both 8, and
        // the far edge shrinks to a single point, where the inclusive run is 1 pixel long.
        const int k = 2 * step, w = 16 - 2 * step;
        cases.push_back({"left", {0, 0}, {w, k}, {0, 16}, {w, 16 - k}});
        cases.push_back({"right", {0, k}, {w, 0}, {0, 16 - k}, {w, 16}});
        cases.push_back({"top", {k, 0}, {16 - k, 0}, {0, w}, {16, w}});
        cases.push_back({"bottom", {0, 0}, {16, 0}, {k, w}, {16 - k, w}});
    }
    return cases;
}

TEST(WarpSurface, MatchesGoldenPicturesForBothSidesAllStepsAndTheMirror) {
    for (const PixelFormat* f : {&Rgb565, &Rgb555}) {
        MainScreen.format = *f;
        const Surface s = MakeSurface(16, 16, Pattern);
        // One destination serves all the cases, so each warp has to replace the size and pixels
        // left by the one before.
        Surface d;
        for (const auto& c : WarpCases())
            for (bool mirror : {false, true}) {
                int w = 0, h = 0;
                const auto golden = GoldenWarp(s, c.p0, c.p1, c.p2, c.p3, mirror, *f, w, h);
                ASSERT_TRUE(WarpSurface(d, s, c.p0, c.p1, c.p2, c.p3, Fill, mirror)) << c.name;
                ASSERT_EQ(d.width, w) << c.name;
                ASSERT_EQ(d.height, h) << c.name;
                EXPECT_EQ(Pixels(d), golden) << c.name << " " << c.p1.x << " mirror " << mirror;
            }
    }
    MainScreen.format = Rgb565;
}

TEST(WarpSurface, CornersFormingNeitherEdgeKindFail) {
    const Surface s = MakeSurface(8, 8, Pattern);
    Surface d, empty;
    // Neither y of p0 and p1 nor x of p0 and p2 agree, so there is no pair of parallel edges to
    // run between. The next call has good corners but a source without pixels.
    EXPECT_FALSE(WarpSurface(d, s, {0, 0}, {8, 1}, {1, 8}, {8, 8}, Fill, false));
    EXPECT_FALSE(WarpSurface(d, empty, {0, 0}, {8, 0}, {0, 8}, {8, 8}, Fill, false));
}

// The rotation's mapping evaluated independently for each output pixel.
std::vector<uint16_t> GoldenRotate(const Surface& s, double degrees, int& width, int& height) {
    const double theta = degrees * std::numbers::pi / 180.0;
    const float c = static_cast<float>(std::cos(theta)), sn = static_cast<float>(std::sin(theta));
    // Truncated to 1/256: at 45 degrees the cosine 0.7071 becomes 181.
    const int cf = static_cast<int>(c * 256.0f), sf = static_cast<int>(sn * 256.0f);
    const float W = static_cast<float>(s.width), H = static_cast<float>(s.height);
    // The turned source corners, (0, H), (W, 0) and (W, H) in x; their extremes give the output's
    // size and the offset of its origin.
    const int p1 = static_cast<int>(-H * sn), p2 = static_cast<int>(W * c), p3 = static_cast<int>(W * c - H * sn);
    const int q1 = static_cast<int>(W * sn), q2 = static_cast<int>(W * sn + H * c);
    const int xMin = std::min({0, p1, p2, p3}), xMax = std::max({p1, p2, p3});
    const int yMin = std::min({0, q1, q2}), yMax = std::max({0, q1, q2});
    width = xMax - xMin;
    height = yMax - yMin;
    std::vector<uint16_t> out(static_cast<size_t>(width * height), Fill);
    for (int r = 0; r < height; ++r)
        for (int q = 0; q < width; ++q) {
            const int X = q + xMin, Y = r + yMin;
            // The floor matters just outside the source: -0.5 must become -1 and stay unmapped,
            // while cutting toward zero would make it column 0 and smear the edge.
            const int u = static_cast<int>(std::floor((X * cf + Y * sf) / 256.0));
            const int v = static_cast<int>(std::floor((Y * cf - X * sf) / 256.0));
            if (u >= 0 && u < s.width && v >= 0 && v < s.height) out[static_cast<size_t>(r * width + q)] = PixelAt(s, u, v);
        }
    return out;
}

TEST(RotateSurface, QuarterTurnsByHand) {
    // 90 degrees: out(q, r) = source(r, H - q), column 0 unmapped; 270 degrees:
    // out(q, r) = source(W - r, q), row 0 unmapped.
    const Surface s = MakeSurface(16, 12, Pattern);
    Surface d;
    ASSERT_TRUE(RotateSurface(d, s, 90, 0x21));
    ASSERT_EQ(d.width, 12);
    ASSERT_EQ(d.height, 16);
    for (int r = 0; r < 16; ++r)
        for (int q = 0; q < 12; ++q) ASSERT_EQ(PixelAt(d, q, r), q == 0 ? Fill : Pattern(r, 12 - q)) << q << "," << r;
    ASSERT_TRUE(RotateSurface(d, s, 270, 0x21));
    ASSERT_EQ(d.width, 12);
    ASSERT_EQ(d.height, 16);
    for (int r = 0; r < 16; ++r)
        for (int q = 0; q < 12; ++q) ASSERT_EQ(PixelAt(d, q, r), r == 0 ? Fill : Pattern(16 - r, q)) << q << "," << r;
    ASSERT_TRUE(RotateSurface(d, s, 0, 0x21));
    EXPECT_EQ(Pixels(d), Pixels(s));
}

TEST(RotateSurface, MatchesGoldenPicturesForEveryFifteenDegrees) {
    const Surface s = MakeSurface(16, 16, Pattern);
    Surface d;
    for (int degrees : {15, 30, 45, 60, 75, 90, 270, 285, 300, 315, 330, 345}) {
        int w = 0, h = 0;
        const auto golden = GoldenRotate(s, degrees, w, h);
        ASSERT_TRUE(RotateSurface(d, s, degrees, 0x21));
        ASSERT_EQ(d.width, w) << degrees;
        ASSERT_EQ(d.height, h) << degrees;
        EXPECT_EQ(Pixels(d), golden) << degrees;
        EXPECT_FALSE(HasAlpha(d));
    }
}

TEST(RotateSurface, AlphaFollowsThePixelsAndIsZeroOutside) {
    const Surface s = MakeSurface(8, 8, Pattern, [](int, int) { return uint8_t(32); });
    Surface d;
    ASSERT_TRUE(RotateSurface(d, s, 45, 0x21));
    ASSERT_TRUE(HasAlpha(d));
    int mapped = 0;
    for (int i = 0; i < d.width * d.height; ++i) {
        // A pixel equal to Fill counts as unmapped, so this relies on Pattern giving no 0x2121
        // within the 8 by 8 source.
        EXPECT_EQ(d.alpha[i], d.pixels[i] == Fill ? 0 : 32) << i;
        mapped += d.alpha[i] != 0;
    }
    // Keeps the loop from passing on a picture that is nearly all fill; the source has 64 pixels.
    EXPECT_GT(mapped, 40);
    Surface empty;
    EXPECT_FALSE(RotateSurface(d, empty, 45, 0));
}

}  // namespace
