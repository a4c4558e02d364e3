// The main window's command and timer tables, driven directly on this thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/main_window.h"
#include "app/startup.h"
#include "config/settings.h"
#include "device/power.h"
#include "playback/transport.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "support/process.h"

using namespace qmv;

namespace {

// Sends messages straight into the main window procedure and checks what they leave behind:
// settings globals, armed timers and the volume read back from the registry. The window is created
// with a procedure that does only default handling, so a command takes effect only when a test
// passes it to MainWindowProcedure itself. The state is global, so the fixture resets it before
// and after each test. The keep-alive check at the end is plain arithmetic and needs no fixture.
intptr_t QuietProcedure(platform::WindowHandle w, uint32_t m, platform::WParam wp, platform::LParam lp) {
    return platform::DefaultWindowProcedure(w, m, wp, lp);
}

class CommandDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before the resets, so whatever reads them from here on finds this
        // test's own folders.
        setenv("QMV_CONFIG", config.Path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        platform::ResetRegistry();
        platform::ResetWindowRuntime();
        config::ResetSettingsToDefaults();
        app::ResetApplicationState();
        // The class has to be registered before a window of it can be created. A failed ASSERT in
        // SetUp makes gtest skip the test body, so no test runs with a zero MainWindow.
        ASSERT_TRUE(platform::RegisterWindowClass(u"QMVTest", QuietProcedure));
        app::MainWindow = platform::CreateWindow(u"QMVTest", u"QMVTest", {});
        ASSERT_NE(app::MainWindow, 0u);
    }
    void TearDown() override {
        // A test's tick source may capture its local variables by reference, and those are gone by
        // now, so it is dropped before the resets run.
        platform::SetTickSource(nullptr);
        platform::ResetWindowRuntime();
        platform::ResetRegistry();
        app::ResetApplicationState();
        playback::TrackStarted = false;
        playback::JustStarted = false;
    }

    void Command(uint32_t id, platform::LParam lParam = 0) {
        app::MainWindowProcedure(app::MainWindow, platform::msg::Command, id, lParam);
    }

    // Gives nullopt when the key or the value is absent, or when the data is not exactly 4 bytes.
    // The key is closed before the value is checked, so both outcomes release it.
    std::optional<int32_t> StoredVolume() {
        platform::ResetRegistry();  // read what reached the file
        platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
        if (!key) return std::nullopt;
        auto value = platform::QueryRegistryValue(key, u"MusicVolume");
        platform::CloseRegistryKey(key);
        if (!value || value->data.size() != 4) return std::nullopt;
        int32_t v = 0;
        std::memcpy(&v, value->data.data(), 4);
        return v;
    }

    // gtest builds a new fixture object for each test, so no test sees a volume another one saved.
    // Both members outlive TearDown.
    test::TempFolder config, runtime;
};

}  // namespace

TEST_F(CommandDispatch, RemoteVolumeStepsStopAtTheirLimitsAndAreSaved) {
    struct Case { int32_t before; uint32_t command; int32_t after; };
    // A step is 5, cut off at 0 and 100: 98 + 5 gives 100 rather than 103, and 3 - 5 gives 0. At
    // 100 the value stays put but must still be found in the registry.
    for (auto c : {Case{98, app::cmd::HtcVolumeUp, 100}, Case{100, app::cmd::HtcVolumeUp, 100},
                   Case{3, app::cmd::HtcVolumeDown, 0}, Case{50, app::cmd::HtcVolumeDown, 45}}) {
        config::MusicVolume = c.before;
        Command(c.command);
        EXPECT_EQ(config::MusicVolume, c.after) << c.before << " " << c.command;
        EXPECT_EQ(StoredVolume(), c.after);
        EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::PlayerWindowCheck));
    }
}

TEST_F(CommandDispatch, SetVolumeDoesNotSaveUntilAskedTo) {
    config::MusicVolume = 80;
    // The new volume travels in lParam. Reading the stored value in between also resets the
    // registry, so the later save has to take 37 from the setting.
    Command(app::cmd::SetVolume, 37);
    EXPECT_EQ(config::MusicVolume, 37);
    EXPECT_EQ(StoredVolume(), std::nullopt);
    Command(app::cmd::SaveVolume);
    EXPECT_EQ(StoredVolume(), 37);
}

TEST_F(CommandDispatch, UnknownCommandsChangeNothing) {
    config::MusicVolume = 61;
    app::ScreenMode = 2;
    // 65536 + 304 would turn into 304 if the id were cut to 16 bits. The procedure is called
    // directly because Command's uint32_t parameter could shorten the last id. The lParam of 12
    // differs from both values checked below, so storing it by mistake would show.
    for (platform::WParam id : {platform::WParam{0}, platform::WParam{106}, platform::WParam{999},
                                platform::WParam{1000}, platform::WParam{65536 + 304}, ~platform::WParam{0}}) {
        app::MainWindowProcedure(app::MainWindow, platform::msg::Command, id, 12);
    }
    EXPECT_EQ(config::MusicVolume, 61);
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(StoredVolume(), std::nullopt);
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::PlayerWindowCheck));
}

TEST_F(CommandDispatch, OlderGenerationAdvancesOnlyOnALateStop) {
    uint32_t now = 50000;
    platform::SetTickSource([&] { return now; });
    playback::TrackStarted = true;
    playback::TrackStartTick = 50000;

    struct Case { uint32_t sinceStart; bool justStarted; bool trackEnded; };
    // A stop 1500 ms after the start does not count as the track's end, while one at 2000 ms does,
    // unless JustStarted is set. The call clears that flag, so it holds back a single stop.
    for (auto c : {Case{1000, false, false}, Case{1500, false, false}, Case{2000, false, true},
                   Case{2000, true, false}}) {
        now = 50000 + c.sinceStart;
        playback::JustStarted = c.justStarted;
        EXPECT_EQ(playback::StopMeansTrackEnded(), c.trackEnded) << c.sinceStart << " " << c.justStarted;
        EXPECT_FALSE(playback::JustStarted) << "the suppression is used up";
    }
    // The clock still stands at 2000 ms after the start and JustStarted is already cleared, so
    // only TrackStarted can make this answer false.
    playback::TrackStarted = false;
    EXPECT_FALSE(playback::StopMeansTrackEnded());
}

TEST_F(CommandDispatch, PlayingStartsThePositionTimerUnlessPaused) {
    // The paused case goes first: once armed, the timer would still be there for the negative
    // check.
    playback::PlaybackPaused = true;
    Command(app::cmd::PlayerPlaying);
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::Position));
    playback::PlaybackPaused = false;
    Command(app::cmd::PlayerPlaying);
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::Position));
    playback::PlaybackPaused = true;
}

TEST_F(CommandDispatch, FocusWithParameterOneGuardsKeyReleasesForASecond) {
    app::FirstShowPending = false;
    app::MainWindowProcedure(app::MainWindow, platform::msg::SetFocus, 0, 0);
    EXPECT_FALSE(app::FocusGuard);
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::FirstShowDelay));

    app::MainWindowProcedure(app::MainWindow, platform::msg::SetFocus, 1, 0);
    EXPECT_TRUE(app::FocusGuard);
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::FocusGuardEnd));
    // The timer's message is delivered by hand, so the test does not wait. The handler has to
    // disarm the timer itself.
    app::MainWindowProcedure(app::MainWindow, platform::msg::Timer, app::timer::FocusGuardEnd, 0);
    EXPECT_FALSE(app::FocusGuard);
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::FocusGuardEnd)) << "one-shot";
}

TEST_F(CommandDispatch, KillFocusStopsTheStandingTimers) {
    // Set before SetAllTimer, which arms the backlight timers according to these timeouts.
    config::OffLCD = 25;
    config::ACOffLCD = 0;
    device::SetAllTimer();
    for (uint32_t id : {app::timer::Animation, app::timer::Clock, app::timer::KeepAlive, app::timer::BacklightBattery})
        EXPECT_TRUE(platform::TimerArmed(app::MainWindow, id)) << id;
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::BacklightExternal)) << "ACOffLCD 0 means never";

    app::MainWindowProcedure(app::MainWindow, platform::msg::KillFocus, 0, 0);
    for (uint32_t id : {app::timer::Animation, app::timer::Clock, app::timer::BacklightBattery})
        EXPECT_FALSE(platform::TimerArmed(app::MainWindow, id)) << id;
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::KeepAlive)) << "the keep-alive stays";
}

TEST(KeepAlive, OneSecondBeforeTheShorterSuspendTimeout) {
    struct Case { uint32_t battery, external, ms; };
    // A zero timeout is left out of the comparison, and two zeros give 998000. Otherwise it is the
    // smaller one less a second: 300 and 120 give (120 - 1) * 1000 = 119000, and 1 and 5 give 0.
    for (auto c : {Case{0, 0, 998000}, Case{60, 0, 59000}, Case{0, 30, 29000}, Case{300, 120, 119000}, Case{1, 5, 0}})
        EXPECT_EQ(app::KeepAliveFromTimeouts(c.battery, c.external), c.ms) << c.battery << " " << c.external;
}
