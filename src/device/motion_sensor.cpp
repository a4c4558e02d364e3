/*
 * Follows how the device is held and detects shakes, by two separate paths. Orientation changes
 * arrive on the bus thread, are stored in the registry and posted to the window;
 * OnSensorNotification then waits half a second, and OnSensorOrientationTimer acts only if the
 * hold code is still the same. Shakes are found by a polling thread that reads the IIO axes, runs
 * IsShake on them and posts track commands. StartSensor sets both paths up and StopSensor takes
 * them down, joining the thread before its events are freed.
 */
#include "device/motion_sensor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/log.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "device/power.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/sysfs.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace qmv::device {

namespace {

constexpr const char* SensorProxy = "net.hadess.SensorProxy";
constexpr const char* SensorProxyPath = "/net/hadess/SensorProxy";
constexpr std::u16string_view SensorKey = u"Software\\HTC\\HTCSensor\\GSensor";
constexpr uint32_t NextTrackCommand = 102;
constexpr uint32_t RandomTrackCommand = 105;

// The orientation watch; made and cancelled on the UI thread.
platform::BusSubscription OrientationWatch = 0;
// Set only after a successful claim, so StopSensorService does not release what was not taken.
bool AccelerometerClaimed = false;

// The polling thread and what stops it. SensorStopFlag is written by the UI thread and
// read by the polling thread between samples.
std::string Accelerometer;  // the IIO device folder; set before the thread starts
std::atomic<bool> SensorStopFlag{false};
std::unique_ptr<platform::Event> SensorStopEvent;
std::unique_ptr<platform::Event> PollEvent;  // made by the polling thread before the timer may pulse it
std::atomic<bool> PollEventReady{false};
platform::Thread PollingThread;

void WriteEventChanged(uint32_t value) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, SensorKey, true);
    if (!key) return;
    platform::SetRegistryValue(key, u"EventChanged", platform::regtype::Dword, &value, sizeof value);
    platform::CloseRegistryKey(key);
}

uint32_t ReadEventChanged() {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, SensorKey, false);
    if (!key) return 0;
    uint32_t value = 0;
    // Only a four-byte value counts, least significant byte first: the bytes 12 00 00 00 (hex)
    // give 0x12. Other sizes read as 0.
    if (auto v = platform::QueryRegistryValue(key, u"EventChanged"); v && v->data.size() == 4)
        value = static_cast<uint32_t>(v->data[0]) | static_cast<uint32_t>(v->data[1]) << 8 |
                static_cast<uint32_t>(v->data[2]) << 16 | static_cast<uint32_t>(v->data[3]) << 24;
    platform::CloseRegistryKey(key);
    return value;
}

// Claims the accelerometer and follows its orientation. Returns 1 when the service is there.
int StartSensorService(uint32_t& notificationValue) {
    notificationValue = 0;
    platform::BusConnection* bus = SystemBus();
    if (!bus) return 0;
    if (!bus->Call(SensorProxy, SensorProxyPath, SensorProxy, "ClaimAccelerometer", {}, 2000).ok) return 0;
    AccelerometerClaimed = true;
    OrientationWatch = bus->WatchProperties(SensorProxy, SensorProxyPath, SensorProxy,
                                            [](const std::string& property, const platform::BusValue& value) {
                                                if (property != "AccelerometerOrientation") return;
                                                const uint32_t v = OrientationValue(value.AsString());
                                                // Stored before the message is posted, so
                                                // OnSensorOrientationTimer later reads this value or
                                                // a newer one.
                                                WriteEventChanged(v);
                                                platform::PostMessage(platform::MainWindow, SensorNotificationMessage, v);
                                            });
    // Read after the watch is in place, so a change between the two steps is still delivered.
    notificationValue =
        OrientationValue(bus->GetProperty(SensorProxy, SensorProxyPath, SensorProxy, "AccelerometerOrientation").AsString());
    WriteEventChanged(notificationValue);
    return 1;
}

int StopSensorService() {
    platform::BusConnection* bus = SystemBus();
    if (!bus || !AccelerometerClaimed) return 0;
    // The watch goes before the claim, so no orientation is followed once the accelerometer is
    // released.
    bus->Cancel(OrientationWatch);
    OrientationWatch = 0;
    bus->Call(SensorProxy, SensorProxyPath, SensorProxy, "ReleaseAccelerometer", {}, 2000);
    AccelerometerClaimed = false;
    return 1;
}

// The first IIO device with an accelerometer's raw axes.
int OpenSensorLibrary() {
    const std::string folder = platform::SysfsPath("bus/iio/devices");
    for (const std::string& name : platform::ListSysfsFolder(folder)) {
        const std::string device = folder + "/" + name;
        if (platform::ReadSysfsNumber(device + "/in_accel_x_raw") && platform::ReadSysfsNumber(device + "/in_accel_z_raw")) {
            Accelerometer = device;
            return 1;
        }
    }
    return 0;
}

// The two tilt angles, 0..359: A about the device's x axis (from y and z), B about its
// y axis (from x and z). False when the device cannot be read.
bool ReadSensorSample(int32_t& angleA, int32_t& angleB) {
    auto x = platform::ReadSysfsNumber(Accelerometer + "/in_accel_x_raw");
    auto y = platform::ReadSysfsNumber(Accelerometer + "/in_accel_y_raw");
    auto z = platform::ReadSysfsNumber(Accelerometer + "/in_accel_z_raw");
    if (!x || !y || !z) return false;
    auto degrees = [](double a, double b) {
        // atan2 gives -180..180 degrees; adding 360 and taking the remainder makes that 0..359.
        // With a = -5 and b = 5 the angle is -45, which becomes 315.
        int32_t d = static_cast<int32_t>(std::lround(std::atan2(a, b) * 180.0 / M_PI));
        return (d + 360) % 360;
    };
    angleA = degrees(static_cast<double>(*y), static_cast<double>(*z));
    angleB = degrees(static_cast<double>(*x), static_cast<double>(*z));
    return true;
}

void PollingThreadBody() {
    PollEvent = std::make_unique<platform::Event>(false, false, u"PollEvent");
    PollEventReady = true;
    config::DebugLog(u"Start GShake Polling 1");
    // The order fixes the meaning of WaitForAny's result below: 0 starts sampling, 1 ends the
    // thread, and other results are treated as a failed wait.
    platform::Event* events[] = {PollEvent.get(), SensorStopEvent.get()};
    for (;;) {
        const int which = platform::WaitForAny(events);
        if (which == 1) {
            config::DebugLog(u"Start GShake Polling 3");
            break;
        }
        if (which != 0) {
            config::DebugLog(u"Start GShake Polling 4");
            break;
        }
        config::DebugLog(u"Start GShake Polling 2");
        // One pulse is enough: sampling then goes on until a stop is asked for, not for one sample
        // per pulse.
        while (!SensorStopFlag) {
            int32_t a = 0, b = 0;
            if (ReadSensorSample(a, b) && IsShake(Shake, a, b, platform::GetTickCount())) {
                switch (config::ShakeAction) {
                    case 1: platform::PostMessage(platform::MainWindow, platform::msg::Command, NextTrackCommand); break;
                    case 2: platform::PostMessage(platform::MainWindow, platform::msg::Command, RandomTrackCommand); break;
                    case 3:
                        config::PlayShuffle = 1;
                        platform::PostMessage(platform::MainWindow, platform::msg::Command, NextTrackCommand);
                        break;
                    default: break;
                }
            }
            // The stop event doubles as the pause between samples, so a stop cuts the 100 ms
            // short. Setting it again lets the outer wait return 1 and end the thread.
            if (SensorStopEvent->Wait(100)) {
                SensorStopEvent->Set();  // leave it for step 2 to see
                break;
            }
        }
    }
    config::DebugLog(u"Start GShake Polling 5");
    PollEventReady = false;
    config::DebugLog(u"Start GShake Polling 6");
}

}  // namespace

// The 0x10 bit tells a known hold from an unknown one: "left-up" has code 0 and gives 0x10, while
// an unrecognised text gives plain 0.
uint32_t OrientationValue(std::string_view orientation) {
    if (orientation == "left-up") return 0x10 | 0;
    if (orientation == "right-up") return 0x10 | 1;
    if (orientation == "normal") return 0x10 | 2;
    if (orientation == "bottom-up") return 0x10 | 3;
    return 0;
}

// Puts angles on both sides of 0 next to each other: 359 becomes -1, so a move from 359 to 1
// counts as 2 degrees, not 358. 180 stays 180.
int32_t NormaliseAngle(int32_t degrees) { return degrees > 180 ? degrees - 360 : degrees; }

bool IsShake(ShakeState& state, int32_t angleA, int32_t angleB, uint32_t now) {
    if (BacklightOff || PlaybackPausedNow()) return false;
    const int32_t a = NormaliseAngle(angleA);
    const int32_t b = NormaliseAngle(angleB);
    const uint32_t dA = static_cast<uint32_t>(std::abs(state.referenceA - a));
    const uint32_t dB = static_cast<uint32_t>(std::abs(state.referenceB - b));
    const uint32_t t = static_cast<uint32_t>(config::ShakeThreshold);
    // The reference moves with every sample, so the differences are measured between neighbouring
    // samples and not from a rest position.
    state.referenceA = a;
    state.referenceB = b;
    // Both angles must move. With a threshold of 60, the pairs 61 and 16, 41 and 61, or 31 and 31
    // count, but 100 and 10 does not.
    const bool shakeLike = (dA > t && dB > 15) || (dA > 40 && dB > t) || (dA > t / 2 && dB > t / 2);
    if (!shakeLike) {
        state.hits = 0;
        return false;
    }
    state.hits += 1;
    // A jump of more than 200 degrees in both angles counts twice, so two shake-like samples in a
    // row can be enough; otherwise it takes three. One quiet sample starts the count again.
    if (dA > 200 && dB > 200) state.hits += 1;
    if (state.hits <= 2) return false;
    const bool accepted = now - state.lastShakeTick > 1500;
    // The tick is renewed for a rejected shake too, so constant shaking keeps the 1500 ms gap from
    // passing. Shakes completed at ticks 10000, 11200 and 12400 give one accepted shake, the
    // first. The unsigned subtraction also holds when the tick count wraps.
    state.lastShakeTick = now;
    state.hits = 0;
    return accepted;
}

bool SensorServiceExists() {
    platform::BusConnection* bus = SystemBus();
    if (!bus || !bus->NameHasOwner(SensorProxy)) {
        ReportMissingService(u"iio-sensor-proxy");
        return false;
    }
    return bus->GetProperty(SensorProxy, SensorProxyPath, SensorProxy, "HasAccelerometer").AsBool();
}

void StartSensor() {
    int serviceResult = 0;
    uint32_t notificationValue = 0;
    if (SensorPresent) {
        serviceResult = StartSensorService(notificationValue);
        // 0 means no known hold and becomes 255; otherwise the low four bits are the code, so 0x12
        // gives 2.
        SensorOrientation = notificationValue == 0 ? 255 : static_cast<uint8_t>(notificationValue & 0x0F);
    }
    int libraryResult = 0;
    if (config::ShakeAction != 0) libraryResult = OpenSensorLibrary();
    if (libraryResult) {
        // The references start from the present position, so the first polled sample is not
        // compared with 0. This happens before the thread starts, as Shake has no lock.
        int32_t a = 0, b = 0;
        if (ReadSensorSample(a, b)) {
            Shake.referenceA = NormaliseAngle(a);
            Shake.referenceB = NormaliseAngle(b);
        }
        // The event must exist and the flag be clear before the thread starts, because its body
        // uses both at once.
        SensorStopEvent = std::make_unique<platform::Event>(false, false, u"SensorStopEvent");
        SensorStopFlag = false;
        if (PollingThread.Start(PollingThreadBody)) platform::SetTimer(platform::MainWindow, ShakePollTimer, 50);
        else SensorStopEvent.reset();
    }
    config::LogLine(u"Init GSensor %d(%d) %d", serviceResult, notificationValue, libraryResult);
}

void StopSensor() {
    int library = 0;
    if (PollingThread.Running()) {
        // The flag ends the sampling loop and the event wakes either wait. The thread holds plain
        // pointers to both events, so they are freed only after Join.
        SensorStopFlag = true;
        SensorStopEvent->Set();
        PollingThread.Join();
        SensorStopEvent.reset();
        PollEvent.reset();
        library = 1;
    }
    const int service = StopSensorService();
    if (SensorPresent || library) config::LogLine(u"Close GSensor %d %d", service, library);
}

void OnSensorNotification(uintptr_t value) {
    const int screenMode = CurrentScreenMode();
    config::DebugLog(u"GSensor %0x %d %d", static_cast<uint32_t>(value), screenMode, BacklightOff ? 1 : 0);
    const uint8_t code = static_cast<uint8_t>(value & 0x0F);
    if (value == 0) {
        SensorOrientation = 255;
    } else if (SensorOrientation == 255) {
        SensorOrientation = code;
    } else if (!BacklightOff && MainWindowInFront()) {
        // The hold is not applied yet: another notification within the 500 ms replaces it and sets
        // the timer again, so a brief tilt does not turn the view.
        PendingOrientation = code;
        platform::SetTimer(platform::MainWindow, SensorOrientationTimer, 500);
    }
}

void OnSensorOrientationTimer() {
    const uint8_t code = static_cast<uint8_t>(ReadEventChanged() & 0x0F);
    // The registry has the latest hold. If 0x10 was pending but the key now says 0x12, the codes 0
    // and 2 differ and nothing is turned.
    if (code != PendingOrientation) return;
    const int screenMode = CurrentScreenMode();
    // The view opens only on a move from upright or upside down (2, 3) to a side (0, 1), and
    // closes only on the reverse move. Code 0 becomes drawing orientation 1, code 1 becomes 4.
    if (screenMode == 2 && (SensorOrientation == 2 || SensorOrientation == 3) && code <= 1) {
        if (DeviceEvents) DeviceEvents->TurnedSideways(code == 0 ? 1 : 4);
    } else if (screenMode == 3 && SensorOrientation <= 1 && (code == 2 || code == 3)) {
        if (DeviceEvents) DeviceEvents->TurnedUpright();
    }
    // Kept even when no view was turned, since the next move is judged against this hold.
    if (code < 4) SensorOrientation = code;
}

void OnShakePollTimer() {
    // A pulse reaches only a thread that is already waiting, so until the polling thread has made
    // its event the timer is set again.
    if (PollEventReady && PollEvent) PollEvent->Pulse();
    else if (PollingThread.Running()) platform::SetTimer(platform::MainWindow, ShakePollTimer, 50);  // not waiting yet
}

void ChangeOrientation(int fromOrientation, int toOrientation) {
    if (DisplayTurned) DisplayTurned(fromOrientation, toOrientation);
}

}  // namespace qmv::device
