/*
 * Runs the power code against mocked logind, UPower and screen saver services and against a sysfs
 * folder made for the test. A test sets up the mocked service first, calls into the device code,
 * then checks the globals it sets, the calls the mock recorded or the holds logind lists. Battery
 * values take two steps: ReadBatteryState fetches them and SetBatteryState turns them into what
 * the gauge shows; with the power thread running, a change found on the bus thread reaches that
 * second step through a message to the UI thread. Results that arrive that way are awaited with
 * PumpUntil, since nothing changes until messages are handled.
 */
#include "device/power.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <fstream>

#include "platform/clock.h"
#include "platform/sysfs.h"
#include "unit/device/device_fixture.h"

namespace qmv::test {
namespace {

using platform::BusValue;

constexpr const char* LoginPath = "/org/freedesktop/login1";
constexpr const char* UPowerPath = "/org/freedesktop/UPower";
constexpr const char* DisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

// UPower's device types and states.
constexpr uint32_t LinePower = 1, Battery = 2;
// These are UPower's own numbers and go over the bus as they are, so they must not be renumbered.
// The step from 2 to 4 is deliberate: UPower uses 3 for an empty battery.
constexpr uint32_t Charging = 1, Discharging = 2, FullyCharged = 4;

class Power : public DeviceOnBus {
protected:
    // The inhibitors logind holds, as "what who why mode".
    std::vector<std::string> Inhibitors(DbusMock&) {
        std::vector<std::string> out;
        // Asks logind itself instead of the device code, so a hold counts here once the service
        // lists it, whatever the device code believes.
        platform::BusReply reply = system_.Control().Call("org.freedesktop.login1", LoginPath,
                                                          "org.freedesktop.login1.Manager", "ListInhibitors");
        // logind lists each inhibitor as a struct of four strings followed by the user and process
        // ids. The ids are left out because they differ from run to run and would spoil an exact
        // comparison.
        for (const BusValue& i : reply.First().Items())
            out.push_back(i.Items()[0].AsString() + " " + i.Items()[1].AsString() + " " + i.Items()[2].AsString() + " " +
                          i.Items()[3].AsString());
        return out;
    }

    // Fills the mock's display device; the arguments are positional, so their order and types must
    // match the template's method. The energy stays at 40 of 50 whatever percentage is passed, so
    // code that worked out the charge from the energy would get 80 % in each case and fail the
    // tests.
    static bool SetUpDisplayDevice(DbusMock& upower, uint32_t type, uint32_t state, double percent, bool present = true) {
        return upower
            .Mock(UPowerPath, "SetupDisplayDevice",
                  {BusValue::UInt32(type), BusValue::UInt32(state), BusValue::Double(percent), BusValue::Double(40),
                   BusValue::Double(50), BusValue::Double(0), BusValue::Int64(0), BusValue::Int64(0),
                   BusValue::Boolean(present), BusValue::String("battery"), BusValue::UInt32(1)})
            .ok;
    }

    // A backlight device in the test's own /sys whose power switch may be written.
    std::string MakeBacklight() {
        // The path goes through SysfsPath, the same lookup the tests use elsewhere for /sys, so
        // that the device code and the test look at the same folder.
        const std::string folder = platform::SysfsPath("class/backlight/panel0");
        std::filesystem::create_directories(folder);
        // The kernel's bl_power scale has 0 for a lit panel. The trailing newline is how sysfs
        // attributes read, so the reader has to cope with it.
        std::ofstream(folder + "/bl_power") << "0\n";
        return folder + "/bl_power";
    }
};

TEST_F(Power, SleepInhibitorIsHeldExactlyWhilePlaying) {
    DbusMock logind(system_, true, "logind");
    ASSERT_TRUE(logind.Running());
    // Shows that the list starts empty, so the exact comparison after the resume can hold nothing
    // but the new inhibitor.
    EXPECT_TRUE(Inhibitors(logind).empty());
    ASSERT_TRUE(device::TakeAudioPowerRequirement());  // resume
    // The comparison covers the number of holds as well as their text. The mode matters: "block"
    // keeps the machine from sleeping, whereas "delay" would only put the sleep off for a moment.
    EXPECT_EQ(Inhibitors(logind), std::vector<std::string>{"sleep QMV Playing music block"});
    EXPECT_TRUE(device::TakeAudioPowerRequirement()) << "a second resume keeps the one hold";
    EXPECT_EQ(Inhibitors(logind).size(), 1u);
    device::ReleaseAudioPowerRequirement();  // pause
    // A logind inhibitor lasts as long as its file descriptor stays open, and the service notices
    // the close in its own time. The list is therefore polled rather than read once.
    EXPECT_TRUE(PumpUntil([&] { return Inhibitors(logind).empty(); }));
    EXPECT_FALSE(device::SleepInhibitorHeld());

    // Shutdown releases a hold that is still there.
    ASSERT_TRUE(device::StartPowerThread());
    ASSERT_TRUE(device::TakeAudioPowerRequirement());
    EXPECT_EQ(Inhibitors(logind).size(), 1u);
    // No release comes before this, so the stop itself has to give up the hold.
    device::StopPowerThread();
    EXPECT_TRUE(PumpUntil([&] { return Inhibitors(logind).empty(); }));
}

// No mock is started here, so the logind name has no owner on the bus. Taking the hold and
// starting the thread report failure by returning false.
TEST_F(Power, WithoutLogindNothingIsHeldAndQmvRunsOn) {
    EXPECT_FALSE(device::TakeAudioPowerRequirement());
    EXPECT_FALSE(device::SleepInhibitorHeld());
    // A release without a hold must be harmless, because a pause can follow a resume whose take
    // failed.
    device::ReleaseAudioPowerRequirement();
    EXPECT_FALSE(device::StartPowerThread());
}

TEST_F(Power, BatteryStateFromUPowersDisplayDevice) {
    DbusMock upower(system_, true, "upower");
    ASSERT_TRUE(upower.Running());
    // One row holds what UPower reports (state, percent) and what must come out of it: the
    // external flag from ReadBatteryState, then source, colour and glyph from SetBatteryState.
    struct Case {
        uint32_t state;
        double percent;
        int externalPower;
        uint8_t source;
        device::Rgb colour;
        uint8_t glyph;
    };
    // The rows at 20.0 and 21.0 pin the limit for red: 20 still counts as low, 21 does not. The
    // last two rows both have external power and differ in percentage as well as state, giving
    // source 1 at 80 % and source 2 at 100 %.
    const Case cases[] = {
        {Discharging, 42.4, 0, 0, {230, 230, 230}, 28},
        {Discharging, 20.0, 0, 0, {230, 0, 0}, 28},
        {Discharging, 21.0, 0, 0, {230, 230, 230}, 28},
        {Charging, 80.0, 1, 1, {0, 230, 20}, 32},
        {FullyCharged, 100.0, 1, 2, {0, 230, 20}, 32},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetUpDisplayDevice(upower, Battery, c.state, c.percent));
        // The starting values match no row, so an output that ReadBatteryState leaves untouched
        // fails the checks below.
        int percent = 0, external = -1;
        ASSERT_TRUE(device::ReadBatteryState(percent, external));
        // The percentage is rounded to the nearest whole number: 42.4 + 0.5 = 42.9, which is cut
        // to 42.
        EXPECT_EQ(percent, static_cast<int>(c.percent + 0.5)) << c.percent;
        EXPECT_EQ(external, c.externalPower) << c.state;
        // Reading alone is not enough for the checks that follow; this call derives source, colour
        // and glyph from the two numbers.
        device::SetBatteryState(percent, external);
        EXPECT_EQ(device::PowerSource, c.source) << c.state << " " << c.percent;
        // Red and green are enough to tell the three colours of the table apart: 230/230 for
        // normal, 230/0 for low and 0/230 on external power. Blue is not compared.
        EXPECT_EQ(device::BatteryColour.red, c.colour.red) << c.percent;
        EXPECT_EQ(device::BatteryColour.green, c.colour.green) << c.percent;
        EXPECT_EQ(device::BatteryGlyphValue, c.glyph);
    }
}

TEST_F(Power, NoBatteryLeavesTheGaugeOut) {
    DbusMock upower(system_, true, "upower");
    ASSERT_TRUE(upower.Running());
    // UPower keeps its display device even on a machine without a battery. It then reports it as
    // not present, which has to count as no battery instead of as a battery at 0 %.
    ASSERT_TRUE(SetUpDisplayDevice(upower, LinePower, 0, 0, false));
    int percent = 0, external = 0;
    EXPECT_FALSE(device::ReadBatteryState(percent, external));
    EXPECT_EQ(device::BatteryPercent, device::NoBattery);
}

// A missing service must end the same way as a missing battery, so that callers need no separate
// case for it.
TEST_F(Power, WithoutUPowerTheGaugeIsLeftOut) {
    int percent = 0, external = 0;
    EXPECT_FALSE(device::ReadBatteryState(percent, external));
    EXPECT_EQ(device::BatteryPercent, device::NoBattery);
}

TEST_F(Power, PowerThreadFollowsBatteryChangesAndSleep) {
    DbusMock upower(system_, true, "upower");
    // Both services are up before the thread starts; the battery and the sleep signal are then
    // followed by the same thread.
    DbusMock logind(system_, true, "logind");
    ASSERT_TRUE(upower.Running() && logind.Running());
    ASSERT_TRUE(SetUpDisplayDevice(upower, Battery, Discharging, 64));
    ASSERT_TRUE(device::StartPowerThread());
    // Changes one property and leaves the state at discharging. The mock announces the change, so
    // the thread learns of it without reading again by itself.
    ASSERT_TRUE(upower.Mock(UPowerPath, "SetDeviceProperties",
                            {BusValue::ObjectPath(DisplayDevice),
                             BusValue::StringVariantMap({{"Percentage", BusValue::Double(15)}})})
                    .ok);
    EXPECT_TRUE(PumpUntil([&] { return device::BatteryPercent == 15; }));
    EXPECT_EQ(device::BatteryColour.green, 0) << "red at 20 % or less";
    // The charge stays at 15 %, so the new source can come from the state change alone.
    ASSERT_TRUE(upower.Mock(UPowerPath, "SetDeviceProperties",
                            {BusValue::ObjectPath(DisplayDevice),
                             BusValue::StringVariantMap({{"State", BusValue::UInt32(Charging)}})})
                    .ok);
    EXPECT_TRUE(PumpUntil([&] { return device::PowerSource == 1; }));

    // EmitSignal takes the interface, the member, the signature and an array of variants. The
    // argument true means the machine is about to sleep; logind sends the same signal with false
    // after waking.
    ASSERT_TRUE(logind
                    .Mock(LoginPath, "EmitSignal",
                          {BusValue::String("org.freedesktop.login1.Manager"), BusValue::String("PrepareForSleep"),
                           BusValue::String("b"), BusValue::Array("v", {BusValue::Variant(BusValue::Boolean(true))})})
                    .ok);
    EXPECT_TRUE(PumpUntil([&] { return sleeps_ == 1; })) << "the last track is saved before the machine sleeps";
}

// The bus thread reads a battery change and posts it; the UI thread sets the state the
// frame shows. A change the gauge does not show wakes nothing.
TEST_F(Power, BatteryChangesReachTheUiThreadAsOneMessageEach) {
    DbusMock upower(system_, true, "upower");
    ASSERT_TRUE(upower.Running());
    ASSERT_TRUE(SetUpDisplayDevice(upower, Battery, Discharging, 64));
    int percent = 0, external = 0;
    ASSERT_TRUE(device::ReadBatteryState(percent, external));
    // Puts 64 % in place before the thread starts, because the checks below measure a change
    // against it.
    device::SetBatteryState(percent, external);
    ASSERT_TRUE(device::StartPowerThread());
    auto setPercentage = [&](double value) {
        return upower
            .Mock(UPowerPath, "SetDeviceProperties",
                  {BusValue::ObjectPath(DisplayDevice), BusValue::StringVariantMap({{"Percentage", BusValue::Double(value)}})})
            .ok;
    };
    // Counts the messages the fixture has recorded since the test began, so the expected numbers
    // below are running totals, not counts per step.
    const auto batteryMessages = [&] {
        return std::count(deviceMessages_.begin(), deviceMessages_.end(), device::devmsg::BatteryChanged);
    };

    // 64.2 % shows as 64 %: nothing is posted.
    ASSERT_TRUE(setPercentage(64.2));
    // Proving that nothing arrives takes a fixed wait. It has to pump, since a message posted by
    // mistake would otherwise sit in the queue unseen.
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(batteryMessages(), 0);

    // 15 %: the bus thread leaves the state alone until the UI thread handles its message.
    ASSERT_TRUE(setPercentage(15));
    // Sleeps without pumping on purpose. The message stays in the queue meanwhile, so a changed
    // BatteryPercent could only have been written by the bus thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(device::BatteryPercent, 64) << "not written on the bus thread";
    // Pumping now delivers the waiting message, and the UI thread takes over the new value.
    EXPECT_TRUE(PumpUntil([&] { return device::BatteryPercent == 15; }));
    EXPECT_EQ(batteryMessages(), 1);
    EXPECT_EQ(device::BatteryColour.green, 0) << "red at 20 % or less";
}

TEST_F(Power, BacklightSwitchesThroughBlPower) {
    const std::string power = MakeBacklight();
    // The result of the query is stored by the test itself, since SetBacklight goes by this flag.
    device::BacklightOffSupported = device::QueryBacklightOffSupported();
    ASSERT_TRUE(device::BacklightOffSupported);
    device::SetBacklight(false);
    EXPECT_TRUE(device::BacklightOff);
    // On the kernel's bl_power scale 4 means powered down and 0 means on, so the value rises as
    // the panel goes dark.
    EXPECT_EQ(platform::ReadSysfsText(power), "4");
    EXPECT_FALSE(Armed(device::timer::Animation)) << "no animation while dark";
    device::SetBacklight(true);
    EXPECT_FALSE(device::BacklightOff);
    EXPECT_EQ(platform::ReadSysfsText(power), "0");
    EXPECT_TRUE(Armed(device::timer::Animation));
    // Switching on records the time, which SuppressWakeBacklight later uses to tell whether the
    // screen has just come on.
    EXPECT_NE(device::BacklightOnTick, 0u);
}

TEST_F(Power, NoBacklightAndNoScreenSaverMeanNoSwitch) {
    // A backlight folder without a power switch is no backlight either.
    std::filesystem::create_directories(platform::SysfsPath("class/backlight/acpi_video0"));
    // The session bus offers no screen saver here either, so both ways of going dark are missing
    // and the query has to say no.
    EXPECT_FALSE(device::QueryBacklightOffSupported());
    device::BacklightOffSupported = false;
    device::SetBacklight(false);
    EXPECT_FALSE(device::BacklightOff) << "a logged no-op";
}

TEST_F(Power, WithoutABacklightTheScreenSaverBlanksAndKeepsAwake) {
    DbusMock saver(session_, false, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver");
    ASSERT_TRUE(saver.Running());
    // Gives the mock the two methods the device code calls. SetActive takes a boolean and
    // SimulateUserActivity takes nothing; a wrong signature here would make the calls fail.
    for (auto [name, in] : {std::pair{"SetActive", "b"}, std::pair{"SimulateUserActivity", ""}})
        ASSERT_TRUE(saver.Mock("/org/freedesktop/ScreenSaver", "AddMethod",
                               {BusValue::String(""), BusValue::String(name), BusValue::String(in), BusValue::String(""),
                                BusValue::String("")})
                        .ok);
    // MakeBacklight is not called in this test, so the support reported here has to come from the
    // screen saver.
    device::BacklightOffSupported = device::QueryBacklightOffSupported();
    ASSERT_TRUE(device::BacklightOffSupported);
    device::SetBacklight(false);
    // The call may reach the mock a moment later, so its log is awaited. The count of 1 also marks
    // where the keep-alive call below has to follow.
    EXPECT_TRUE(PumpUntil([&] { return saver.CallNames("/org/freedesktop/ScreenSaver").size() == 1; }));
    device::OnKeepAliveTimer();  // playing
    EXPECT_TRUE(PumpUntil([&] { return saver.CallNames("/org/freedesktop/ScreenSaver").size() == 2; }));
    paused_ = true;
    device::OnKeepAliveTimer();  // paused: the machine may suspend
    // Gives a call sent by mistake time to arrive; the exact list below would then have a third
    // entry.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(saver.CallNames("/org/freedesktop/ScreenSaver"),
              (std::vector<std::string>{"SetActive", "SimulateUserActivity"}));
}

TEST_F(Power, KeepAliveFallsBackToTheSessionsIdleHint) {
    DbusMock logind(system_, true, "logind");
    ASSERT_TRUE(logind.Running());
    // The positional values are session id, seat, user id, user name and whether the session is
    // active. The id c1 has to agree with the path returned by GetSessionByPID below.
    ASSERT_TRUE(logind.Mock(LoginPath, "AddSession",
                            {BusValue::String("c1"), BusValue::String("seat0"), BusValue::UInt32(1000),
                             BusValue::String("user"), BusValue::Boolean(true)})
                    .ok);
    // The test process belongs to no session of the mock, so the lookup is replaced by one that
    // returns the same path for whatever process id it gets.
    ASSERT_TRUE(logind.Mock(LoginPath, "AddMethod",
                            {BusValue::String("org.freedesktop.login1.Manager"), BusValue::String("GetSessionByPID"),
                             BusValue::String("u"), BusValue::String("o"),
                             BusValue::String("ret = '/org/freedesktop/login1/session/c1'")})
                    .ok);
    device::OnKeepAliveTimer();
    EXPECT_TRUE(PumpUntil([&] {
        auto calls = logind.CallNames("/org/freedesktop/login1/session/c1");
        // Searches the log instead of comparing it whole, as other calls to the session may be
        // recorded as well.
        return std::find(calls.begin(), calls.end(), "SetIdleHint") != calls.end();
    }));
}

TEST_F(Power, BacklightTimersOnBatteryAndOnExternalPower) {
    MakeBacklight();
    // Set by hand, since this test is about the timers' conditions and not about finding the
    // backlight.
    device::BacklightOffSupported = true;
    struct Case {
        uint32_t timer;
        int percent, external;
        bool paused, front;
        bool dark;
    };
    // The screen goes dark when the timer fits the power source, music plays, the window is in
    // front and the battery is not full on external power. The first and fifth rows meet this; the
    // others each break one or more of the conditions.
    const Case cases[] = {
        {device::timer::BacklightBattery, 50, 0, false, true, true},
        {device::timer::BacklightBattery, 50, 0, true, true, false},   // paused: stays on
        {device::timer::BacklightBattery, 50, 0, false, false, false}, // another window in front
        {device::timer::BacklightBattery, 50, 1, false, true, false},  // on power: not this timer
        {device::timer::BacklightExternal, 50, 1, false, true, true},
        {device::timer::BacklightExternal, 100, 1, false, true, false}, // full on power: never
        {device::timer::BacklightBattery, 100, 1, false, true, false},
        {device::timer::BacklightExternal, 50, 0, false, true, false},
    };
    platform::WindowHandle other = platform::CreateWindow(u"QMVDeviceTest", u"other", {});
    for (const Case& c : cases) {
        // An earlier row may have left the screen dark, which would make the next check pass or
        // fail for the wrong reason.
        device::BacklightOff = false;
        device::SetBatteryState(c.percent, c.external);
        paused_ = c.paused;
        platform::SetForegroundWindow(c.front ? window_ : other);
        // The timer is armed but its handler is called directly, with no pumping in between. If it
        // is unarmed afterwards, the handler itself has stopped it, in the rows that stay lit too.
        platform::SetTimer(window_, c.timer, 10);
        device::OnBacklightTimer(c.timer);
        EXPECT_FALSE(Armed(c.timer)) << "one-shot";
        EXPECT_EQ(device::BacklightOff, c.dark) << c.timer << " " << c.percent << " " << c.external << " " << c.paused;
    }
    platform::DestroyWindow(other);
}

TEST_F(Power, PowerSourceFromTheMockDecidesTheTimer) {
    DbusMock upower(system_, true, "upower");
    ASSERT_TRUE(upower.Running());
    MakeBacklight();
    device::BacklightOffSupported = true;
    platform::SetForegroundWindow(window_);
    // Follows the whole path from UPower's state to the dark screen. Discharging at 70 % has to
    // suit the battery timer, charging at 70 % the external one, and a full battery keeps the
    // screen on.
    for (auto [state, percent, timer, dark] :
         {std::tuple{Discharging, 70.0, device::timer::BacklightBattery, true},
          std::tuple{Charging, 70.0, device::timer::BacklightExternal, true},
          std::tuple{FullyCharged, 100.0, device::timer::BacklightExternal, false}}) {
        ASSERT_TRUE(SetUpDisplayDevice(upower, Battery, state, percent));
        int p = 0, e = 0;
        ASSERT_TRUE(device::ReadBatteryState(p, e));
        device::SetBatteryState(p, e);
        // Cleared for each state, because the first two leave the screen dark and the last one
        // expects it lit.
        device::BacklightOff = false;
        device::OnBacklightTimer(timer);
        EXPECT_EQ(device::BacklightOff, dark) << state;
    }
}

TEST_F(Power, RemoteButtonRightAfterWakingPutsTheScreenBack) {
    MakeBacklight();
    device::BacklightOffSupported = true;
    device::SetBacklight(true);
    // The screen came on a moment ago, so the button counts as what woke it and the screen goes
    // dark again.
    device::SuppressWakeBacklight();
    EXPECT_TRUE(device::BacklightOff);
    device::SetBacklight(true);
    // Moves the recorded time two seconds back instead of waiting that long. It must come after
    // SetBacklight(true), which would overwrite it.
    device::BacklightOnTick = platform::GetTickCount() - 2000;
    device::SuppressWakeBacklight();
    EXPECT_FALSE(device::BacklightOff);
}

}  // namespace
}  // namespace qmv::test
