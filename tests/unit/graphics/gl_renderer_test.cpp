// The OpenGL ES renderer through Mesa's software rasteriser, off screen (EGL's surfaceless
// platform, no X server): textures read back exact, the camera puts quads where its
// projection says, GL's bottom row lands in the back buffer's first row, the cover row's
// geometry; and the configuration chooser and a machine without the libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/gl_renderer.h"
#include "platform/gl_loader.h"

using namespace qmv::graphics;
namespace platform = qmv::platform;

namespace {

constexpr int32_t Width = 480, Height = 800;
constexpr uint16_t Black = 0;

class GlRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        platform::SetGlLibraryNames({});
        ASSERT_TRUE(AllocateBackBuffer(screen, Width, Height));
        ASSERT_TRUE(InitRenderer(screen, Width, Height)) << screen.renderer.status;
    }
    void TearDown() override {
        CloseRenderer(screen);
        screen.backBufferMemory.reset();
    }

    uint16_t At(int x, int y) const { return screen.canvas.backBuffer[y * Width + x]; }

    // A uniform picture of size x size in one slot.
    void Uniform(int slot, uint16_t colour, float xRatio = 1.0f, float yRatio = 1.0f, int32_t size = 32) {
        std::vector<uint16_t> pixels(static_cast<size_t>(size * size), colour);
        ASSERT_TRUE(UploadTexture(screen, pixels.data(), size, size, slot, xRatio, yRatio));
    }

    // Where an eye-space point lands in the back buffer, by the camera's projection: 45°
    // vertical field of view, the screen's aspect; GL's y axis points down the back buffer.
    static void Project(double x, double y, double z, double& column, double& row) {
        const double top = std::tan(45.0 * M_PI / 360.0);
        const double right = top * Width / Height;
        column = (x / -z / right + 1.0) / 2.0 * Width;
        row = (y / -z / top + 1.0) / 2.0 * Height;
    }

    Screen screen;
};

TEST_F(GlRenderer, StartsOnTheSurfacelessPlatformIn565) {
    EXPECT_TRUE(screen.renderer.available);
    EXPECT_EQ(screen.renderer.glWidth, Width);
    EXPECT_EQ(screen.renderer.glHeight, Height);
    EXPECT_NE(screen.renderer.status.find("5-6-5"), std::string::npos) << screen.renderer.status;
}

// The picture's four quarters, each its own colour, come back exact and the right way
// round: its top-left quarter at the top left of the back buffer.
TEST_F(GlRenderer, UploadedTextureReadsBackExactAndUpright) {
    struct Case { uint16_t topLeft, topRight, bottomLeft, bottomRight; };
    for (const Case& c : {Case{0xF800, 0x07E0, 0x001F, 0xFFFF}, Case{0x8410, 0x1234, 0xA5A5, 0x0841},
                          Case{0x7BEF, 0xFFE0, 0x07FF, 0xF81F}}) {
        constexpr int32_t size = 64;
        std::vector<uint16_t> pixels(size * size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[y * size + x] = y < size / 2 ? (x < size / 2 ? c.topLeft : c.topRight)
                                                    : (x < size / 2 ? c.bottomLeft : c.bottomRight);
        ASSERT_TRUE(UploadTexture(screen, pixels.data(), size, size, 0, 1.0f, 1.0f));
        ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.5f, false));
        // At zoom 0.5 the quad spans 2.5 units either way at distance 15: about 161 pixels.
        const int d = 80;
        EXPECT_EQ(At(Width / 2 - d, Height / 2 - d), c.topLeft) << std::hex << c.topLeft;
        EXPECT_EQ(At(Width / 2 + d, Height / 2 - d), c.topRight) << std::hex << c.topRight;
        EXPECT_EQ(At(Width / 2 - d, Height / 2 + d), c.bottomLeft) << std::hex << c.bottomLeft;
        EXPECT_EQ(At(Width / 2 + d, Height / 2 + d), c.bottomRight) << std::hex << c.bottomRight;
        EXPECT_EQ(At(5, 5), Black);
    }
}

// The turn of the quarter-turn transitions: a z angle of 90 turns the picture a quarter
// clockwise on screen (its top-left quarter goes to the top right), 270 the other way, 180
// upside down.
TEST_F(GlRenderer, ZAngleTurnsThePictureOnScreen) {
    constexpr int32_t size = 64;
    constexpr uint16_t marked = 0xF800, rest = 0x001F;
    std::vector<uint16_t> pixels(size * size, rest);
    for (int y = 0; y < size / 2; ++y)
        for (int x = 0; x < size / 2; ++x) pixels[y * size + x] = marked;
    ASSERT_TRUE(UploadTexture(screen, pixels.data(), size, size, 0, 1.0f, 1.0f));
    struct Case { int zAngle; int dx, dy; };  // where the marked quarter lands
    for (const Case& c : {Case{0, -1, -1}, Case{90, 1, -1}, Case{180, 1, 1}, Case{270, -1, 1}}) {
        ASSERT_TRUE(RenderQuad(screen, 0, 0, c.zAngle, 0.0f, 0.0f, 0.5f, false));
        EXPECT_EQ(At(Width / 2 + 80 * c.dx, Height / 2 + 80 * c.dy), marked) << c.zAngle;
        EXPECT_EQ(At(Width / 2 - 80 * c.dx, Height / 2 - 80 * c.dy), rest) << c.zAngle;
    }
}

// The quad's edges where the camera's projection puts them, for several zooms, offsets
// and slot scales: two pixels inside is the picture, two outside is the black clear.
TEST_F(GlRenderer, QuadLandsWhereTheCameraPutsIt) {
    struct Case { float zoom, x, y, xScale, yScale; };
    for (const Case& c : {Case{0.5f, 0, 0, 1, 1}, Case{0.5f, 2, 0, 1, 1}, Case{0.5f, 0, 3, 1, 1},
                          Case{0.4f, -3, -2, 1, 1}, Case{0.5f, 0, 0, 0.5f, 1}, Case{0.6f, 1, 1, 1, 0.75f},
                          Case{0, 0, 0, 0.3f, 0.3f}}) {
        Uniform(0, 0xFFFF, c.xScale, c.yScale);
        ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, c.x, c.y, c.zoom, false));
        const double zoom = c.zoom == 0 ? 1.0 : c.zoom;
        double left, top, right, bottom;
        Project(zoom * (c.x - 5 * c.xScale), zoom * (c.y - 5 * c.yScale), -15, left, top);
        Project(zoom * (c.x + 5 * c.xScale), zoom * (c.y + 5 * c.yScale), -15, right, bottom);
        const int midX = static_cast<int>((left + right) / 2), midY = static_cast<int>((top + bottom) / 2);
        const std::string label = "zoom " + std::to_string(c.zoom) + " at " + std::to_string(c.x) + "," +
                                  std::to_string(c.y) + " scales " + std::to_string(c.xScale) + "x" +
                                  std::to_string(c.yScale);
        EXPECT_EQ(At(static_cast<int>(left) + 2, midY), 0xFFFF) << label;
        EXPECT_EQ(At(static_cast<int>(left) - 2, midY), Black) << label;
        EXPECT_EQ(At(static_cast<int>(right) - 2, midY), 0xFFFF) << label;
        EXPECT_EQ(At(static_cast<int>(right) + 2, midY), Black) << label;
        EXPECT_EQ(At(midX, static_cast<int>(top) + 2), 0xFFFF) << label;
        EXPECT_EQ(At(midX, static_cast<int>(top) - 2), Black) << label;
        EXPECT_EQ(At(midX, static_cast<int>(bottom) - 2), 0xFFFF) << label;
        EXPECT_EQ(At(midX, static_cast<int>(bottom) + 2), Black) << label;
    }
}

// GL's y axis points up; its bottom row is read into the back buffer's first row, so a
// quad moved up in GL lies in the lower rows of the back buffer.
TEST_F(GlRenderer, GlBottomRowIsTheBackBuffersFirstRow) {
    Uniform(0, 0x07E0);
    ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, 6.0f, 0.5f, false));
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < Height; ++y)
        if (At(Width / 2, y) == 0x07E0) {
            if (firstRow < 0) firstRow = y;
            lastRow = y;
        }
    ASSERT_GE(firstRow, 0);
    EXPECT_GT(firstRow, Height / 2);  // GL's upper half is the back buffer's lower half
    double column, lower, upper;
    Project(0, 0.5 * (6 - 5), -15, column, lower);
    Project(0, 0.5 * (6 + 5), -15, column, upper);
    EXPECT_NEAR(firstRow, lower, 1.5);
    EXPECT_NEAR(lastRow, upper, 1.5);
}

// A reflection below the quad: the picture at 0.6 over black.
TEST_F(GlRenderer, ReflectionIsBelowAtSixTenths) {
    Uniform(0, 0xFFFF);
    ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, -2.5f, 0.5f, true));
    double column, quadBottom;
    Project(0, 0.5 * (-2.5 + 5), -15, column, quadBottom);
    const uint16_t quad = At(Width / 2, static_cast<int>(quadBottom) - 4);
    const uint16_t mirror = At(Width / 2, static_cast<int>(quadBottom) + 4);
    EXPECT_EQ(quad, 0xFFFF);
    const int red = mirror >> 11, green = mirror >> 5 & 63;
    EXPECT_NEAR(red, 0.6 * 31, 1.0) << std::hex << mirror;
    EXPECT_NEAR(green, 0.6 * 63, 1.0) << std::hex << mirror;
}

TEST_F(GlRenderer, ScreenQuadIsTwiceAsTallAndIgnoresTheSlotScales) {
    Uniform(0, 0xF800, 0.25f, 0.25f);
    ASSERT_TRUE(RenderScreenQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.3f, false));
    double left, top, right, bottom;
    Project(0.3 * -5, 0.3 * -10, -15, left, top);
    Project(0.3 * 5, 0.3 * 10, -15, right, bottom);
    EXPECT_EQ(At(static_cast<int>(left) + 2, Height / 2), 0xF800);
    EXPECT_EQ(At(static_cast<int>(left) - 2, Height / 2), Black);
    EXPECT_EQ(At(Width / 2, static_cast<int>(top) + 2), 0xF800);
    EXPECT_EQ(At(Width / 2, static_cast<int>(top) - 2), Black);
    EXPECT_EQ(At(Width / 2, static_cast<int>(bottom) - 2), 0xF800);
    EXPECT_EQ(At(Width / 2, static_cast<int>(bottom) + 2), Black);
}

TEST_F(GlRenderer, UploadWithoutPixelsChangesOnlyTheScales) {
    Uniform(0, 0x001F);
    ASSERT_TRUE(UploadTexture(screen, nullptr, 0, 0, 0, 0.5f, 0.25f));
    EXPECT_EQ(screen.renderer.xScale[0], 32768);
    EXPECT_EQ(screen.renderer.yScale[0], 16384);
    ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.5f, false));
    EXPECT_EQ(At(Width / 2, Height / 2), 0x001F);      // the picture is still there
    EXPECT_EQ(At(Width / 2 + 100, Height / 2), Black);  // on a narrower quad
}

TEST_F(GlRenderer, SlotAboveSixIsRefused) {
    const uint16_t pixel = 0xFFFF;
    EXPECT_FALSE(UploadTexture(screen, &pixel, 1, 1, 7, 1.0f, 1.0f));
    EXPECT_FALSE(UploadTexture(screen, nullptr, 0, 0, -1, 1.0f, 1.0f));
    for (int slot = 0; slot < TextureSlotCount; ++slot) EXPECT_EQ(screen.renderer.xScale[slot], 0);
    EXPECT_TRUE(UploadTexture(screen, &pixel, 1, 1, 6, 1.0f, 1.0f));
}

TEST_F(GlRenderer, UploadSurfaceTakesTheSurfacesRows) {
    Surface surface;
    ASSERT_TRUE(SizeSurface(surface, 48, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) surface.pixels[y * 48 + x] = x < 32 ? 0x07E0 : 0xF800;
    // Only the first 32 columns: the red ones beyond them must not show.
    ASSERT_TRUE(UploadSurface(surface, screen, 32, 32, 0, 1.0f, 1.0f));
    EXPECT_EQ(TextureSlotBytes(screen), 32u * 32u * 2u);
    ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.5f, false));
    EXPECT_EQ(At(Width / 2 - 120, Height / 2), 0x07E0);
    EXPECT_EQ(At(Width / 2 + 120, Height / 2), 0x07E0);
    EXPECT_FALSE(UploadSurface(surface, screen, 64, 32, 0, 1.0f, 1.0f));  // wider than the surface
}

// The seven slots in seven colours, as the album-flip view draws them.
class CoverRow : public GlRenderer {
protected:
    static constexpr uint16_t Colours[TextureSlotCount] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0x07FF, 0xF81F};
    void SetUp() override {
        GlRenderer::SetUp();
        for (int slot = 0; slot < TextureSlotCount; ++slot) Uniform(slot, Colours[slot]);
    }
    // The columns of a row where a colour is, first and last; -1 when nowhere.
    struct Columns { int first, last; };
    Columns Span(int row, uint16_t colour) const {
        int first = -1, last = -1;
        for (int x = 0; x < Width; ++x)
            if (At(x, row) == colour) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    int LowestRow(int column, uint16_t colour) const {
        for (int y = Height - 1; y >= 0; --y)
            if (At(column, y) == colour) return y;
        return -1;
    }
};

// At rest the middle cover faces the viewer and the sides mirror each other.
TEST_F(CoverRow, AtRestTheRowIsSymmetric) {
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    EXPECT_EQ(At(Width / 2, Height / 2), Colours[3]);
    const auto left = Span(Height / 2, Colours[2]), right = Span(Height / 2, Colours[4]);
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    EXPECT_LT(left.last, Width / 2);
    EXPECT_GT(right.first, Width / 2);
    EXPECT_NEAR(left.first, Width - 1 - right.last, 1);
    EXPECT_NEAR(left.last, Width - 1 - right.first, 1);
}

// A full step of drag (8) brings the left neighbour to the middle, facing the viewer, and
// turns the middle cover away to the right; -8 does the same from the right.
TEST_F(CoverRow, AFullDragStepBringsTheNeighbourToTheMiddle) {
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 8.0f, 0.0f, 0, 0.55f, true, false, false));
    EXPECT_EQ(At(Width / 2, Height / 2), Colours[2]);
    const auto centre = Span(Height / 2, Colours[3]);
    ASSERT_GE(centre.first, 0);
    EXPECT_GT(centre.first, Width / 2);
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, -8.0f, 0.0f, 0, 0.55f, true, false, false));
    EXPECT_EQ(At(Width / 2, Height / 2), Colours[4]);
    const auto turned = Span(Height / 2, Colours[3]);
    ASSERT_GE(turned.first, 0);
    EXPECT_LT(turned.last, Width / 2);
}

// Covers of different height ratios stand on the same lower edge.
TEST_F(CoverRow, CoversShareTheLowerEdge) {
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    const int full = LowestRow(Width / 2, Colours[3]);
    Uniform(3, Colours[3], 1.0f, 0.5f);
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    const int half = LowestRow(Width / 2, Colours[3]);
    ASSERT_GT(full, Height / 2);
    EXPECT_NEAR(half, full, 1);
    // and the reflection hangs below it
    const uint16_t mirror = At(Width / 2, full + 10);
    EXPECT_NE(mirror, Colours[3]);
    EXPECT_NE(mirror, Black);
}

// The landscape views turn the whole scene by a quarter: the row then runs down the
// back buffer.
TEST_F(CoverRow, SceneAngleTurnsTheRow) {
    ASSERT_TRUE(RenderCoverRow(screen, 0, 90, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    const auto across = Span(Height / 2, Colours[2]);
    EXPECT_LT(across.first, 0);  // no side cover beside the middle one any more
    bool above = false, below = false;
    for (int y = 0; y < Height; ++y) {
        if (At(Width / 2, y) == Colours[2] || At(Width / 2, y) == Colours[4]) (y < Height / 2 ? above : below) = true;
    }
    EXPECT_TRUE(above);
    EXPECT_TRUE(below);
}

// Without a window the swapped frame is read back upright and presented: the same
// picture as the read-back frame.
TEST_F(CoverRow, SwapWithoutAWindowShowsTheSameFrame) {
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 3.0f, 0.0f, 0, 0.55f, true, false, false));
    const std::vector<uint16_t> readBack(screen.canvas.backBuffer, screen.canvas.backBuffer + Width * Height);
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 3.0f, 0.0f, 0, 0.55f, true, true, false));
    int differing = 0;
    for (int i = 0; i < Width * Height; ++i) differing += readBack[i] != screen.canvas.backBuffer[i];
    EXPECT_LT(differing, Width * Height / 1000) << "pixels differing: " << differing;
}

// 5-6-5 is taken where it is offered even when deeper colour comes first, as Mesa lists
// its configurations.
TEST(GlConfigChooser, PicksExactChannelSizes) {
    using C = platform::GlConfigChannels;
    struct Case {
        std::vector<C> configs;
        int chosen;
    };
    const std::vector<Case> cases = {
        {{{10, 10, 10, 2, 24}, {8, 8, 8, 8, 24}, {8, 8, 8, 0, 24}, {5, 6, 5, 0, 16}}, 3},
        {{{10, 10, 10, 0, 16}, {5, 6, 5, 0, 0}, {5, 6, 5, 0, 24}}, 2},  // a depth buffer is needed
        {{{10, 10, 10, 2, 24}, {8, 8, 8, 8, 24}, {8, 8, 8, 0, 16}}, 2},  // no 5-6-5: 8-8-8 without alpha
        {{{10, 10, 10, 2, 24}, {8, 8, 8, 8, 24}}, 1},                   // then with alpha
        {{{10, 10, 10, 2, 24}, {16, 16, 16, 0, 24}}, -1},
        {{}, -1},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(platform::ChooseConfigByChannels(cases[i].configs, platform::PreferredGlChannels(), 16),
                  cases[i].chosen)
            << "case " << i;
}

// A machine without the libraries: unavailable, with the reason, and every operation
// refuses; the display still opens and draws in software.
TEST(GlRendererMissing, WithoutTheLibrariesTheRendererIsUnavailable) {
    platform::SetGlLibraryNames({"libqmv-no-such-gles.so.1", "libqmv-no-such-egl.so.1"});
    EXPECT_FALSE(platform::GlLibrariesLoadable());
    Screen screen;
    ASSERT_TRUE(AllocateBackBuffer(screen, 64, 64));
    EXPECT_FALSE(InitRenderer(screen, 64, 64));
    EXPECT_FALSE(screen.renderer.available);
    EXPECT_NE(screen.renderer.status.find("libqmv-no-such-gles.so.1"), std::string::npos) << screen.renderer.status;
    const uint16_t pixel = 0xFFFF;
    EXPECT_FALSE(UploadTexture(screen, &pixel, 1, 1, 0, 1.0f, 1.0f));
    EXPECT_FALSE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    EXPECT_FALSE(RenderQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.5f, false));
    EXPECT_FALSE(ReadBackFrame(screen));
    CloseRenderer(screen);  // nothing to close
    platform::SetGlLibraryNames({});
}

// The start only asks whether a renderer can be made; the set-up itself runs at the first
// use, and what it then draws is what a renderer set up at once draws, bit for bit.
TEST(GlRendererDeferred, ArmedSetUpRunsAtTheFirstUseAndDrawsTheSame) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    platform::SetGlLibraryNames({});
    constexpr int32_t size = 64;
    std::vector<uint16_t> picture(static_cast<size_t>(size * size));
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    auto draw = [&](Screen& screen) {
        EXPECT_TRUE(UploadTexture(screen, picture.data(), size, size, 0, 1.0f, 0.75f));
        EXPECT_TRUE(RenderQuad(screen, 20, 30, 0, 0.5f, -0.5f, 0.0f, true));
        return std::vector<uint16_t>(screen.canvas.backBuffer, screen.canvas.backBuffer + Width * Height);
    };

    std::vector<uint16_t> atOnce;
    std::string status;
    {
        Screen screen;
        ASSERT_TRUE(AllocateBackBuffer(screen, Width, Height));
        ASSERT_TRUE(InitRenderer(screen, Width, Height)) << screen.renderer.status;
        atOnce = draw(screen);
        status = screen.renderer.status;
        CloseRenderer(screen);
    }

    Screen screen;
    ASSERT_TRUE(AllocateBackBuffer(screen, Width, Height));
    ASSERT_TRUE(PrepareRenderer(screen, Width, Height)) << screen.renderer.status;
    EXPECT_TRUE(RendererExpected(screen));
    EXPECT_FALSE(RendererRuns(screen));
    EXPECT_EQ(screen.renderer.context, nullptr) << "no EGL display before the first use";
    const std::vector<uint16_t> deferred = draw(screen);
    EXPECT_TRUE(RendererRuns(screen));
    EXPECT_FALSE(screen.renderer.setUpPending);
    EXPECT_EQ(screen.renderer.status, status);
    EXPECT_EQ(deferred, atOnce);
    EXPECT_TRUE(CompleteRendererSetUp(screen)) << "a set-up that ran is not run again";
    CloseRenderer(screen);
    EXPECT_FALSE(RendererExpected(screen));
}

// An armed set-up that is closed before its first use never runs; one that fails at its
// first use leaves the renderer unavailable, with the reason, like a failed InitRenderer.
TEST(GlRendererDeferred, ArmedSetUpThatFailsLeavesTheRendererUnavailable) {
    platform::SetGlLibraryNames({});
    Screen closed;
    ASSERT_TRUE(PrepareRenderer(closed, 64, 64));
    CloseRenderer(closed);
    EXPECT_FALSE(RendererExpected(closed));
    EXPECT_FALSE(CompleteRendererSetUp(closed));
    EXPECT_EQ(closed.renderer.context, nullptr);

    Screen screen;
    ASSERT_TRUE(AllocateBackBuffer(screen, 64, 64));
    ASSERT_TRUE(PrepareRenderer(screen, 0, 64));  // no size: EGL is never reached
    EXPECT_FALSE(CompleteRendererSetUp(screen));
    EXPECT_FALSE(RendererExpected(screen));
    EXPECT_EQ(screen.renderer.status, "no screen size");
    const uint16_t pixel = 0xFFFF;
    EXPECT_FALSE(UploadTexture(screen, &pixel, 1, 1, 0, 1.0f, 1.0f));
    EXPECT_FALSE(ReadBackFrame(screen));
}

// What the start's cheap question answers for libraries that are missing or lack what the
// renderer calls (libm loads but has none of EGL's entry points). A GL library without the
// GL names is no such case: EGL's own look-up hands them out.
TEST(GlRendererDeferred, LibrariesWithoutTheEntryPointsAreNoRenderer) {
    struct Case {
        platform::GlLibraryNames names;
        const char* failure;
    };
    const Case cases[] = {
        {{"libqmv-no-such-gles.so.1", "libEGL.so.1"}, "cannot load libqmv-no-such-gles.so.1"},
        {{"libGLESv1_CM.so.1", "libqmv-no-such-egl.so.1"}, "cannot load libqmv-no-such-egl.so.1"},
        {{"libGLESv1_CM.so.1", "libm.so.6"}, "EGL entry points missing in libm.so.6"},
    };
    for (const Case& c : cases) {
        platform::SetGlLibraryNames(c.names);
        std::string failure;
        EXPECT_FALSE(platform::GlEntryPointsResolve(failure)) << c.failure;
        EXPECT_EQ(failure, c.failure);
        Screen screen;
        ASSERT_TRUE(AllocateBackBuffer(screen, 64, 64));
        EXPECT_FALSE(PrepareRenderer(screen, 64, 64)) << c.failure;
        EXPECT_FALSE(RendererExpected(screen));
        EXPECT_EQ(screen.renderer.status, c.failure);
        EXPECT_FALSE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, false, false));
    }
    platform::SetGlLibraryNames({});
    std::string failure;
    EXPECT_TRUE(platform::GlEntryPointsResolve(failure)) << failure;
}

}  // namespace
