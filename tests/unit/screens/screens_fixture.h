// The now-playing screen on an off-screen 480 x 800 back buffer with the real skin of the
// build (QMV_HOME is the build folder, which holds gfx and gfx1), the recording player and
// a tick count the test moves.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>

#include "app/input.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "config/settings.h"
#include "graphics/display.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "unit/playback/playback_fixture.h"

namespace qmv::test {

class NowPlayingTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        SetEnv("QMV_HOME", std::string(QMV_SKIN_DIR));
        platform::ResetPathsFromEnvironment();
        platform::SetTickSource([this] { return now_; });
        UseRecordingPlayer();
        OpenScreen(480, 800);
        app::ResetInputState();
        app::ScreenMode = 2;
    }
    void TearDown() override {
        app::ResetInputState();
        app::ScreenMode = screenModeBefore_;
        screens::ResetNowPlaying();
        config::ResetSettingsToDefaults();
        graphics::CloseDisplay(graphics::MainScreen);
        app::ScreenWidth = app::ScreenHeight = 0;
        PlaybackTest::TearDown();
    }

    void OpenScreen(int width, int height) {
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, width, height));
        graphics::MainScreen.format = graphics::Rgb565;
        graphics::SetView(graphics::MainScreen, 0);
        app::DisplayOrientation = app::DrawOrientation = 0;
        app::ScreenWidth = width;
        app::ScreenHeight = height;
        screens::ResetNowPlaying();
        screens::ComputeStartupValues(width, height);
        screens::LoadSkin();
        screens::ComputeLayouts();
    }

    // One frame of the screen as the frame composition draws it.
    static void ComposeNowPlaying() {
        graphics::ClearCanvas(0);
        screens::DrawNowPlaying(0);
    }
    static uint16_t Back(int x, int y) {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        return c.backBuffer[y * c.width + x];
    }
    // The finger on the screen, through the input code's pointer dispatch as the window
    // delivers it (the display unturned).
    static intptr_t Pack(int x, int y) {
        return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
    }
    static void PenDown(int x, int y) { app::OnPointerMessage(platform::msg::ButtonDown, Pack(x, y)); }
    static void PenMove(int x, int y) { app::OnPointerMessage(platform::msg::MouseMove, Pack(x, y)); }
    static void PenUp(int x, int y) { app::OnPointerMessage(platform::msg::ButtonUp, Pack(x, y)); }
    // A tap: pen-down, `heldMs` later the pen-up at the same point.
    void Tap(int x, int y, uint32_t heldMs = 40) {
        PenDown(x, y);
        now_ += heldMs;
        PenUp(x, y);
    }

    // The back buffer as an 8-bit RGB PNG, for a person to look at.
    static bool WriteBackBufferPng(const std::string& path) {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        std::string rgb(static_cast<size_t>(c.width) * c.height * 3, '\0');
        for (int i = 0; i < c.width * c.height; ++i) {
            const uint16_t p = c.backBuffer[i];
            const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            rgb[static_cast<size_t>(i) * 3] = static_cast<char>(r << 3 | r >> 2);
            rgb[static_cast<size_t>(i) * 3 + 1] = static_cast<char>(g << 2 | g >> 4);
            rgb[static_cast<size_t>(i) * 3 + 2] = static_cast<char>(b << 3 | b >> 2);
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(c.width);
        image.height = static_cast<png_uint_32>(c.height);
        image.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }
    // Saved into QMV_FRAME_DIR when that is set.
    static void SaveFrame(const std::string& name) {
        if (const char* folder = std::getenv("QMV_FRAME_DIR")) {
            EXPECT_TRUE(WriteBackBufferPng(std::string(folder) + "/" + name + ".png"));
        }
    }

    uint32_t now_ = 100000;
    uint8_t screenModeBefore_ = app::ScreenMode;
};

}  // namespace qmv::test
