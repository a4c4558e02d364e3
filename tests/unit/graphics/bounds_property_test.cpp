// Every operation, fed random sizes from 0 to 64 and positions from -100 to 100, stays
// inside its buffers. The AddressSanitizer build turns any stray read or write into a
// failure; the assertions check what every result must satisfy.
#include <gtest/gtest.h>

#include <random>

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "graphics/rotate.h"
#include "graphics/scale.h"
#include "graphics/warp.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::ScreenTest;

namespace {

// The generator has a fixed seed and GoogleTest builds a new fixture per test, so a build repeats
// its sequence on each run. Several random calls often stand in one argument list, whose
// evaluation order C++ leaves open, so another compiler may produce different rounds.
class Bounds : public ScreenTest {
protected:
    std::mt19937 random{20240501};
    int Size() { return static_cast<int>(random() % 65); }
    int Position() { return static_cast<int>(random() % 201) - 100; }
    // Spans -4 to 35 before the conversion to Opacity, to go past both ends of the 0 to 32 range.
    Opacity AnyOpacity() { return static_cast<Opacity>(random() % 40) - 4; }
    uint32_t AnyMode() {
        const uint32_t modes[] = {ModeCopy, ModeBlend, ModeColourKey, ModeKeyedAlpha, 7};
        return modes[random() % 5];
    }
    // A picture of random size, contents and alpha; sometimes empty.
    Surface AnySurface() {
        Surface s;
        // One in ten has no storage at all. Size() can also return 0, which gives empty pictures
        // that did go through SizeSurface.
        if (random() % 10 == 0) return s;
        const int w = Size(), h = Size();
        EXPECT_TRUE(SizeSurface(s, w, h));
        // About a quarter of the pixels are 0, so the keyed modes meet a repeated colour; purely
        // random values would hardly ever match the key.
        for (int i = 0; i < w * h; ++i) s.pixels[i] = static_cast<uint16_t>(random() % 4 ? random() : 0);
        if (random() % 2) {
            // Called after SizeSurface because it takes no dimensions and has to rely on those in
            // the surface.
            EXPECT_TRUE(SizeAlpha(s));
            // Reaches 33, one above full alpha.
            for (int i = 0; i < w * h; ++i) s.alpha[i] = static_cast<uint8_t>(random() % 34);
        }
        return s;
    }
    // Meant for an output whose operation reported success. The alpha plane is optional, so it is
    // checked only if it has a size.
    static void ExpectConsistent(const Surface& s) {
        EXPECT_TRUE(HasPixels(s)) << s.width << "x" << s.height;
        if (s.alphaSize != 0) {
            EXPECT_TRUE(HasAlpha(s));
        }
    }
};

TEST_F(Bounds, RandomOperationsStayInsideTheirBuffers) {
    for (int round = 0; round < 3000; ++round) {
        const int orientation = std::array{0, 1, 4}[random() % 3];
        // Sides run from 1 to 64, so the screen is small but not empty, and many draws overlap its
        // edges.
        OpenScreen(1 + static_cast<int>(random() % 64), 1 + static_cast<int>(random() % 64),
                   random() % 2 ? Rgb565 : Rgb555, orientation);
        const Surface a = AnySurface();
        // The output surface starts with unrelated contents and size, so the operations have to
        // cope with a used destination.
        Surface b = AnySurface();
        const bool aHasPixels = HasPixels(a);
        switch (random() % 12) {
            case 0:
                // Success depends on the source having pixels and not on the position, size, mode
                // or opacity.
                EXPECT_EQ(DrawSurface(a, Position(), Position(), Size(), Size(), Position(), Position(), AnyMode(), AnyOpacity()),
                          aHasPixels);
                break;
            case 1:
                EXPECT_EQ(StretchColumn(a, Position(), Position(), Position(), Position(), AnyMode(), AnyOpacity()), aHasPixels);
                break;
            case 2:
                // The result is not asserted, as the destination may be empty too.
                BlitSurface(b, a, Position(), Position(), Size(), Size(), Position(), Position(), AnyMode(), AnyOpacity());
                break;
            case 3: {
                const ColourValue colour{FillColourKind, static_cast<uint32_t>(random())};
                SetFillColour(&colour);
                // Width and height come from Position() and may be negative; the fill must still
                // report success.
                EXPECT_TRUE(FillRect(Position(), Position(), Position(), Position(), AnyOpacity()));
                EXPECT_TRUE(FillRectOriented(Position(), Position(), Position(), Position(), AnyOpacity(), orientation,
                                             random() % 2));
                break;
            }
            case 4:
                if (CopyRegion(b, a, Size(), Size(), Position(), Position(), static_cast<uint8_t>(random()))) ExpectConsistent(b);
                if (CopyRegion(b, a, 0, 0, 0, 0, 0)) ExpectConsistent(b);
                break;
            case 5:
                if (ScaleSurface(b, a, Size(), Size(), random() % 2)) ExpectConsistent(b);
                break;
            case 6:
                if (ReflectSurface(b, a, Position())) ExpectConsistent(b);
                break;
            case 7: {
                // Mostly trapezoids of the two kinds, sometimes anything.
                Point p[4];
                for (auto& point : p) point = {Position(), Position()};
                // One third get level top and bottom edges. Half of the rest, another third, get
                // upright sides, and the last third stay arbitrary.
                if (random() % 3 == 0) {
                    p[1].y = p[0].y;
                    p[3].y = p[2].y;
                } else if (random() % 2) {
                    p[2].x = p[0].x;
                    p[3].x = p[1].x;
                }
                if (WarpSurface(b, a, p[0], p[1], p[2], p[3], static_cast<uint16_t>(random()), random() % 2)) {
                    ExpectConsistent(b);
                    EXPECT_FALSE(HasAlpha(b));
                    // The warp's output is drawn keyed, back into the canvas.
                    DrawSurface(b, Position(), Position(), 0, 0, 0, 0, ModeColourKey, 32);
                }
                break;
            }
            case 8:
                // Angles are whole degrees from -360 to 359.
                if (RotateSurface(b, a, static_cast<double>(random() % 720) - 360.0, static_cast<uint8_t>(random())))
                    ExpectConsistent(b);
                break;
            case 9:
                if (CreateBlankSurface(b, Size(), Size(), static_cast<uint8_t>(random()), random() % 2)) ExpectConsistent(b);
                break;
            case 10:
                // ExpectConsistent would not do here: alpha left from the random picture need not
                // match the captured size.
                EXPECT_TRUE(CaptureCanvas(b));
                EXPECT_TRUE(HasPixels(b));  // its alpha size is left as it was
                ReleaseSurface(b, random() % 2);
                // Draws from the surface after its release, so stale sizes or pointers would lead
                // to a stray read.
                DrawSurface(b, Position(), Position(), 0, 0, 0, 0, AnyMode(), 32);
                break;
            default:
                EXPECT_TRUE(FadeOut(static_cast<int32_t>(random() % 40)));
                EXPECT_TRUE(FadeIn(static_cast<int32_t>(random() % 40)));
                break;
        }
        // EXPECT failures let the round run on, so they are collected here, and the loop stops
        // with the number of the round that caused them.
        if (::testing::Test::HasFailure()) FAIL() << "round " << round;
    }
}

}  // namespace
