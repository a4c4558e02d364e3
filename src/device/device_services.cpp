/*
 * Opens the system and session buses at first use, logs a missing service once, passes posted
 * device messages to their handlers and answers for the listener when there is none. One mutex
 * guards both connections, their tried flags and the set of reported services. The bus pointers
 * given out stay owned here, so CloseBuses must run only after their users have stopped.
 */
#include "device/device_services.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "config/log.h"
#include "device/power.h"
#include "device/telephony.h"
#include "platform/text.h"

namespace qmv::device {

namespace {

// Opened on the UI thread at start-up and closed at shutdown; the bus threads only use
// them in between.
std::mutex BusesMutex;
std::unique_ptr<platform::BusConnection> System;
std::unique_ptr<platform::BusConnection> Session;
bool SystemTried = false;
bool SessionTried = false;
std::set<std::u16string> Reported;  // under BusesMutex

platform::BusConnection* Open(platform::BusKind kind, std::unique_ptr<platform::BusConnection>& bus, bool& tried,
                              std::u16string_view name) {
    std::unique_lock lock(BusesMutex);
    // The flag is set before the attempt, so a failed open is not repeated on every call; callers
    // get nullptr until CloseBuses clears it.
    if (!tried) {
        tried = true;
        std::string error;
        bus = platform::OpenBus(kind, &error);
        if (!bus) {
            // ReportMissingService locks the same mutex, which is not recursive, so it must be let
            // go first.
            lock.unlock();
            ReportMissingService(std::u16string(name) + u" (" + platform::FromUtf8(error) + u")");
        }
    }
    return bus.get();
}

}  // namespace

platform::BusConnection* SystemBus() { return Open(platform::BusKind::System, System, SystemTried, u"System bus"); }
platform::BusConnection* SessionBus() {
    return Open(platform::BusKind::Session, Session, SessionTried, u"Session bus");
}

void CloseBuses() {
    std::unique_ptr<platform::BusConnection> system, session;
    {
        std::lock_guard lock(BusesMutex);
        // Moved into locals declared outside the lock's block, so the connections are destroyed
        // when the function returns, with the mutex already free.
        system = std::move(System);
        session = std::move(Session);
        SystemTried = SessionTried = false;
    }
}

void ReportMissingService(std::u16string_view service) {
    {
        std::lock_guard lock(BusesMutex);
        if (!Reported.insert(std::u16string(service)).second) return;
    }
    config::LogLine(u"%s not available", std::u16string(service));
}

void ResetMissingServiceReports() {
    std::lock_guard lock(BusesMutex);
    Reported.clear();
}

bool IsDeviceMessage(uint32_t message) {
    return message == devmsg::CallState || message == devmsg::GoingToSleep || message == devmsg::ModemManagerChanged ||
           message == devmsg::BatteryChanged;
}

void OnDeviceMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case devmsg::CallState:
            OnCallState(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
            break;
        case devmsg::ModemManagerChanged:
            OnModemManagerChanged(wParam != 0);
            break;
        case devmsg::GoingToSleep:
            if (DeviceEvents) DeviceEvents->GoingToSleep();
            break;
        // wParam is unsigned, so a negative percent arrives as a huge number and becomes 100.
        case devmsg::BatteryChanged:
            // Another program of the user's may post it too: kept within the gauge's range.
            SetBatteryState(wParam > 100 ? 100 : static_cast<int>(wParam), lParam != 0 ? 1 : 0);
            break;
        default:
            break;
    }
}

// Without a listener the answer is paused, so IsShake ignores its samples.
bool PlaybackPausedNow() { return DeviceEvents ? DeviceEvents->PlaybackPaused() : true; }

int CurrentScreenMode() { return DeviceEvents ? DeviceEvents->ScreenMode() : 0; }

bool MainWindowInFront() {
    // The zero check keeps a missing main window from matching a zero foreground handle.
    return platform::MainWindow != 0 && platform::GetForegroundWindow() == platform::MainWindow;
}

}  // namespace qmv::device
