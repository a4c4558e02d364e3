#include "device/power.h"

#include <memory>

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
    using namespace timer;
    if (config::OffLCD != 0) platform::SetTimer(platform::MainWindow, BacklightBattery, config::OffLCD * 1000u);
    if (config::ACOffLCD != 0) platform::SetTimer(platform::MainWindow, BacklightExternal, config::ACOffLCD * 1000u);
}

void PowerThreadBody() {
    // The platform's power notifications are not followed yet; the thread only waits to
    // be stopped.
    PowerThreadStop->Wait();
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
    for (uint32_t id : {Animation, Clock, BacklightBattery, BacklightExternal})
        platform::KillTimer(platform::MainWindow, id);
    config::DebugLog(u"KillAllTimer");
}

void RestartBacklightTimers() { ArmBacklightTimers(); }

void SetBacklight(bool) {}
void SuppressWakeBacklight() {}
void SetBatteryState(int, int) {}

void OnBacklightTimer(uint32_t timerId) {
    platform::KillTimer(platform::MainWindow, timerId);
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
