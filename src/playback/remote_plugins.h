// Bluetooth headsets, remote controls and other programs that press the player's buttons.
//
// Here they arrive three ways. The bus face (playback/mpris.h), which holds the dummy player
// core's transport, is what BlueZ's AVRCP bridge, desktop media keys and panel widgets
// speak. The other Bluetooth stack's target window ("BROADCOM_BT_WMP_PLUGIN", "Media
// Player") and the remote-control window ("HTC WMP Control Plug-in") are windows of this
// program, so their presses come through the window sockets (qmvctl --class … post …).
// UI thread only, apart from the window procedures' posts.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/window.h"
#include "playback/dummy_core.h"

namespace qmv::playback {

inline constexpr std::u16string_view BroadcomTargetClass = u"BROADCOM_BT_WMP_PLUGIN";
inline constexpr std::u16string_view BroadcomTargetTitle = u"Media Player";
inline constexpr std::u16string_view HtcRemoteClass = u"HTC WMP Control Plug-in";
// The other stack's press: the first parameter says which button.
constexpr uint32_t BroadcomPressMessage = 1524;

// True while the bus face runs; it holds the dummy core, as a loaded plug-in does.
inline bool PluginsLoaded = false;
// The core handed to the bus face; null while no face holds it.
DummyCore* RemoteCore();

// Start-up: the bus face with the dummy core, the target window and the remote window.
// Each that fails is logged and left out; the program runs on without it.
void StartRemoteControls(bool sensorPresent);
// Timer 1046: there is no platform player whose windows could be taken over; nothing to do.
void OnRemoteHookTimer();
// Shutdown: closes the target window and the remote window (without the target window's
// close ending the program a second time).
void RestoreRemoteWindows();
// Shutdown: stops the bus face and destroys the dummy core.
void ReleasePlugins();
// Timer 1048, after the remote commands: there is no platform player window to send back
// here; it says so in the log.
void HidePlatformPlayer();

// The command a press of the other stack means: 1 or 2 → 101, 6 → 102, 7 → 103; 0 none.
uint32_t BroadcomPressCommand(platform::WParam button);
// The command a message of the remote window means: `offset` − 2 … `offset` + 2 give 400 … 404;
// 0 for any other message.
uint32_t HtcRemoteCommand(uint32_t message, int32_t offset);

// The two windows' procedures.
intptr_t BroadcomTargetProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                                 platform::LParam lParam);
intptr_t HtcRemoteProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                            platform::LParam lParam);

}  // namespace qmv::playback
