// The main window: its procedure, the internal command table, the timer table and the
// frame composition. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/power.h"
#include "platform/window.h"
#include "playback/player_host.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/screen_mode.h"

namespace qmv::app {

inline constexpr std::u16string_view MainWindowClass = u"QMV";
inline constexpr std::u16string_view MainWindowTitle = u"QMV";

using platform::MainWindow;  // the window layer keeps the handle
using screens::ScreenMode;  // the screens keep which one is current
// For one second after a focus message with parameter 1 key releases do nothing.
inline bool FocusGuard = false;

// Internal commands: message 273, the id in the first parameter.
namespace cmd {
constexpr uint32_t PlayerPaused = 2;
constexpr uint32_t PlayerPlaying = 3;
constexpr uint32_t PlayerBuffering = 6;
constexpr uint32_t PlayerMediaEnded = 8;
constexpr uint32_t RemotePlayPause = 101;
constexpr uint32_t RemoteNext = 102;
constexpr uint32_t RemotePrevious = 103;
constexpr uint32_t RemoteNextIfStarted = 104;
constexpr uint32_t RemoteRandom = 105;
constexpr uint32_t RemoteIgnored = 106;
constexpr uint32_t AfterPlaying = 201;
constexpr uint32_t AfterStopped = 204;
constexpr uint32_t PlayerMediaChanged = playback::MediaChangeCommand;
constexpr uint32_t PlayPause = 301;
constexpr uint32_t Next = 302;
constexpr uint32_t Previous = 303;
constexpr uint32_t SetVolume = 304;
constexpr uint32_t SaveVolume = 305;
constexpr uint32_t HtcNext = 400;
constexpr uint32_t HtcPrevious = 401;
constexpr uint32_t HtcPlayPause = 402;
constexpr uint32_t HtcVolumeUp = 403;
constexpr uint32_t HtcVolumeDown = 404;
}  // namespace cmd

// Timer ids and the fixed intervals.
namespace timer {
using device::timer::Animation;
using device::timer::AnimationMs;
constexpr uint32_t ExitKey = 1030;
using device::timer::Clock;
constexpr uint32_t FirstShowDelay = 1032;
using playback::timer::Position;
using device::timer::KeepAlive;
using device::timer::BacklightBattery;
using device::timer::BacklightExternal;
constexpr uint32_t TelephonyRestart = 1038;
constexpr uint32_t ResumeAfterCall = 1039;
constexpr uint32_t Neighbours = screens::NeighbourTimer;
constexpr uint32_t RestoreTrack = 1041;
constexpr uint32_t FocusGuardEnd = 1043;
constexpr uint32_t SensorOrientation = 1045;
constexpr uint32_t RemoteHook = 1046;
constexpr uint32_t ShakePolling = 1047;
constexpr uint32_t PlayerWindowCheck = 1048;
}  // namespace timer

intptr_t MainWindowProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                             platform::LParam lParam);
void HandleCommand(uint32_t id, platform::WParam wParam, platform::LParam lParam);
void HandleTimer(uint32_t id);
// Composes the current screen's frame into the back buffer; presents it when asked. The
// album row's per-frame rules (screens::StepAlbumFlip) are the animation tick's, run
// before it.
void ComposeFrame(bool present);

}  // namespace qmv::app
