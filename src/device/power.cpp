/*
 * Switches the display dark and lit, keeps the battery state the frame shows, and holds off sleep
 * while music plays, through sysfs, UPower, the desktop's screen saver and logind. Battery signals
 * arrive on the system bus's thread, are reduced to one atomic code and posted to the main window;
 * SetBatteryState then updates the plain globals on the UI thread. Standing timers drive the
 * automatic darkening and the keep-alive tick. Read the battery state before StartPowerThread,
 * which takes the current globals as already posted, and pair it with StopPowerThread, which also
 * lets go of the sleep inhibitor.
 */
#include "device/power.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/sysfs.h"
#include "platform/window.h"

namespace qmv::device {

namespace {

constexpr const char* UPower = "org.freedesktop.UPower";
constexpr const char* UPowerPath = "/org/freedesktop/UPower";
constexpr const char* DisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* UPowerDevice = "org.freedesktop.UPower.Device";
constexpr const char* Login = "org.freedesktop.login1";
constexpr const char* LoginPath = "/org/freedesktop/login1";
constexpr const char* LoginManager = "org.freedesktop.login1.Manager";
constexpr const char* ScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* ScreenSaverPath = "/org/freedesktop/ScreenSaver";

// UPower's device states that mean a line feeds the battery.
constexpr int64_t Charging = 1;
constexpr int64_t FullyCharged = 4;

// The logind "sleep" block inhibitor held while music plays; -1 when none. UI thread.
int SleepInhibitor = -1;

// The notifications the power thread follows; made and cancelled on the UI thread.
std::vector<platform::BusSubscription> PowerSubscriptions;
bool PowerThreadRunning = false;

// Both timers are armed whatever the power source is; OnBacklightTimer decides on the tick which
// one counts. The settings are in seconds, so 30 arms a timer of 30000 ms, and 0 leaves that timer
// unarmed.
void ArmBacklightTimers() {
    using namespace timer;
    if (config::OffLCD != 0) platform::SetTimer(platform::MainWindow, BacklightBattery, config::OffLCD * 1000u);
    if (config::ACOffLCD != 0) platform::SetTimer(platform::MainWindow, BacklightExternal, config::ACOffLCD * 1000u);
}

// The first backlight whose power switch may be written, or empty.
std::string FindBacklightPowerSwitch() {
    const std::string folder = platform::SysfsPath("class/backlight");
    for (const std::string& name : platform::ListSysfsFolder(folder)) {
        // Listing a backlight is not enough: its bl_power file must be writable for this process,
        // otherwise callers turn to the screen saver.
        std::string attribute = folder + "/" + name + "/bl_power";
        if (platform::SysfsWritable(attribute)) return attribute;
    }
    return {};
}

bool ScreenSaverPresent() {
    platform::BusConnection* session = SessionBus();
    return session && session->NameHasOwner(ScreenSaver);
}

// The display power escape: state 4 off, 1 on.
void SetDisplayPower(int state) {
    if (std::string power = FindBacklightPowerSwitch(); !power.empty()) {
        // The kernel's bl_power takes 0 for lit and 4 for dark, so state 1 has to be written as
        // "0". A failed write falls through to the screen saver.
        if (platform::WriteSysfsText(power, state == 4 ? "4" : "0")) return;
    }
    if (ScreenSaverPresent()) {
        SessionBus()->CallAsync(ScreenSaver, ScreenSaverPath, ScreenSaver, "SetActive",
                                {platform::BusValue::Boolean(state == 4)}, nullptr);
        return;
    }
    config::DebugLog(u"Display power %d: no backlight switch and no screen saver", state);
}

// Reads UPower's display device. False when there is no UPower or no battery.
bool ReadDisplayDevice(int& percent, int& externalPower) {
    platform::BusConnection* bus = SystemBus();
    if (!bus) return false;
    platform::BusValue all = bus->GetAllProperties(UPower, DisplayDevicePath, UPowerDevice);
    if (all.Empty()) {
        ReportMissingService(u"UPower");
        return false;
    }
    const platform::BusValue* present = all.Find("IsPresent");
    const platform::BusValue* type = all.Find("Type");
    // A property that is missing does not count as no battery; a false IsPresent or type 0,
    // UPower's unknown type, does. Returning before the outputs are written leaves the caller's
    // defaults in place.
    if ((present && !present->AsBool()) || (type && type->AsInt() == 0)) return false;
    const platform::BusValue* percentage = all.Find("Percentage");
    const platform::BusValue* state = all.Find("State");
    double value = percentage ? percentage->AsDouble(100) : 100;
    // Rounds to the nearest whole percent: 79.6 becomes 80 and 79.4 becomes 79.
    percent = static_cast<int>(value + 0.5);
    if (percent < 0) percent = 0;
    const int64_t s = state ? state->AsInt() : 0;
    externalPower = (s == Charging || s == FullyCharged) ? 1 : 0;
    return true;
}

// The battery state last handed to the UI thread, as percent * 2 + external power; -1 none.
// A change of another property (the energy, the time to empty) posts nothing.
std::atomic<int> PostedBattery{-1};

// Packs both values into one int so that a single atomic exchange can compare them: 80 % on
// battery is 160, 80 % on external power is 161. PowerSource values 1 and 2 give the same code, so
// a full battery matches what OnBatteryChanged computes.
int BatteryCode(int percent, int externalPower) { return percent * 2 + (externalPower != 0 ? 1 : 0); }

// Bus thread: the UI thread sets the state the frame shows, woken only when it changed.
void OnBatteryChanged() {
    int percent = 100, externalPower = 0;
    if (!ReadDisplayDevice(percent, externalPower)) return;
    percent = std::min(percent, 100);
    const int code = BatteryCode(percent, externalPower);
    // One change can raise several property signals, each leading here. The exchange stores the
    // new code and returns the old one in one step, so the repeats find an equal code and post
    // nothing.
    if (PostedBattery.exchange(code) == code) return;
    platform::PostMessage(platform::MainWindow, devmsg::BatteryChanged, static_cast<platform::WParam>(percent),
                          externalPower);
}

}  // namespace

void SetAllTimer() {
    using namespace timer;
    platform::SetTimer(platform::MainWindow, Animation, AnimationMs);
    platform::SetTimer(platform::MainWindow, Clock, 1000);
    platform::SetTimer(platform::MainWindow, KeepAlive, SuspendKeepAliveMs);
    ArmBacklightTimers();
    config::DebugLog(u"SetAllTimer");
}

void KillAllTimer() {
    using namespace timer;
    // KeepAlive is not in this list, so its tick goes on after the others stop.
    for (uint32_t id : {Animation, Clock, BacklightBattery, BacklightExternal}) platform::KillTimer(platform::MainWindow, id);
    config::DebugLog(u"KillAllTimer");
}

void RestartBacklightTimers() { ArmBacklightTimers(); }

// Without hardware support nothing changes, not even BacklightOff, so the rest of the program goes
// on treating the screen as lit.
void SetBacklight(bool on) {
    if (!BacklightOffSupported) {
        config::DebugLog(u"h/w not support off LCD");
        return;
    }
    if (on) {
        BacklightOff = false;
        // SuppressWakeBacklight measures from this tick.
        BacklightOnTick = platform::GetTickCount();
        platform::SetTimer(platform::MainWindow, timer::Animation, timer::AnimationMs);
    } else {
        BacklightOff = true;
        platform::KillTimer(platform::MainWindow, timer::Animation);  // no animation while dark
    }
    const int state = on ? 1 : 4;
    SetDisplayPower(state);
    config::DebugLog(u"Off LCD %d", state);
}

void SuppressWakeBacklight() {
    // Darkens the screen again if it came on less than 1500 ms ago: lit at tick 10000, a call at
    // 11400 turns it off and one at 11500 leaves it on. A tick of 0 means it was never switched on
    // here.
    if (BacklightOnTick != 0 && platform::GetTickCount() - BacklightOnTick < 1500) SetBacklight(false);
}

void SetBatteryState(int percent, int externalPower) {
    config::DebugLog(u"Battery:%d %d", percent, externalPower);
    BatteryPercent = static_cast<uint8_t>(percent);
    PowerSource = static_cast<uint8_t>(externalPower);
    if (externalPower != 0) {
        BatteryColour = {0, 230, 20};
        BatteryGlyphValue = 32;
    } else {
        // 20 % is already red; 21 % is still light grey.
        BatteryColour = percent > 20 ? Rgb{230, 230, 230} : Rgb{230, 0, 0};
        BatteryGlyphValue = 28;
    }
    // Comes after the plain assignment above and overrides it: external power at 100 % is stored
    // as 2, at 99 % as 1.
    if (externalPower == 1 && percent == 100) PowerSource = 2;
}

void OnBacklightTimer(uint32_t timerId) {
    // Killing the timer first makes it one-shot; it runs again once ArmBacklightTimers sets it.
    platform::KillTimer(platform::MainWindow, timerId);
    const uint8_t wanted = timerId == timer::BacklightBattery ? 0 : 1;
    // The timer of the other power source ends here without effect: on battery, PowerSource 0 does
    // not match the 1 wanted by BacklightExternal. Paused playback, a window behind others or a
    // dark screen also leave things as they are.
    if (PowerSource == wanted && !PlaybackPausedNow() && MainWindowInFront() && !BacklightOff) SetBacklight(false);
}

void OnKeepAliveTimer() {
    if (PlaybackPausedNow()) return;
    // The desktop's idle timer where a screen saver keeps one, else the session's idle hint.
    if (ScreenSaverPresent()) {
        SessionBus()->CallAsync(ScreenSaver, ScreenSaverPath, ScreenSaver, "SimulateUserActivity", {}, nullptr);
        return;
    }
    platform::BusConnection* bus = SystemBus();
    if (!bus) return;
    // logind's idle hint belongs to a session object, so the path of this process's session is
    // looked up first and the hint is then cleared on that path.
    platform::BusReply session = bus->Call(Login, LoginPath, LoginManager, "GetSessionByPID",
                                           {platform::BusValue::UInt32(static_cast<uint32_t>(getpid()))}, 1000);
    if (!session.ok) {
        ReportMissingService(u"Idle timer (no screen saver and no login session)");
        return;
    }
    bus->CallAsync(Login, session.First().AsString(), "org.freedesktop.login1.Session", "SetIdleHint",
                   {platform::BusValue::Boolean(false)}, nullptr);
}

bool ReadBatteryState(int& percent, int& externalPower) {
    // Defaults for the caller when no battery can be read: full and on battery power.
    percent = 100;
    externalPower = 0;
    if (ReadDisplayDevice(percent, externalPower)) return true;
    BatteryPercent = NoBattery;  // the gauge is left out
    return false;
}

bool QueryBacklightOffSupported() {
    // Tests the same two routes SetDisplayPower uses, in the same order.
    if (!FindBacklightPowerSwitch().empty() || ScreenSaverPresent()) return true;
    ReportMissingService(u"Display power (no writable backlight and no screen saver)");
    return false;
}

uint32_t ReadSystemPowerState() { return 0x00010000; }

void RequestSystemPowerState(uint32_t flags) {
    // The full-power state wakes a dark screen (an incoming call).
    if (flags == 0x00010000 && BacklightOff && !BacklightToggle) SetBacklight(true);
}

// Unattended mode needs nothing of its own here: the sleep inhibitor held while music
// plays keeps the machine running with the screen dark.
void SetUnattendedMode(bool) {}

void ReleaseAudioPowerRequirement() {
    // Closing the descriptor is what ends the logind inhibitor. Resetting it to -1 keeps a second
    // call from closing a number that may since belong to another file.
    if (SleepInhibitor >= 0) close(SleepInhibitor);
    SleepInhibitor = -1;
}

bool TakeAudioPowerRequirement() {
    // A held inhibitor is reused; taking another would overwrite the descriptor and leave the
    // first lock open.
    if (SleepInhibitor >= 0) return true;
    platform::BusConnection* bus = SystemBus();
    if (!bus) return false;
    platform::BusReply reply = bus->Call(Login, LoginPath, LoginManager, "Inhibit",
                                         {platform::BusValue::String("sleep"), platform::BusValue::String("QMV"),
                                          platform::BusValue::String("Playing music"),
                                          platform::BusValue::String("block")},
                                         2000);
    if (!reply.ok) {
        ReportMissingService(u"logind");
        return false;
    }
    // The descriptor is kept here until ReleaseAudioPowerRequirement closes it, because the lock
    // lasts as long as it stays open.
    SleepInhibitor = reply.TakeFileDescriptor(reply.First());
    return SleepInhibitor >= 0;
}

bool SleepInhibitorHeld() { return SleepInhibitor >= 0; }

// Either service is enough to start; false means neither is on the bus. PostedBattery is seeded
// before the watches are made, since their handlers may run on the bus thread at once; -1 matches
// no real code, so the first battery reading is then posted.
bool StartPowerThread() {
    platform::BusConnection* bus = SystemBus();
    const bool upower = bus && bus->NameHasOwner(UPower);
    const bool login = bus && bus->NameHasOwner(Login);
    if (!upower && !login) {
        config::DebugLog(u"Error: couldn't create MsgQueue or request PowerNotifications");
        return false;
    }
    // The bus thread is the power-notification thread: battery changes arrive there and
    // are posted to the UI thread.
    PostedBattery = BatteryPercent == NoBattery ? -1 : BatteryCode(BatteryPercent, PowerSource);
    if (upower) {
        PowerSubscriptions.push_back(bus->WatchProperties(
            UPower, DisplayDevicePath, UPowerDevice, [](const std::string& property, const platform::BusValue&) {
                // The signal's own value is ignored: OnBatteryChanged reads all properties again,
                // so percent and power source come from one reading.
                if (property == "Percentage" || property == "State" || property == "IsPresent") OnBatteryChanged();
            }));
        PowerSubscriptions.push_back(
            bus->WatchProperties(UPower, UPowerPath, "org.freedesktop.UPower",
                                 [](const std::string& property, const platform::BusValue&) {
                                     if (property == "OnBattery") OnBatteryChanged();
                                 }));
    }
    if (login) {
        PowerSubscriptions.push_back(bus->Subscribe(
            {Login, LoginPath, LoginManager, "PrepareForSleep", {}}, [](const platform::BusSignal& signal) {
                config::DebugLog(u"Power State: sleep %d LCD %d",
                                 !signal.arguments.empty() && signal.arguments[0].AsBool() ? 1 : 0, BacklightOff ? 1 : 0);
                // logind sends true before sleep and false after waking; the window is told of the
                // first alone.
                if (!signal.arguments.empty() && signal.arguments[0].AsBool())
                    platform::PostMessage(platform::MainWindow, devmsg::GoingToSleep);
            }));
    }
    PowerThreadRunning = true;
    return true;
}

void StopPowerThread() {
    // The subscriptions are cancelled while their ids are still listed, then the list is cleared
    // so that a later start begins empty.
    if (platform::BusConnection* bus = PowerThreadRunning ? SystemBus() : nullptr)
        for (platform::BusSubscription id : PowerSubscriptions) bus->Cancel(id);
    PowerSubscriptions.clear();
    PowerThreadRunning = false;
    ReleaseAudioPowerRequirement();
}

}  // namespace qmv::device
