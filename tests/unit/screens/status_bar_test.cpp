/*
 * Draws the phone's status bar and the list's scroll indicator into an off-screen canvas, then
 * checks single pixels and runs of pixels. Each test sets the global state that the drawing reads,
 * such as opacity, battery level or slots, puts plain-coloured pictures in place of the skin where
 * it needs them, draws one or more frames and reads the back buffer. The expected colours come
 * from the program's own BlendPixel, so the tests check where something is drawn and at which
 * opacity, not the blending itself. The fixture allocates the canvas first and resets the shared
 * globals, so no test depends on another's state.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/startup.h"
#include "device/phone_status.h"
#include "device/power.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/pixel_format.h"
#include "screens/layout.h"
#include "screens/status_bar.h"

using namespace qmv;
using graphics::BlendPixel;
using graphics::Rgb565;
using screens::StatusSymbolTable;

namespace {

constexpr int32_t W = 240, H = 320;
constexpr uint16_t Key = 0x0001;
constexpr uint16_t White = 0xFFFF;

// A distinct colour for symbol v of the strip, and one for each connection icon.
uint16_t SymbolColour(int v) {
    // For v from 0 to 7 the parts stay within a byte: red runs from 40 to 208, green from 255 down
    // to 59, blue from 64 to 204. Green never nears 0, so no symbol colour can equal Key.
    return graphics::MakeColour(Rgb565, 40 + 24 * v, 255 - 28 * v, 64 + 20 * v);
}
uint16_t IconColour(int f) {
    return graphics::MakeColour(Rgb565, 255 - 30 * f, 40 + 30 * f, 200);
}

// A strip cut like system.png at the scale: each symbol's columns hold its colour below a
// first row of the key colour; everything between symbols is key.
graphics::Surface SymbolStrip(int shift) {
    graphics::Surface s;
    const int32_t width = 190 << shift, height = 16 << shift;
    EXPECT_TRUE(graphics::SizeSurface(s, width, height));
    for (int32_t i = 0; i < width * height; ++i) s.pixels[i] = Key;
    // Only the symbols' own columns are overwritten. The rows start at 1 at either scale, so the
    // key row stays one pixel high even in the doubled strip, and a test must sample below it.
    for (int v = 0; v < 8; ++v)
        for (int32_t y = 1; y < height; ++y)
            for (int32_t x = StatusSymbolTable[v].x << shift; x < (StatusSymbolTable[v].x + StatusSymbolTable[v].width) << shift; ++x)
                s.pixels[y * width + x] = SymbolColour(v);
    return s;
}

// Seven icons of 10 pixels side by side.
graphics::Surface IconStrip() {
    graphics::Surface s;
    EXPECT_TRUE(graphics::SizeSurface(s, 70, 12));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 70; ++x) s.pixels[y * 70 + x] = y == 0 ? Key : IconColour(x / 10);
    return s;
}

// A picture of the given size: the key at (0, 0), the colour everywhere else.
graphics::Surface Solid(int32_t width, int32_t height, uint16_t colour) {
    graphics::Surface s;
    EXPECT_TRUE(graphics::SizeSurface(s, width, height));
    for (int32_t i = 0; i < width * height; ++i) s.pixels[i] = colour;
    s.pixels[0] = Key;
    return s;
}

// Reads a pixel straight from the row-major back buffer, without a bounds check: x and y must lie
// inside the W x H canvas.
uint16_t Back(int32_t x, int32_t y) {
    return graphics::MainScreen.canvas.backBuffer[y * graphics::MainScreen.canvas.width + x];
}

// The first column and the end of the run of `pixel` in row y; {-1, -1} when absent.
std::pair<int32_t, int32_t> Span(uint16_t pixel, int32_t y) {
    // The end is one past the last match, so end - first is the width. Other colours between the
    // first and the last match do not split the run.
    int32_t first = -1, end = -1;
    for (int32_t x = 0; x < W; ++x)
        if (Back(x, y) == pixel) {
            if (first < 0) first = x;
            end = x + 1;
        }
    return {first, end};
}

class StatusBar : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffer has to exist before the view is set and the canvas cleared. If the allocation
        // fails, the fatal assertion keeps the test body from running on it.
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, W, H));
        graphics::SetView(graphics::MainScreen, 0);
        app::DrawOrientation = 0;
        // On black the bar's dark band leaves the background at 0, which is why the tests can
        // blend their expected colours straight onto 0.
        graphics::ClearCanvas(0);
        DestroyPictures();
        screens::StatusBarWanted = 1;
        // The bar starts fully faded in, so one call to DrawStatusBar is enough for the tests that
        // are not about fading.
        screens::StatusBarOpacity = 32;
        screens::ScrollIndicatorLevel = 0;
        screens::ScrollScale = 0;
        screens::ScrollIndicatorHeight = 0;
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        device::SignalBars = 0;
        device::OperatorTextX = 1;
        device::BatteryPercent = 101;  // no gauge
        device::PowerSource = 0;
        device::BatteryGlyphValue = 28;
        device::BatteryColour = {0, 255, 0};
        screens::LightGreyColour = graphics::MakeColour(230, 230, 230);  // as the skin loader makes it
    }
    // Runs before and after each test, so a test shows only the pictures it has put in place
    // itself. The icon width goes back to 0 together with the strip it describes.
    static void DestroyPictures() {
        for (graphics::Surface* s : {&screens::Skin.statusSymbols, &screens::Skin.connectionIcons,
                                     &device::OperatorTextPicture, &device::ClockPicture})
            graphics::DestroySurface(*s);
        screens::Skin.connectionIconWidth = 0;
    }
    // The globals outlive the fixture, so they are put back to idle values here. The pictures are
    // released before the display is closed.
    void TearDown() override {
        DestroyPictures();
        screens::StatusBarOpacity = 0;
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        device::SignalBars = 0;
        device::BatteryPercent = 100;
        device::BatteryGlyphValue = 28;
        device::BatteryColour = {230, 230, 230};
        graphics::CloseDisplay(graphics::MainScreen);
    }
};

TEST_F(StatusBar, FadesInOverEightFramesAndOut) {
    // The clock: white, 4 x 3, centred at the top; the band seen on a white screen.
    device::ClockPicture = Solid(4, 3, White);
    screens::StatusBarOpacity = 0;
    // The opacity found before each draw: a frame is drawn with the present value and only then
    // raised by 4, so the first frame shows nothing and the ninth is the first at 32.
    const int expected[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 32};
    for (int frame = 0; frame < 10; ++frame) {
        graphics::ClearCanvas(255);
        EXPECT_EQ(screens::StatusBarOpacity, expected[frame]) << frame;
        screens::DrawStatusBar(W, 0);
        const int o = expected[frame];
        // The band stops darkening at 15 while the clock goes on to 32. At frame 5 the opacity is
        // 20: the band is blended at 15 and the clock at 20 on top of it.
        const uint16_t band = BlendPixel(White, 0, std::min(o, 15), Rgb565);
        EXPECT_EQ(Back(5, 14), band) << frame;
        // The clock is 4 wide and starts at W / 2 - 2 = 118, so this is its second column, x =
        // 119, clear of the key pixel in its corner.
        EXPECT_EQ(Back(W / 2 - 2 + 1, 2), BlendPixel(band, White, o, Rgb565)) << frame;
        EXPECT_EQ(Back(5, 16), White) << frame;  // below the band
    }
    EXPECT_EQ(Back(W / 2 - 1, 2), White);  // the eighth frame on: full opacity

    // Not wanted: down by 4 a frame, and then nothing is drawn at all.
    screens::StatusBarWanted = 0;
    // Eight steps of 4 bring 32 down to exactly 0.
    for (int frame = 0; frame < 8; ++frame) screens::DrawStatusBar(W, 0);
    EXPECT_EQ(screens::StatusBarOpacity, 0);
    // The fill byte 0x12 gives pixels of 0x1212, neither black nor white, so even a band of low
    // opacity would show against it.
    graphics::ClearCanvas(0x12);
    screens::DrawStatusBar(W, 0);
    EXPECT_EQ(screens::StatusBarOpacity, 0);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < W; ++x) ASSERT_EQ(Back(x, y), 0x1212) << x << "," << y;
}

TEST_F(StatusBar, SignalBarsAndStubs) {
    struct Case {
        int shift;
        uint8_t bars;
        int operatorX;  // units: 22 after a name, 1 for the flight-mode or no-service word
        // A lit bar at position i is 3 + 2 x i units high and an unlit one is a stub of 1 unit.
        // The sixth position must stay empty.
        int heights[6];  // units lit at each bar position
    };
    const Case cases[] = {
        {0, 3, 22, {3, 5, 7, 1, 1, 0}},
        {1, 3, 22, {3, 5, 7, 1, 1, 0}},
        {0, 0, 22, {1, 1, 1, 1, 1, 0}},
        {1, 0, 22, {1, 1, 1, 1, 1, 0}},
        {0, 5, 22, {3, 5, 7, 9, 11, 0}},
        {0, 15, 22, {3, 5, 7, 9, 11, 0}},  // never more than five bars
        {0, 3, 1, {0, 0, 0, 0, 0, 0}},     // flight mode
        {1, 0, 1, {0, 0, 0, 0, 0, 0}},
    };
    // The bars are drawn at 28 although the bar itself stands at 32.
    const uint16_t grey = BlendPixel(0, graphics::MakeColour(Rgb565, 230, 230, 230), 28, Rgb565);
    for (const Case& c : cases) {
        const int k = 1 << c.shift;
        graphics::ClearCanvas(0);
        device::SignalBars = c.bars;
        device::OperatorTextX = c.operatorX * k;
        screens::DrawStatusBar(W, c.shift);
        for (int i = 0; i < 6; ++i) {
            int lit = 0, lowest = -1;
            // Counts the lit rows in the middle column of a bar: bars cover units 1 to 3, 5 to 7
            // and so on, so unit 2 + 4 x i lies inside and unit 4 + 4 x i is the gap. At shift 1
            // the third of three bars gives 7 x 2 = 14 rows, ending at row 25.
            for (int32_t y = 0; y < 16 * k; ++y)
                if (Back((2 + 4 * i) * k, y) == grey) ++lit, lowest = y;
            EXPECT_EQ(lit, c.heights[i] * k) << "bars " << int(c.bars) << " shift " << c.shift << " position " << i;
            if (lit == 0) continue;
            EXPECT_EQ(lowest, 13 * k - 1) << "bars stand on one line";
            // Three units wide with a one-unit gap.
            EXPECT_EQ(Back((4 + 4 * i) * k, 13 * k - 1), 0) << i;
        }
    }
}

TEST_F(StatusBar, StatusSymbolPositions) {
    struct Placed {
        int symbol;
        int32_t x;
    };
    struct Case {
        int shift;
        // The slots fill the bar from right to left, the first one nearest the battery, and 0
        // means an empty slot. The fifth slot stays 0 here.
        uint8_t slots[4];
        std::vector<Placed> placed;
    };
    // Symbol 4 is 13 units wide. At shift 0 it starts 13 + 1 = 14 pixels left of symbol 2 (39 to
    // 53), at shift 1 it starts 26 + 4 = 30 pixels left of it (80 to 110). The gap therefore does
    // not simply double with the scale, and the positions are written out for each scale.
    const Case cases[] = {
        {0, {2, 4, 0, 0}, {{2, W - 39}, {4, W - 53}}},
        {1, {2, 4, 0, 0}, {{2, W - 80}, {4, W - 110}}},
        {0, {0, 4, 0, 6}, {{4, W - 34}, {6, W - 52}}},  // empty slots leave no gap
        {0, {1, 4, 5, 6}, {{1, W - 39}, {4, W - 53}, {5, W - 75}, {6, W - 93}}},
        {1, {3, 0, 5, 0}, {{3, W - 80}, {5, W - 126}}},
    };
    for (const Case& c : cases) {
        screens::Skin.statusSymbols = SymbolStrip(c.shift);
        graphics::ClearCanvas(0);
        for (int slot = 0; slot < 4; ++slot) device::StatusSlots[slot] = c.slots[slot];
        screens::DrawStatusBar(W, c.shift);
        const int32_t row = 8 << c.shift;
        // The battery outline stands at the right edge.
        EXPECT_EQ(Span(BlendPixel(0, SymbolColour(0), 28, Rgb565), row),
                  std::make_pair(W - (21 << c.shift), W));
        for (const Placed& p : c.placed) {
            const auto span = Span(BlendPixel(0, SymbolColour(p.symbol), 28, Rgb565), row);
            EXPECT_EQ(span, std::make_pair(p.x, p.x + (StatusSymbolTable[p.symbol].width << c.shift)))
                << "symbol " << p.symbol << " shift " << c.shift;
        }
    }
}

TEST_F(StatusBar, TwoUnitGapBetweenSymbolsAtTheLargeScale) {
    screens::Skin.statusSymbols = SymbolStrip(1);
    device::StatusSlots[0] = 2;
    device::StatusSlots[1] = 4;
    screens::DrawStatusBar(W, 1);
    const auto profile = Span(BlendPixel(0, SymbolColour(2), 28, Rgb565), 16);
    const auto bluetooth = Span(BlendPixel(0, SymbolColour(4), 28, Rgb565), 16);
    // The end of the left symbol is exclusive, so the difference is the number of free pixels: 4,
    // which is two units at shift 1.
    EXPECT_EQ(profile.first - bluetooth.second, 4);
}

TEST_F(StatusBar, BatteryGauge) {
    struct Case {
        int shift;
        uint8_t percent, glyph, power;
        int32_t width;
        int opacity;
    };
    const Case cases[] = {
        {0, 100, 28, 0, 14, 28}, {1, 100, 28, 0, 28, 28},  // on battery: 28 at most
        {0, 0, 28, 0, 0, 28},    {1, 0, 28, 0, 0, 28},
        {0, 50, 28, 0, 7, 28},   {1, 50, 28, 0, 14, 28},
        {0, 73, 28, 0, 10, 28},  // 7 x 75 / 50 = 10.5, cut
        {0, 100, 32, 2, 14, 32},  // full on external power: opaque, no pulse
        {0, 101, 28, 0, 0, 28},   // no reading: no gauge
    };
    for (const Case& c : cases) {
        const int k = 1 << c.shift;
        graphics::ClearCanvas(0);
        device::BatteryPercent = c.percent;
        device::BatteryGlyphValue = c.glyph;
        device::PowerSource = c.power;
        screens::StatusBarOpacity = 32;
        screens::DrawStatusBar(W, c.shift);
        // No symbol strip is loaded, so the green gauge stands on bare black without the outline
        // around it.
        const auto span = Span(BlendPixel(0, graphics::MakeColour(Rgb565, 0, 255, 0), c.opacity, Rgb565), 8 * k);
        if (c.width == 0) {
            EXPECT_EQ(span.first, -1) << int(c.percent);
        } else {
            // The gauge starts 18 units from the right edge and grows to the right: 50 percent at
            // shift 1 covers 14 pixels from W - 36.
            EXPECT_EQ(span, std::make_pair(W - 18 * k, W - 18 * k + c.width)) << int(c.percent) << " shift " << c.shift;
            // The gauge fills the rows from 5 x k up to, but not including, 11 x k. These three
            // checks look at the row above it, its last row and the row below.
            EXPECT_EQ(Back(W - 18 * k, 5 * k - 1), 0);
            EXPECT_EQ(Span(Back(W - 18 * k, 8 * k), 11 * k - 1).first, W - 18 * k);
            EXPECT_NE(Back(W - 18 * k, 11 * k), Back(W - 18 * k, 8 * k));
        }
        EXPECT_EQ(device::BatteryGlyphValue, c.glyph) << "no pulse without charging";
    }
}

TEST_F(StatusBar, ChargingPulse) {
    device::BatteryPercent = 60;
    device::PowerSource = 1;
    device::BatteryGlyphValue = 3;
    const uint16_t green = graphics::MakeColour(Rgb565, 0, 255, 0);
    graphics::ClearCanvas(0);
    screens::DrawStatusBar(W, 0);
    EXPECT_EQ(Back(W - 17, 8), BlendPixel(0, green, 3, Rgb565));
    int frames = 1;
    // The first draw is already counted, so the loop ends after one full round of the value. The
    // limit of 100 keeps a value that never returns to 3 from hanging the test.
    while (device::BatteryGlyphValue != 3 && frames < 100) {
        screens::DrawStatusBar(W, 0);
        ++frames;
    }
    EXPECT_EQ(frames, 43);  // 3 up to 45, then round again
}

TEST_F(StatusBar, DataKindAfterTheOperatorText) {
    struct Case {
        const char* name;
        int operatorX;
        uint8_t cellCode, dataSlot;
        uint16_t colour;
        int32_t x, width, row;
    };
    // After a name, a cellular code picks icon code - 1 and wins over the data symbol in the slot.
    // With no code, or after the no-service word, the slot's symbol is drawn instead. Either one
    // starts one pixel after the 30-pixel operator text.
    const Case cases[] = {
        {"cellular system 3: icon 2", 22, 3, 7, IconColour(2), 22 + 30 + 1, 10, 2},
        {"cellular system 1: icon 0", 22, 1, 0, IconColour(0), 22 + 30 + 1, 10, 2},
        {"data symbol only", 22, 0, 7, SymbolColour(7), 22 + 30 + 1, 18, 1},
        {"no-service word with data", 1, 3, 7, SymbolColour(7), 1 + 30 + 1, 18, 1},
    };
    for (const Case& c : cases) {
        screens::Skin.statusSymbols = SymbolStrip(0);
        screens::Skin.connectionIcons = IconStrip();
        screens::Skin.connectionIconWidth = 10;
        // The text picture holds nothing but the key colour: only its width matters for the
        // position.
        device::OperatorTextPicture = Solid(30, 10, Key);
        device::OperatorTextX = c.operatorX;
        device::CellSystemCode = c.cellCode;
        device::StatusSlots[4] = c.dataSlot;
        graphics::ClearCanvas(0);
        screens::DrawStatusBar(W, 0);
        EXPECT_EQ(Span(BlendPixel(0, c.colour, 28, Rgb565), c.row), std::make_pair(c.x, c.x + c.width)) << c.name;
    }
}

TEST_F(StatusBar, ScrollIndicator) {
    // A list whose lowest position is L = -400: b = L - H / 4 = -480, c = -(H * H / b) = 213.
    screens::ScrollScale = -480;
    screens::ScrollIndicatorHeight = 213;
    struct Frame {
        bool touch;
        int levelDrawn;
    };
    // A touched frame raises the level by 4 up to 12, an untouched one lowers it by 1. As with the
    // bar, the level is drawn first and changed afterwards, so the first untouched frame still
    // shows 12.
    std::vector<Frame> frames = {{true, 0}, {true, 4}, {true, 8}, {true, 12}, {false, 12}};
    for (int level = 11; level >= 0; --level) frames.push_back({false, level});
    frames.push_back({false, 0});
    for (const Frame& f : frames) {
        graphics::ClearCanvas(255);
        EXPECT_EQ(screens::ScrollIndicatorLevel, f.levelDrawn);
        // Scrolled to the end: centre at H x L / b = 266, so from 160 to the bottom edge.
        screens::DrawScrollIndicator(W, H, 0, -400, f.touch);
        const uint16_t shade = BlendPixel(White, 0, f.levelDrawn, Rgb565);
        EXPECT_EQ(Back(W - 6, 160), shade) << f.levelDrawn;
        EXPECT_EQ(Back(W - 1, H - 1), shade) << f.levelDrawn;
        EXPECT_EQ(Back(W - 7, 200), White);
        EXPECT_EQ(Back(W - 1, 159), White);
    }
    EXPECT_EQ(screens::ScrollIndicatorLevel, 0);

    // At the top of the list the centre is at 0; at the large scale it is 12 pixels wide.
    screens::ScrollIndicatorLevel = 12;
    graphics::ClearCanvas(255);
    // With the centre at 0 the indicator runs from -106 to 107, so rows 0 to 106 remain visible.
    // The level was set to 12 by hand, and this untouched draw takes it to 11.
    screens::DrawScrollIndicator(W, H, 1, 0, false);
    EXPECT_EQ(Back(W - 12, 0), BlendPixel(White, 0, 12, Rgb565));
    EXPECT_EQ(Back(W - 12, 106), BlendPixel(White, 0, 12, Rgb565));
    EXPECT_EQ(Back(W - 12, 107), White);
    EXPECT_EQ(Back(W - 13, 0), White);
    EXPECT_EQ(screens::ScrollIndicatorLevel, 11);
}

TEST_F(StatusBar, NoIndicatorBeforeAListIsBuilt) {
    screens::ScrollIndicatorLevel = 12;
    graphics::ClearCanvas(255);
    // ScrollScale is still 0 from the set-up, and it is the divisor for the indicator's centre.
    // The call must then draw nothing and leave the level alone, even with a touch.
    screens::DrawScrollIndicator(W, H, 0, -50, true);
    for (int32_t y = 0; y < H; ++y) ASSERT_EQ(Back(W - 1, y), White) << y;
    EXPECT_EQ(screens::ScrollIndicatorLevel, 12);
}

}  // namespace
