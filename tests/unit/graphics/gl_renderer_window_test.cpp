// The renderer on a real window: an Xvfb started here, the display opened on an SDL window
// as the program opens it, EGL on the window's X11 surface. The swapped frame is read back
// from the X server; the read-back frame from the back buffer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/gl_renderer.h"
#include "platform/window.h"
#include "support/environment.h"
#include "support/process.h"
#include "support/x_server.h"

using namespace qmv::graphics;
namespace platform = qmv::platform;
namespace test = qmv::test;

namespace {

constexpr int32_t Width = 480, Height = 800;

intptr_t Procedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam, platform::LParam lParam) {
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

class GlRendererOnWindow : public ::testing::Test {
protected:
    // CTest runs each test in a process of its own, several at once: each its own X server,
    // looked for from a place of its own.
    static void SetUpTestSuite() { xServer.Start(200 + static_cast<int>(getpid() % 400)); }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        if (xServer.xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(xServer.Running()) << "Xvfb did not start on " << xServer.display;
        ASSERT_FALSE(xServer.xwd.empty()) << "xwd (x11-apps) is missing";
        std::filesystem::create_directories(folders.Runtime());
        platform::ResetWindowRuntime();
        ASSERT_TRUE(platform::RegisterWindowClass(u"QMV", Procedure));
        platform::WindowOptions options;
        options.width = Width;
        options.height = Height;
        options.visible = true;
        window = platform::CreateWindow(u"QMV", u"QMV", options);
        ASSERT_NE(window, 0u);
        int backEnd = BackEndDirectDraw;
        ASSERT_TRUE(OpenDisplay(screen, window, backEnd));
        // The display only arms the renderer; the program completes it after its first frame.
        ASSERT_TRUE(RendererExpected(screen)) << screen.renderer.status;
        ASSERT_TRUE(CompleteRendererSetUp(screen)) << screen.renderer.status;
    }
    void TearDown() override {
        CloseDisplay(screen);
        if (window) platform::DestroyWindow(window);
        platform::ResetWindowRuntime();
    }

    void Uniform(int slot, uint16_t colour) {
        std::vector<uint16_t> pixels(32 * 32, colour);
        ASSERT_TRUE(UploadTexture(screen, pixels.data(), 32, 32, slot, 1.0f, 1.0f));
    }

    // The server's picture of the screen.
    test::XwdImage Dump() {
        const std::string path = tempFolder.Path() + "/screen.xwd";
        test::XwdImage image;
        EXPECT_EQ(test::RunToEnd(xServer.xwd, {"-root", "-silent", "-out", path}, {{"DISPLAY", xServer.display}}), 0);
        EXPECT_TRUE(test::ReadXwd(path, image));
        return image;
    }

    static inline test::XServer xServer;
    test::TempFolder tempFolder;
    test::ScopedProgramFolders folders{tempFolder.Path()};
    test::ScopedEnvironment displayEnv{"DISPLAY", xServer.display};
    test::ScopedEnvironment backEndEnv{"QMV_DISPLAY", "sdl"};
    test::ScopedEnvironment softwareEnv{"LIBGL_ALWAYS_SOFTWARE", "1"};
    platform::WindowHandle window = 0;
    Screen screen;
};

TEST_F(GlRendererOnWindow, DrawsOnTheWindowsOwnSurface) {
    EXPECT_NE(screen.renderer.status.find("x11"), std::string::npos) << screen.renderer.status;
    EXPECT_NE(screen.renderer.status.find("window"), std::string::npos) << screen.renderer.status;
}

// The swap shows the row on the window as it is, without the read-back's flip: the middle
// cover at the window's middle, its left neighbour to the left.
TEST_F(GlRendererOnWindow, SwappedRowReachesTheWindow) {
    const uint16_t colours[TextureSlotCount] = {0x001F, 0x001F, 0x07E0, 0xF800, 0xFFE0, 0x001F, 0x001F};
    for (int slot = 0; slot < TextureSlotCount; ++slot) Uniform(slot, colours[slot]);
    ASSERT_TRUE(RenderCoverRow(screen, 0, 0, 0.0f, 0.0f, 0, 0.55f, true, true, false));
    const test::XwdImage image = Dump();
    ASSERT_GE(image.width, Width);
    ASSERT_GE(image.height, Height);
    auto at = [&](int x, int y) { return image.pixels[static_cast<size_t>(y) * image.width + x]; };
    const test::Rgb middle = at(Width / 2, Height / 2);
    EXPECT_GE(middle.r, 248);
    EXPECT_LE(middle.g, 8);
    EXPECT_LE(middle.b, 8);
    // The left neighbour (green) lies left of the middle, the right one (yellow) right.
    bool greenLeft = false, yellowRight = false;
    for (int x = 0; x < Width / 2; ++x) {
        const test::Rgb p = at(x, Height / 2);
        greenLeft |= p.g >= 248 && p.r <= 8;
    }
    for (int x = Width / 2; x < Width; ++x) {
        const test::Rgb p = at(x, Height / 2);
        yellowRight |= p.g >= 248 && p.r >= 248;
    }
    EXPECT_TRUE(greenLeft);
    EXPECT_TRUE(yellowRight);
    // The reflection hangs below the covers on the window too: the middle column below
    // the red cover is a darker red before it turns black.
    int lowestRed = -1;
    for (int y = Height / 2; y < Height; ++y)
        if (at(Width / 2, y).r >= 248) lowestRed = y;
    ASSERT_GT(lowestRed, Height / 2);
    ASSERT_LT(lowestRed + 6, Height);
    const test::Rgb mirror = at(Width / 2, lowestRed + 6);
    EXPECT_GT(mirror.r, 100);
    EXPECT_LT(mirror.r, 200);
}

// The read-back through an 8-8-8 window surface still gives the 5-6-5 picture exactly.
TEST_F(GlRendererOnWindow, ReadBackFromTheWindowSurfaceIsExact) {
    for (uint16_t colour : {uint16_t{0xF800}, uint16_t{0x07E0}, uint16_t{0x8410}, uint16_t{0x1234}}) {
        Uniform(0, colour);
        ASSERT_TRUE(RenderQuad(screen, 0, 0, 0, 0.0f, 0.0f, 0.5f, false));
        EXPECT_EQ(screen.canvas.backBuffer[Height / 2 * Width + Width / 2], colour) << std::hex << colour;
        EXPECT_EQ(screen.canvas.backBuffer[10 * Width + 10], 0);
    }
}

}  // namespace
