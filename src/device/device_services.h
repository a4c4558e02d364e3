// What the device code reaches outside itself: the system and session buses, the window
// it posts its messages to, and the rooms above it through functions app hands over at
// start-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bus.h"
#include "platform/window.h"

namespace qmv::device {

// What the device code reports to the rooms above it, and the two things it asks of them;
// app hands one in at start-up. Without one nothing is paused, turned or hidden. Called on
// the UI thread, except PlaybackPaused, which the shake-polling thread also reads.
class DeviceListener {
public:
    virtual ~DeviceListener() = default;
    virtual bool PlaybackPaused() = 0;
    virtual int ScreenMode() = 0;
    // A call, or the headset going, wants the music paused; the call's end wants it back.
    virtual void PlayPauseWanted() = 0;
    // A call is coming in or going out: the screen fades out and the window steps aside.
    virtual void CallStarting() = 0;
    // The phone was turned on its side on the now-playing screen: the album-flip view,
    // turned to orientation (1 or 4).
    virtual void TurnedSideways(int orientation) = 0;
    // The phone was held upright again in the album-flip view.
    virtual void TurnedUpright() = 0;
    // The machine is about to suspend.
    virtual void GoingToSleep() = 0;
};
inline DeviceListener* DeviceEvents = nullptr;

// Messages the device code posts to the main window from its bus threads; app hands them
// back to OnDeviceMessage on the UI thread.
namespace devmsg {
constexpr uint32_t CallState = 32900;    // wParam: call number, lParam: line call state
constexpr uint32_t GoingToSleep = 32901;
constexpr uint32_t ModemManagerChanged = 32902;  // wParam: 1 a modem may have come, 0 ModemManager went
constexpr uint32_t BatteryChanged = 32903;       // wParam: percent, lParam: 1 on external power
}  // namespace devmsg
bool IsDeviceMessage(uint32_t message);
void OnDeviceMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

// The buses, opened at first use; nullptr when there is none (said once in the log).
platform::BusConnection* SystemBus();
platform::BusConnection* SessionBus();
// Shutdown, after every user of the buses has stopped.
void CloseBuses();
// Logs "<service> not available" the first time a service is found missing.
void ReportMissingService(std::u16string_view service);
// Forgets which services were reported (tests).
void ResetMissingServiceReports();

// The listener's answers; paused, and screen mode 0, without one.
bool PlaybackPausedNow();
int CurrentScreenMode();
bool MainWindowInFront();

}  // namespace qmv::device
