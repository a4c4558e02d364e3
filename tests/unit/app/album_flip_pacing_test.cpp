// The album-flip view and the animation's pacing, in both drawings: a row at rest is neither
// composed nor presented and the animation timer stops; a fling presents a frame a tick
// until the row rests; a step is followed by one frame of the row; a turn to the track
// panel presents each of its frames once and then the fade of the labels one frame a step;
// a key starts it again; a change over the resting row (the battery's message) presents the
// frame a whole drawing gives; and a cover the worker loads in the view's sight is shown at
// once, without any other message.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/main_window.h"
#include "device/device_services.h"
#include "device/power.h"
#include "graphics/gl_renderer.h"
#include "library/cover_worker.h"
#include "platform/gl_loader.h"
#include "platform/window.h"
#include "screens/album_flip.h"
#include "screens/album_flip_parts.h"
#include "unit/screens/album_flip_fixture.h"

namespace qmv::app {
namespace {

using screens::AlbumFlip;

// Messages of the program's own window go to its window procedure (the fixture's window
// only dispatches commands and timers); creation and destruction stay the runtime's, so
// that no start-up or shutdown runs.
uint32_t AlbumLoadedMessages = 0;
intptr_t Forward(platform::WindowHandle window, uint32_t message, platform::WParam wParam, platform::LParam lParam) {
    if (message == platform::msg::Create || message == platform::msg::Destroy)
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    if (message == library::AlbumLoadedMessage) ++AlbumLoadedMessages;
    return MainWindowProcedure(window, message, wParam, lParam);
}

class AlbumFlipPacing : public test::AlbumFlipTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AlbumFlipTest::SetUp();
        ASSERT_TRUE(platform::RegisterWindowClass(u"QMV pacing", &Forward));
        fixtureWindow_ = MainWindow;
        MainWindow = platform::CreateWindow(u"QMV pacing", u"QMV pacing", {});
        ASSERT_NE(MainWindow, 0u);
        AlbumLoadedMessages = 0;
        if (GetParam()) {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            platform::SetGlLibraryNames({});
            if (!platform::GlLibrariesLoadable()) GTEST_SKIP() << "no OpenGL ES libraries";
            if (!graphics::InitRenderer(graphics::MainScreen, 480, 800))
                GTEST_SKIP() << "the renderer does not start: " << graphics::MainScreen.renderer.status;
            screens::RendererAvailable = true;
            screens::ComputeStartupValues(480, 800);
            screens::LoadSkin();
            screens::ComputeLayouts();
        }
        ResetFramePacing();
    }
    void TearDown() override {
        if (workerStarted_) library::StopCoverWorker();
        if (graphics::MainScreen.renderer.context) graphics::CloseRenderer(graphics::MainScreen);
        if (fixtureWindow_) {
            platform::DestroyWindow(MainWindow);
            MainWindow = fixtureWindow_;
        }
        ResetFramePacing();
        screens::StatusBarOpacity = 0;
        AlbumFlipTest::TearDown();
    }

    static uint32_t Presented() { return graphics::MainScreen.presentedFrames; }
    static bool TimerRuns() { return platform::TimerArmed(MainWindow, timer::Animation); }

    // A tick of timer 1029 as the window delivers it, 66 ms after the last.
    void Tick() {
        now_ += timer::AnimationMs;
        MainWindowProcedure(MainWindow, platform::msg::Timer, timer::Animation, 0);
    }
    void Message(uint32_t message, platform::WParam wParam = 0, platform::LParam lParam = 0) {
        now_ += timer::AnimationMs;
        MainWindowProcedure(MainWindow, message, wParam, lParam);
    }
    void Pointer(uint32_t message, int x, int y, uint32_t afterMs) {
        now_ += afterMs;
        MainWindowProcedure(MainWindow, message, 0, Pack(x, y));
    }
    // Ticks until the animation stops itself; false when it does not within `limit` ticks.
    bool TickToRest(int limit = 60) {
        for (int i = 0; i < limit && !AnimationResting(); ++i) Tick();
        return AnimationResting() && !TimerRuns();
    }
    // The view entered on album 1 of `albums`, its neighbours ready, its fades run out.
    void EnterAndRest(int albums) {
        MakeAlbums(albums);
        Enter();
        ASSERT_TRUE(TimerRuns()) << "entering starts the animation";
        ASSERT_TRUE(TickToRest());
    }
    static std::vector<uint16_t> BackBuffer() {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        return {c.backBuffer, c.backBuffer + c.pixelCount};
    }

    platform::WindowHandle fixtureWindow_ = 0;
    bool workerStarted_ = false;
};

std::string DrawingName(const ::testing::TestParamInfo<bool>& drawing) {
    return drawing.param ? "OpenGl" : "Software";
}
INSTANTIATE_TEST_SUITE_P(Drawings, AlbumFlipPacing, ::testing::Values(false, true), DrawingName);

TEST_P(AlbumFlipPacing, ATickWithNothingChangedPresentsNothingAndTheTimerStops) {
    EnterAndRest(5);
    const uint32_t before = Presented();
    // A mark in the back buffer shows whether anything was composed over it.
    uint16_t& mark = graphics::MainScreen.canvas.backBuffer[0];
    mark = 0x1234;
    for (int i = 0; i < 10; ++i) Tick();  // stray ticks, as a timer killed late would give
    for (int i = 0; i < 10; ++i) Message(platform::msg::Command, 999);
    EXPECT_EQ(Presented(), before);
    EXPECT_EQ(mark, 0x1234) << "nothing was composed";
    EXPECT_TRUE(AnimationResting());
    EXPECT_FALSE(TimerRuns());

    // A key (Enter pauses): the play button changes, one frame, and rest again.
    ASSERT_FALSE(playback::PlaybackPaused);
    Message(platform::msg::KeyUp, vk::Enter);
    EXPECT_TRUE(playback::PlaybackPaused);
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_TRUE(TickToRest());
    EXPECT_EQ(Presented(), before + 1);
}

// The battery's message changes the status bar over the resting row: one frame, the one a
// whole new drawing gives (the renderer's row is copied from the one it kept, not drawn).
TEST_P(AlbumFlipPacing, AChangeOverTheRestingRowPresentsOneFrameAsAWholeDrawingGivesIt) {
    EnterAndRest(5);
    const uint32_t before = Presented();
    Message(device::devmsg::BatteryChanged, 15, 0);
    EXPECT_EQ(device::BatteryPercent, 15);
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_TRUE(TickToRest());
    EXPECT_EQ(Presented(), before + 1);
    const std::vector<uint16_t> shown = BackBuffer();
    screens::flip::ForgetKeptRow();
    ComposeFrame(false);
    EXPECT_EQ(BackBuffer(), shown);
    device::SetBatteryState(100, 0);
}

TEST_P(AlbumFlipPacing, AFlingPresentsUntilTheRowRestsAndThenStops) {
    EnterAndRest(6);
    const int x0 = 400, y = 300;
    // A finger held still moves nothing; moving it draws again.
    Pointer(platform::msg::ButtonDown, x0, y, 66);
    for (int i = 1; i <= 4; ++i) Pointer(platform::msg::MouseMove, x0 - 12 * i, y, 16);
    EXPECT_TRUE(TimerRuns());
    Pointer(platform::msg::ButtonUp, x0 - 48, y, 4);  // let go while moving: a fling
    ASSERT_NE(MotionX.travel, 0.0) << "the row flies on";
    int ticks = 0;
    while (!AnimationResting() && ticks < 200) {
        const uint32_t presented = Presented();
        Tick();
        ++ticks;
        if (!AnimationResting()) {
            EXPECT_GT(Presented(), presented) << "tick " << ticks << " moved nothing";
        }
    }
    ASSERT_TRUE(AnimationResting()) << "after " << ticks << " ticks";
    EXPECT_FALSE(TimerRuns());
    EXPECT_GT(AlbumFlip.shown, 1) << "the fling carried the row on";
    EXPECT_EQ(FlipDragOffset, 0.0f);
    EXPECT_EQ(MotionX.travel, 0.0);
    const uint32_t rested = Presented();
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(Presented(), rested);
}

TEST_P(AlbumFlipPacing, AStepTheDragAsksForIsDrawnOnceAndTheHeldRowRests) {
    EnterAndRest(5);
    // Past the step's threshold, short of the fast step's: 3 row units with OpenGL (30 px),
    // a quarter of the centre offset in software.
    const int travel = GetParam() ? 40 : screens::FlipCentreOffset / 4 + 10;
    Pointer(platform::msg::ButtonDown, 400, 300, 66);
    Pointer(platform::msg::MouseMove, 400 - travel, 300, 66);
    ASSERT_EQ(AlbumFlip.shown, 2) << "the move's frame stepped";
    const uint32_t stepped = Presented();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Presented(), stepped) << "the row after the step is on screen already";
    EXPECT_TRUE(AnimationResting());
    EXPECT_FALSE(TimerRuns()) << "the finger holds the row still";
}

TEST_P(AlbumFlipPacing, ATurnOverPresentsEachStepExactlyOnce) {
    EnterAndRest(3);
    const int x = screens::LayoutWidth() - screens::Units(6) - screens::Skin.flipInfo.width / 2;
    const int y = screens::LayoutHeight() - screens::Units(6) - screens::Skin.flipInfo.height / 2;
    Pointer(platform::msg::ButtonDown, x, y, 66);
    ASSERT_TRUE(AlbumFlip.infoPressed);
    const uint32_t pressed = Presented();
    Pointer(platform::msg::ButtonUp, x, y, 40);
    ASSERT_TRUE(FlipPanelShown);
    // The turn's own frames: shrink 2, away 7, in 7, grow 2 in software; the renderer's
    // 8 away (0 to -91 degrees) and 8 in.
    EXPECT_EQ(Presented() - pressed, GetParam() ? 16u : 18u);
    // Then the labels and buttons fade in, 8 a step from 0: one new frame a tick.
    std::vector<int> opacities;
    std::vector<uint16_t> last = BackBuffer();
    for (int i = 0; i < 20 && !AnimationResting(); ++i) {
        const uint32_t presented = Presented();
        const int opacity = AlbumFlip.overlayOpacity;
        Tick();
        EXPECT_EQ(Presented(), presented + 1) << "at opacity " << opacity;
        opacities.push_back(opacity);
        const std::vector<uint16_t> shown = BackBuffer();
        EXPECT_NE(shown, last) << "a frame like the one before it at opacity " << opacity;
        last = shown;
    }
    EXPECT_EQ(opacities, (std::vector<int>{0, 8, 16, 24, 32}));
    EXPECT_TRUE(AnimationResting());
    EXPECT_FALSE(TimerRuns());
}

// After a step the albums two and three to the right are not loaded yet; the cover worker
// loads them: the view shows each one it draws at once, at rest and with no other message.
TEST_P(AlbumFlipPacing, ACoverTheWorkerLoadsInSightIsShownAtOnce) {
    MakeAlbums(7);
    Enter();
    screens::StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 2);
    ASSERT_EQ(screens::SlotRecord(2), 4);
    ASSERT_FALSE(library::AlbumEntryLoaded(Entry(4))) << "a step readies no neighbours";
    ASSERT_FALSE(library::AlbumEntryLoaded(Entry(5)));
    ASSERT_TRUE(TickToRest());
    // Upright, the software row shows +2 at the right edge beside +1: the default cover for now.
    const library::AlbumEntry& entry = Entry(4);
    auto shownThere = [&] { return Back(screens::LayoutWidth() - 4, entry.y + entry.view.height / 4); };
    const uint16_t before = shownThere();

    const uint32_t presented = Presented();
    ASSERT_TRUE(library::StartCoverWorker());
    workerStarted_ = true;
    // A pulse reaches only a worker already waiting: it is given until the pass begins.
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!library::AlbumEntryLoaded(Entry(7))) library::WakeCoverWorker();
            return library::AlbumEntryLoaded(Entry(7)) && !library::CoverWorkerPassRunning() &&
                   Presented() > presented && AnimationResting();
        },
        std::chrono::seconds(10)));
    if (GetParam()) {
        // The renderer's row shows three each side: both arrived in their texture slots.
        EXPECT_EQ(AlbumFlip.textureOwner[5], 4);
        EXPECT_EQ(AlbumFlip.textureOwner[6], 5);
        EXPECT_EQ(AlbumLoadedMessages, 2u) << "albums 6 and 7 are out of sight";
    } else {
        const graphics::Surface& cover = Entry(4).cover;
        const uint16_t colour = cover.pixels[static_cast<size_t>(cover.height / 2) * cover.width + cover.width / 2];
        EXPECT_NE(before, colour);
        EXPECT_EQ(shownThere(), colour) << "the album's own cover is on screen";
        EXPECT_EQ(AlbumLoadedMessages, 1u) << "the software row at rest shows two each side";
    }
    EXPECT_FALSE(TimerRuns());
}

}  // namespace
}  // namespace qmv::app
