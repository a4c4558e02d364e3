// What the device code reaches outside itself: the system and session buses, the window
// it posts its messages to, and the rooms above it through functions app hands over at
// start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/bus.h"
#include "platform/window.h"

namespace qmv::device {

// Wired by app before the window's start-up runs; every member is called on the UI thread.
struct DeviceListener {
    std::function<bool()> playbackPaused;
    std::function<void()> togglePause;        // the play/pause toggle
    std::function<void()> callStarting;       // fade to black, suspend the display, minimise
    std::function<int()> screenMode;
    std::function<void(int orientation)> turnedSideways;  // enter the album-flip view so turned
    std::function<void()> turnedUpright;                  // leave it for the now-playing screen
    std::function<void()> goingToSleep;                   // the machine is about to suspend
};
inline DeviceListener Listener;

// The main window; the bus threads post to it. Set by app at window creation.
inline platform::WindowHandle DeviceWindow = 0;

// Messages the device code posts to DeviceWindow from its bus threads; app hands them
// back to OnDeviceMessage on the UI thread.
namespace devmsg {
constexpr uint32_t CallState = 32900;    // wParam: call number, lParam: line call state
constexpr uint32_t GoingToSleep = 32901;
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

bool PlaybackPausedNow();
bool MainWindowInFront();

}  // namespace qmv::device
