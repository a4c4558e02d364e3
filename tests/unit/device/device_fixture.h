// Device code against real D-Bus peers: a private system and session bus, python-dbusmock
// services on them, a window whose procedure hands the device messages and timers back to
// the device code as the main window does, and a listener that records what the device
// code asked of the rooms above it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "device/device_services.h"
#include "device/motion_sensor.h"
#include "device/phone_status.h"
#include "device/power.h"
#include "device/telephony.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "support/environment.h"
#include "support/private_bus.h"
#include "support/process.h"

namespace qmv::test {

struct PostedCommand {
    uint32_t id;
};

// SetUp points process-wide state of the device code (MainWindow, DeviceEvents, the jack folder,
// Current) at this object, and TearDown takes it away again. One instance can therefore be live at
// a time, and a derived fixture that overrides SetUp or TearDown has to call the base version
// first.
class DeviceOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is changed before ResetRegistry, so that registry work after the reset
        // runs with the test's own configuration folder.
        config_ = std::make_unique<ScopedEnvironment>("QMV_CONFIG", folder_ / "config");
        sysfs_ = std::make_unique<ScopedEnvironment>("QMV_SYSFS", folder_ / "sys");
        platform::ResetRegistry();
        // The machine's own input devices stay out: the jack is looked for in a folder of the test's.
        std::filesystem::create_directories(folder_ / "input");
        device::HeadsetJackFolder = folder_ / "input";
        // Earlier tests may have opened (or failed to open) the machine's own buses.
        device::CloseBuses();
        ASSERT_TRUE(system_.Running());
        ASSERT_TRUE(session_.Running());
        platform::ResetWindowRuntime();
        // Procedure is a static function and finds the fixture through this pointer. It has to be
        // set before CreateWindow, or messages that arrive during creation would go to the default
        // procedure.
        Current = this;
        ASSERT_TRUE(platform::RegisterWindowClass(u"QMVDeviceTest", &Procedure));
        window_ = platform::CreateWindow(u"QMVDeviceTest", u"QMV device test", {});
        ASSERT_NE(window_, 0u);
        platform::MainWindow = window_;
        device::DeviceEvents = &listener_;
        device::ResetMissingServiceReports();
    }

    // googletest runs this even when an ASSERT in SetUp failed, so the steps have to cope with a
    // half-made fixture; that is why window_ is tested before it is destroyed.
    void TearDown() override {
        // The device code is stopped first, while the window and the listener it reports to still
        // exist.
        device::StopSensor();
        device::StopStatusBridge();
        device::StopTelephony();
        device::StopPowerThread();
        device::CloseBuses();
        device::DeviceEvents = nullptr;
        // These globals outlive the fixture object, so a value left here would be the next test's
        // starting state.
        device::PausedForCall = false;
        device::NoModem = false;
        device::HeadsetJackFolder.clear();
        device::SensorPresent = false;
        device::SensorOrientation = 255;
        device::BacklightOff = false;
        device::BacklightOnTick = 0;
        device::PowerSource = 0;
        device::BatteryPercent = 100;
        device::BacklightOffSupported = false;
        config::ShakeAction = 0;
        config::ResumeAfterCall = 1;
        if (window_) platform::DestroyWindow(window_);
        platform::MainWindow = 0;
        platform::ResetWindowRuntime();
        platform::ResetRegistry();
        // Cleared after DestroyWindow, so messages sent while the window goes down still find the
        // fixture.
        Current = nullptr;
    }

    // Runs the window's messages until ready() or the time-out.
    bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Messages run before ready() is asked, and the deadline is checked after it, so even
            // a zero time-out handles what is queued and gives the condition one chance.
            platform::PumpMessages();
            if (ready()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Runs the window's messages for a while (to show that nothing more happens).
    void PumpFor(std::chrono::milliseconds duration) {
        PumpUntil([] { return false; }, duration);
    }

    bool Armed(uint32_t timer) { return platform::TimerArmed(window_, timer); }

    static intptr_t Procedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                              platform::LParam lParam) {
        DeviceOnBus* self = Current;
        if (!self) return platform::DefaultWindowProcedure(window, message, wParam, lParam);
        if (device::IsDeviceMessage(message)) {
            self->deviceMessages_.push_back(message);
            device::OnDeviceMessage(message, wParam, lParam);
            return 0;
        }
        // SensorNotificationMessage is taken out of the range because it has its own handler in
        // the switch. Message 32807, which the headset tests count, falls inside and ends up in
        // phoneMessages_ with its wParam.
        if (message >= 32778 && message <= 32834 && message != device::SensorNotificationMessage) {
            self->phoneMessages_.push_back({message, wParam});
            device::OnPhoneStateMessage(message, wParam);
            return 0;
        }
        switch (message) {
            case device::SensorNotificationMessage:
                device::OnSensorNotification(wParam);
                return 0;
            case platform::msg::Command:
                // Commands are noted, not carried out: a shake that asks for command 102 leaves
                // its number here and changes no track.
                self->commands_.push_back(static_cast<uint32_t>(wParam));
                return 0;
            case platform::msg::Timer: {
                const uint32_t id = static_cast<uint32_t>(wParam);
                switch (id) {
                    case device::ResumeAfterCallTimer:
                        // A window timer repeats until it is killed, so the one-shot timers are
                        // killed before their work. Work that arms the same timer again then keeps
                        // its new timer; killing afterwards would remove it.
                        platform::KillTimer(window, id);
                        ++self->resumes_;
                        device::DeviceEvents->PlayPauseWanted();
                        break;
                    case device::TelephonyRestartTimer:
                        platform::KillTimer(window, id);
                        ++self->restarts_;
                        device::StopTelephony();
                        device::StartTelephony(u"QMV");
                        break;
                    case device::SensorOrientationTimer:
                        platform::KillTimer(window, id);
                        device::OnSensorOrientationTimer();
                        break;
                    case device::ShakePollTimer:
                        platform::KillTimer(window, id);
                        device::OnShakePollTimer();
                        break;
                    case device::timer::BacklightBattery:
                    case device::timer::BacklightExternal:
                        // The backlight timers are not killed here; both share one handler, which
                        // gets the id to tell them apart.
                        device::OnBacklightTimer(id);
                        break;
                    default:
                        break;
                }
                return 0;
            }
            default:
                return platform::DefaultWindowProcedure(window, message, wParam, lParam);
        }
    }

    // Records what the device code asks of the rooms above it.
    class Recorder final : public device::DeviceListener {
    public:
        // The constructor must do no more than bind the reference: listener_ is built before the
        // counters declared after it.
        explicit Recorder(DeviceOnBus& test) : test_(test) {}
        bool PlaybackPaused() override { return test_.paused_.load(); }
        int ScreenMode() override { return test_.screenMode_; }
        // The flag flips as a player's would, so the next PlaybackPaused() answers differently.
        // That lets a test pull the headset out twice and see one toggle.
        void PlayPauseWanted() override {
            test_.paused_ = !test_.paused_;
            ++test_.toggles_;
        }
        void CallStarting() override { ++test_.callStarts_; }
        void TurnedSideways(int orientation) override { test_.sideways_.push_back(orientation); }
        void TurnedUpright() override { ++test_.upright_; }
        void GoingToSleep() override { ++test_.sleeps_; }

    private:
        DeviceOnBus& test_;
    };

    struct PhoneMessage {
        uint32_t message;
        uintptr_t parameter;
    };

    inline static DeviceOnBus* Current = nullptr;
    // Members are destroyed in reverse order, so the buses, then the environment settings whose
    // paths lead into this folder, go before the folder itself.
    TempFolder folder_;
    std::unique_ptr<ScopedEnvironment> config_, sysfs_;
    PrivateBus system_{"DBUS_SYSTEM_BUS_ADDRESS"};
    PrivateBus session_{"DBUS_SESSION_BUS_ADDRESS"};
    platform::WindowHandle window_ = 0;
    Recorder listener_{*this};

    std::atomic<bool> paused_{false};  // the shake-polling thread reads it too
    int toggles_ = 0;
    int callStarts_ = 0;
    int screenMode_ = 2;
    std::vector<int> sideways_;
    int upright_ = 0;
    int sleeps_ = 0;
    int resumes_ = 0;
    int restarts_ = 0;
    std::vector<uint32_t> commands_;
    std::vector<uint32_t> deviceMessages_;  // the device code's own messages, as handled
    std::vector<PhoneMessage> phoneMessages_;
};

}  // namespace qmv::test
