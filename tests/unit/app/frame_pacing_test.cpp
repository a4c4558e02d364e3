// The animation at rest: a tick whose frame would show nothing new composes and presents
// nothing and stops the timer; a change (a new elapsed second, a fade) presents exactly one
// frame per step and the timer comes back for as long as something moves.
#include <gtest/gtest.h>

#include <vector>

#include "app/frame_pacing.h"
#include "app/main_window.h"
#include "device/phone_status.h"
#include "graphics/display.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "playback/transport.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"
#include "unit/screens/screens_fixture.h"

namespace qmv::app {
namespace {

class FramePacing : public test::NowPlayingTest {
protected:
    void SetUp() override {
        NowPlayingTest::SetUp();
        ResetFramePacing();
        playback::PositionSeconds = 30;
        playback::TrackDurationSeconds = 180;
        screens::RenderTimeTexts(u"0:30", u"-2:30");
        platform::SetTimer(MainWindow, timer::Animation, timer::AnimationMs);
        SettleToRest();
    }
    void TearDown() override {
        ResetFramePacing();
        screens::StatusBarOpacity = 0;
        NowPlayingTest::TearDown();
    }

    static uint32_t Presented() { return graphics::MainScreen.presentedFrames; }

    // Ticks of timer 1029, as the window delivers them, 66 ms apart.
    void Tick() {
        now_ += timer::AnimationMs;
        MainWindowProcedure(MainWindow, platform::msg::Timer, timer::Animation, 0);
    }
    // Ticks until the animation stops itself (the status bar's fade-in takes eight).
    void SettleToRest() {
        for (int i = 0; i < 40 && !AnimationResting(); ++i) Tick();
        ASSERT_TRUE(AnimationResting());
    }
    // A message that changes nothing by itself, after the change a test made.
    void Message() {
        now_ += timer::AnimationMs;
        MainWindowProcedure(MainWindow, platform::msg::Command, 999, 0);
    }
    std::vector<uint16_t> BackBuffer() const {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        return {c.backBuffer, c.backBuffer + c.pixelCount};
    }
};

TEST_F(FramePacing, ATickWithNothingChangedPresentsNothingAndTheTimerStops) {
    EXPECT_FALSE(platform::TimerArmed(MainWindow, timer::Animation));
    const uint32_t before = Presented();
    const std::vector<uint16_t> shown = BackBuffer();
    for (int i = 0; i < 10; ++i) Tick();  // stray ticks, as a timer killed late would give
    for (int i = 0; i < 10; ++i) Message();
    EXPECT_EQ(Presented(), before);
    EXPECT_EQ(BackBuffer(), shown) << "nothing was composed into the back buffer either";
    EXPECT_TRUE(AnimationResting());
    EXPECT_FALSE(platform::TimerArmed(MainWindow, timer::Animation));
}

TEST_F(FramePacing, ANewElapsedSecondPresentsExactlyOnce) {
    screens::InfoPanelShown = true;
    Message();
    SettleToRest();
    const uint32_t before = Presented();

    playback::PositionSeconds = 31;
    screens::RenderTimeTexts(u"0:31", u"-2:29");
    Message();  // the position timer's tick, say
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_TRUE(AnimationResting()) << "nothing moves after the new second";
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Presented(), before + 1);

    // The frame it presented is the one a full composition gives now.
    const std::vector<uint16_t> shown = BackBuffer();
    ComposeFrame(false);
    EXPECT_EQ(BackBuffer(), shown);
}

TEST_F(FramePacing, EveryFadeStepPresentsOneFrameAndTheFadesEndAtRest) {
    const uint32_t before = Presented();
    screens::InfoPanelShown = true;  // fades in 5 a frame: 0, 5, ... 30
    Message();
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_FALSE(AnimationResting());
    EXPECT_TRUE(platform::TimerArmed(MainWindow, timer::Animation));
    std::vector<int> fades;
    for (int i = 0; i < 20 && !AnimationResting(); ++i) {
        const uint32_t presented = Presented();
        const int fade = screens::InfoFade;
        Tick();
        EXPECT_EQ(Presented(), presented + 1) << "one frame for the step from " << fade;
        fades.push_back(fade);
    }
    EXPECT_EQ(fades, (std::vector<int>{5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(screens::InfoFade, 30);
    EXPECT_TRUE(AnimationResting());
    EXPECT_EQ(Presented(), before + 7);
}

TEST_F(FramePacing, MessagesInABurstDrawAtTheAnimationsPace) {
    const uint32_t before = Presented();
    playback::PositionSeconds = 31;
    screens::RenderTimeTexts(u"0:31", u"-2:29");
    now_ += 10;
    MainWindowProcedure(MainWindow, platform::msg::Command, 999, 0);
    EXPECT_EQ(Presented(), before) << "10 ms after the last frame the timer takes it";
    EXPECT_TRUE(platform::TimerArmed(MainWindow, timer::Animation));
    Tick();
    EXPECT_EQ(Presented(), before + 1);
}

TEST_F(FramePacing, APaintOrAnotherPresenterBringsOneFrameBack) {
    const uint32_t before = Presented();
    now_ += timer::AnimationMs;
    MainWindowProcedure(MainWindow, platform::msg::Paint, 0, 0);  // what a snapshot request posts
    EXPECT_EQ(Presented(), before + 1);
    EXPECT_TRUE(AnimationResting());

    graphics::Present(graphics::MainScreen);  // a slide's last step, say
    Message();
    EXPECT_EQ(Presented(), before + 3) << "the frame is composed again over what the slide left";
    EXPECT_TRUE(AnimationResting());
}

TEST_F(FramePacing, AKilledTimerStaysKilled) {
    MainWindowProcedure(MainWindow, platform::msg::KillFocus, 0, 0);
    graphics::MainScreen.suspended = false;  // even with the display still drawable
    const uint32_t before = Presented();
    screens::InfoPanelShown = true;
    Message();
    EXPECT_EQ(Presented(), before);
    EXPECT_FALSE(platform::TimerArmed(MainWindow, timer::Animation));
}

TEST_F(FramePacing, TheCreditLineIsWaitedForAsleepAndThenMovesAFrameAStep) {
    ScreenMode = 1;  // the music list, empty
    screens::CreditScroll = screens::LayoutWidth();
    Message();
    for (int i = 0; i < 10; ++i) Tick();  // the bottom bar's fade-in
    // The line stands at x = 0 for W frames: the timer sleeps through them.
    const uint32_t standing = Presented();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Presented(), standing);
    EXPECT_TRUE(platform::TimerArmed(MainWindow, timer::Animation));
    EXPECT_FALSE(AnimationResting());

    // Ticks that come at the animation's pace (as the timer's own would after a message)
    // count the wait down as well: the line starts to move after W frames.
    for (int i = 0; i < screens::LayoutWidth() + 20 && screens::CreditScroll > 0; ++i) Tick();
    EXPECT_LE(screens::CreditScroll, 0);
    EXPECT_GE(screens::CreditScroll, -2);
    int frames = 0;
    while (!AnimationResting() && frames < 2000) {
        const int before = screens::CreditScroll;
        const uint32_t presented = Presented();
        Tick();
        ASSERT_EQ(Presented(), presented + 1) << "at " << before;
        ++frames;
    }
    EXPECT_EQ(screens::CreditScroll, -screens::LayoutWidth());
    EXPECT_GE(frames, screens::LayoutWidth() - 2);
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(AnimationResting());
}

TEST_F(FramePacing, OneLongSleepCountsTheCreditsWholeWait) {
    ScreenMode = 1;
    screens::CreditScroll = screens::LayoutWidth();
    Message();
    for (int i = 0; i < 10; ++i) Tick();
    const int waiting = screens::CreditScroll;
    ASSERT_GT(waiting, 0);
    now_ += static_cast<uint32_t>(waiting) * timer::AnimationMs;  // the timer's one long tick
    Tick();
    EXPECT_LE(screens::CreditScroll, 0);
    EXPECT_GE(screens::CreditScroll, -2) << "the line is seen to move from x = 0";
}

TEST(CreditScroll, AdvancingByManyFramesIsAdvancingOneAtATime) {
    for (int start : {480, 7, 1, 0, -3, -479, -480}) {
        for (int64_t frames : {int64_t{1}, int64_t{5}, int64_t{480}, int64_t{2000}}) {
            screens::CreditScroll = start;
            for (int64_t i = 0; i < frames; ++i) screens::AdvanceCreditScroll(1);
            const int oneByOne = screens::CreditScroll;
            screens::CreditScroll = start;
            screens::AdvanceCreditScroll(frames);
            EXPECT_EQ(screens::CreditScroll, oneByOne) << start << " + " << frames;
        }
    }
    screens::CreditScroll = 0;
}

TEST(ClockTimer, WaitsForTheNextChangeOfItsText) {
    struct Case {
        const char16_t* format;
        int second;
        uint32_t ms;
    };
    for (auto [format, second, ms] : {Case{u"H:mm", 0, 60020}, {u"H:mm", 10, 50020}, {u"H:mm", 59, 1020},
                                      {u"H:mm:ss", 10, 1000}, {u"h:mm tt", 45, 15020}}) {
        platform::SetLocalTimeSource([second] {
            platform::LocalTime t;
            t.year = 2026, t.month = 12, t.day = 18, t.hour = 15, t.minute = 40, t.second = second;
            return t;
        });
        config::ClockFormat = format;
        EXPECT_EQ(device::MsUntilClockChanges(), ms) << "second " << second;
    }
    config::ClockFormat.clear();
    platform::SetLocalTimeSource(nullptr);
}

}  // namespace
}  // namespace qmv::app
