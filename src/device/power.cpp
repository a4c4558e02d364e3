#include "device/power.h"

#include <memory>

#include "app/main_window.h"
#include "app/startup.h"
#include "config/log.h"
#include "config/settings.h"
#include "platform/threads.h"
#include "platform/window.h"

namespace qmv::device {

namespace {
// The power thread and its stop event; made and released on the UI thread.
std::unique_ptr<platform::Event> PowerThreadStop;
platform::Thread PowerThread;

void ArmBacklightTimers() {
    using namespace app::timer;
    if (config::OffLCD != 0) platform::SetTimer(app::MainWindow, BacklightBattery, config::OffLCD * 1000u);
    if (config::ACOffLCD != 0) platform::SetTimer(app::MainWindow, BacklightExternal, config::ACOffLCD * 1000u);
}

void PowerThreadBody() {
    // The platform's power notifications are not followed yet; the thread only waits to
    // be stopped.
    PowerThreadStop->Wait();
}
}  // namespace

void SetAllTimer() {
    using namespace app::timer;
    platform::SetTimer(app::MainWindow, Animation, AnimationMs);
    platform::SetTimer(app::MainWindow, Clock, 1000);
    platform::SetTimer(app::MainWindow, KeepAlive, app::SuspendKeepAliveMs);
    ArmBacklightTimers();
    config::DebugLog(u"SetAllTimer");
}

void KillAllTimer() {
    using namespace app::timer;
    for (uint32_t id : {Animation, Clock, BacklightBattery, BacklightExternal}) platform::KillTimer(app::MainWindow, id);
    config::DebugLog(u"KillAllTimer");
}

void RestartBacklightTimers() { ArmBacklightTimers(); }

void SetBacklight(bool) {}
void SuppressWakeBacklight() {}
void SetBatteryState(int, int) {}

void OnBacklightTimer(uint32_t timerId) {
    platform::KillTimer(app::MainWindow, timerId);
}

void OnKeepAliveTimer() {}

bool ReadBatteryState(int& percent, int& externalPower) {
    percent = 100;
    externalPower = 0;
    return false;
}

bool QueryBacklightOffSupported() { return false; }
uint32_t ReadSystemPowerState() { return 0; }
void RequestSystemPowerState(uint32_t) {}
void SetUnattendedMode(bool) {}
void ReleaseAudioPowerRequirement() {}
bool TakeAudioPowerRequirement() { return true; }

bool StartPowerThread() {
    PowerThreadStop = std::make_unique<platform::Event>(false, false, u"PowerThreadStop");
    if (!PowerThread.Start(PowerThreadBody)) {
        PowerThreadStop.reset();
        return false;
    }
    return true;
}

void StopPowerThread() {
    if (!PowerThreadStop) return;
    PowerThreadStop->Set();
    PowerThread.Join();
    PowerThreadStop.reset();
}

}  // namespace qmv::device
