/*
 * Turns presses that reach two helper windows into command messages for the main window, and owns
 * the core lent to the bus face. StartRemoteControls sets up the bus face and both windows; from
 * then on each window procedure asks its mapping function for a command number and posts the
 * result, so the reaction runs later from the main window's queue. The window handles and
 * ClosingOwnWindows are shared between the procedures and RestoreRemoteWindows, which needs them
 * to tell its own closing from someone else's.
 */
#include "playback/remote_plugins.h"

#include <memory>

#include "config/log.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "playback/mpris.h"

namespace qmv::playback {

namespace {

std::unique_ptr<DummyCore> Core;
platform::WindowHandle TargetWindow = 0;
platform::WindowHandle RemoteWindow = 0;
// Set while the program closes the target window itself, so that its destruction does not
// ask the program to close again.
bool ClosingOwnWindows = false;

// Command 0 means "no command" in both mapping functions, so it is dropped here, as is a press
// that comes while there is no main window.
void PostToMainWindow(uint32_t command) {
    if (command != 0 && platform::MainWindow)
        platform::PostMessage(platform::MainWindow, platform::msg::Command, command, 0);
}

// The other stack's target window: one of ours, hidden, disabled, of zero size. A target
// window that is there already (another program's) is asked to close first.
bool BecomeBroadcomTarget() {
    if (platform::WindowHandle old = platform::FindWindow(BroadcomTargetClass, BroadcomTargetTitle)) {
        // The close request is only posted, so the pause gives the other window time to go before
        // ours appears under the same class and title.
        platform::PostMessage(old, platform::msg::Close);
        platform::SleepMs(100);
    }
    if (!platform::RegisterWindowClass(BroadcomTargetClass, BroadcomTargetProcedure)) return false;
    platform::WindowOptions options;
    TargetWindow = platform::CreateWindow(BroadcomTargetClass, BroadcomTargetTitle, options);
    return TargetWindow != 0;
}

bool MakeRemoteWindow() {
    if (!platform::RegisterWindowClass(HtcRemoteClass, HtcRemoteProcedure)) return false;
    platform::WindowOptions options;
    RemoteWindow = platform::CreateWindow(HtcRemoteClass, u"", options);
    return RemoteWindow != 0;
}

}  // namespace

DummyCore* RemoteCore() { return Core.get(); }

uint32_t BroadcomPressCommand(platform::WParam button) {
    switch (button) {
        case 1: case 2: return core_command::PlayPause;
        case 6: return core_command::Next;
        case 7: return core_command::Previous;
        default: return 0;
    }
}

// The difference is taken in 64 bits so that a large message number or a negative offset cannot
// wrap into the accepted range. With offset 1000, message 999 gives distance -1 and so command
// 401.
uint32_t HtcRemoteCommand(uint32_t message, int32_t offset) {
    const int64_t distance = static_cast<int64_t>(message) - offset;
    if (distance < -2 || distance > 2) return 0;
    return static_cast<uint32_t>(distance + 402);
}

intptr_t BroadcomTargetProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                                 platform::LParam lParam) {
    switch (message) {
        case BroadcomPressMessage:
            if (uint32_t command = BroadcomPressCommand(wParam)) {
                if (platform::WindowHandle main = platform::FindWindow(u"QMV", u"QMV"))
                    platform::PostMessage(main, platform::msg::Command, command, 0);
            }
            // The press counts as handled even when the button has no command.
            return 1;
        case platform::msg::Close:
            platform::DestroyWindow(window);
            return 0;
        case platform::msg::Destroy:
            // Closed by anyone but the program itself: the program ends, through its own close so
            // that what it saves at exit is saved.
            if (window == TargetWindow) TargetWindow = 0;
            if (!ClosingOwnWindows && platform::MainWindow)
                platform::PostMessage(platform::MainWindow, platform::msg::Close);
            return 0;
        default:
            return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

intptr_t HtcRemoteProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                            platform::LParam lParam) {
    const uint32_t command = HtcRemoteCommand(message, config::HTCRemoteOffset);
    if (command == 0) {
        if (message == platform::msg::Destroy && window == RemoteWindow) RemoteWindow = 0;
        return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
    config::DebugLog(u"HTC msg %0X %0X %0X", message, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam));
    PostToMainWindow(command);
    return 0;
}

void StartRemoteControls(bool) {
    // The core must exist before StartMpris, which is given its raw pointer; if the face fails,
    // the core goes again so that RemoteCore returns null.
    Core = std::make_unique<DummyCore>();
    PluginsLoaded = StartMpris(platform::MainWindow, Core.get());
    if (!PluginsLoaded) {
        config::DebugLog(u"No Plugin loaded");
        Core.reset();
    }
    if (!BecomeBroadcomTarget()) config::DebugLog(u"BT target fail");
    if (MakeRemoteWindow()) config::DebugLog(u"SC HTC OK");
    else config::DebugLog(u"SC HTC fail:%d", 0);
}

void OnRemoteHookTimer() {}

void RestoreRemoteWindows() {
    // The flag has to be up before the first DestroyWindow, because the target window's Destroy
    // branch reads it.
    ClosingOwnWindows = true;
    if (TargetWindow) platform::DestroyWindow(TargetWindow);
    if (RemoteWindow) platform::DestroyWindow(RemoteWindow);
    TargetWindow = RemoteWindow = 0;
    ClosingOwnWindows = false;
}

void ReleasePlugins() {
    // The face stops first, since it was handed a pointer to the core destroyed next.
    StopMpris();
    Core.reset();
    PluginsLoaded = false;
}

void HidePlatformPlayer() { config::DebugLog(u"HidePlatformPlayer: no platform player window to hide"); }

}  // namespace qmv::playback
