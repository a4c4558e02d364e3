/*
 * Routes what reaches the main window to the app's other parts and composes the frames of the
 * screens. A message enters through the window procedure, which brackets the dispatcher with
 * before and after hooks and publishes the state to the remote controls. The dispatcher starts and
 * shuts down the application, and passes commands and timer ticks to two tables that act on the
 * transport, the device layer and the screens. MPRIS requests and the player's own events go
 * through the same command table as the buttons. The shared state is held in globals such as
 * ScreenMode, FirstShowPending and FocusGuard, so all of this belongs on the UI thread.
 */
#include "app/main_window.h"

#include <algorithm>

#include "app/frame_pacing.h"
#include "app/input.h"
#include "app/startup.h"
#include "config/log.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "device/motion_sensor.h"
#include "device/phone_status.h"
#include "device/power.h"
#include "device/telephony.h"
#include "graphics/display.h"
#include "graphics/canvas.h"
#include "library/album_list.h"
#include "library/cover_worker.h"
#include "library/list_screens.h"
#include "playback/media_library_files.h"
#include "playback/mpris.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/remote_plugins.h"
#include "playback/transport.h"
#include "platform/clock.h"
#include "screens/album_flip.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"

namespace qmv::app {

namespace {

// Asked only after device::IsDeviceMessage has declined the message, so an id known to both goes
// to the device handler.
bool IsPhoneStateMessage(uint32_t message) {
    switch (message) {
        case 32778: case 32787: case 32798: case 32799: case 32800:
        case 32807: case 32812: case 32820: case 32834:
            return true;
        default:
            return false;
    }
}
constexpr uint32_t SensorNotificationMessage = 32828;

// Does no clamping itself: callers pass a value already held within 0 to 100.
void SetVolumeAndSave(int32_t volume) {
    config::MusicVolume = volume;
    playback::SetPlayerVolume(config::MusicVolume);
    config::SaveNumberSetting(u"MusicVolume", config::MusicVolume);
}

// The tick comes back to HandleTimer, which ends the timer and hides the platform player once.
void ArmPlayerWindowCheck() { platform::SetTimer(MainWindow, timer::PlayerWindowCheck, 250); }

// Until the first show is over this does nothing but log, because StartUp calls FirstShow itself
// once the display and the library are ready.
void OnSetFocus(platform::WParam wParam) {
    config::DebugLog(u"WM_SETFOCUS %d", FirstShowPending ? 1 : 0);
    if (FirstShowPending) return;
    graphics::ResumeDisplay(graphics::MainScreen);
    platform::ShowWindow(MainWindow, true);
    platform::SetForegroundWindow(MainWindow);
    device::RefreshClock();
    // By now FirstShowPending is false, so this later FirstShow skips its opening block and only
    // composes a frame, fades in and calls SetAllTimer, which follows up the KillAllTimer of
    // OnKillFocus.
    platform::SetTimer(MainWindow, timer::FirstShowDelay, 80);
    if (wParam == 1) {
        FocusGuard = true;
        platform::SetTimer(MainWindow, timer::FocusGuardEnd, 1000);
    }
}

void OnKillFocus() {
    config::DebugLog(u"WM_KILLFOCUS");
    graphics::SuspendDisplay(graphics::MainScreen);
    device::KillAllTimer();
    StopResting();  // stopped for good until the focus comes back
}

// Reacts only when the system's orientation differs from the one being drawn. With DrawOrientation
// 0 and a reported 1, DisplayOrientation becomes 1 and ChangeOrientation receives 0 and 1. Where a
// sensor is present, or the back end is 3, the message is ignored.
void OnSettingChange() {
    config::DebugLog(u"WM_SETTINGCHANGE: OA = %d, Angle=%d", DisplayOrientation, DrawOrientation);
    if (DisplayBackEnd == 3 || device::SensorPresent) return;
    int orientation = graphics::QueryOrientation();
    if (orientation == DrawOrientation) return;
    int previous = DrawOrientation;
    DisplayOrientation = orientation;
    device::ChangeOrientation(previous, orientation);
}

}  // namespace

// Player events are split by OsMinorVersion, which StartUp reads from the system. With 1, the
// paused event and the two After commands count; above 1, buffering and media-ended do. On minor
// version 2, for example, id 8 advances a started track while id 204 does nothing, so one track
// end is not acted on through both routes.
void HandleCommand(uint32_t id, platform::WParam, platform::LParam lParam) {
    using namespace playback;
    switch (id) {
        case cmd::PlayerPaused:
            if (OsMinorVersion != 1) break;
            RefreshInfoFromPlayer();
            // A pause that belongs to a seek is followed by play, unless the user had paused. The
            // flag is cleared in both cases, so a later pause is not mistaken for part of the
            // seek.
            if (SeekPending) {
                if (!PlaybackPaused) PlayerPlay();
                SeekPending = false;
            }
            break;
        case cmd::PlayerPlaying:
            if (!PlaybackPaused) StartPositionTimer();
            break;
        case cmd::PlayerBuffering:
            if (OsMinorVersion > 1) {
                // The seek goes first, so that the refresh reads the player after it.
                ApplyPendingSeek();
                RefreshInfoFromPlayer();
            }
            break;
        case cmd::PlayerMediaEnded:
            if (OsMinorVersion > 1 && TrackStarted) AdvanceTrack();
            break;
        case cmd::RemotePlayPause:
            device::SuppressWakeBacklight();
            TogglePause();
            break;
        case cmd::RemoteNext:
            device::SuppressWakeBacklight();
            AdvanceTrack();
            break;
        case cmd::RemotePrevious:
            device::SuppressWakeBacklight();
            PreviousTrack();
            break;
        // The backlight is suppressed even when no track has started and the command changes
        // nothing else.
        case cmd::RemoteNextIfStarted:
            device::SuppressWakeBacklight();
            if (TrackStarted) AdvanceTrack();
            break;
        case cmd::RemoteRandom:
            device::SuppressWakeBacklight();
            RandomTrack();
            break;
        case cmd::AfterPlaying:
            if (OsMinorVersion == 1) ApplyPendingSeek();
            break;
        case cmd::AfterStopped:
            // A stop can have other causes than the end of a track, so the queue moves on only
            // when StopMeansTrackEnded confirms it.
            if (OsMinorVersion == 1 && StopMeansTrackEnded()) AdvanceTrack();
            break;
        case cmd::PlayerMediaChanged:
            TakeDurationFromPlayer();  // both generations: a stream learns its length as it plays
            break;
        case cmd::PlayPause:
        case cmd::HtcPlayPause:
            TogglePause();
            ArmPlayerWindowCheck();
            break;
        case cmd::Next:
        case cmd::HtcNext:
            AdvanceTrack();
            ArmPlayerWindowCheck();
            break;
        case cmd::Previous:
        case cmd::HtcPrevious:
            PreviousTrack();
            ArmPlayerWindowCheck();
            break;
        // Changes the volume for this run without writing the setting; SaveVolume stores whatever
        // MusicVolume holds when it arrives.
        case cmd::SetVolume:
            config::MusicVolume = static_cast<int32_t>(lParam);
            SetPlayerVolume(static_cast<int>(lParam & 0xFF));
            break;
        case cmd::SaveVolume:
            config::SaveNumberSetting(u"MusicVolume", config::MusicVolume);
            break;
        case cmd::HtcVolumeUp:
            // Steps of 5 stop at the ends of the range: 98 goes to 100 rather than 103, and in the
            // case below 3 goes to 0 rather than -2.
            SetVolumeAndSave(std::min(config::MusicVolume + 5, 100));
            ArmPlayerWindowCheck();
            break;
        case cmd::HtcVolumeDown:
            SetVolumeAndSave(std::max(config::MusicVolume - 5, 0));
            ArmPlayerWindowCheck();
            break;
        default:
            break;  // 106 and every id the table does not list
    }
}

// Timers repeat until they are killed. The one-shot cases kill theirs before doing the work, so a
// handler that arms the same id again keeps its new timer.
void HandleTimer(uint32_t id) {
    auto oneShot = [id] { platform::KillTimer(MainWindow, id); };
    switch (id) {
        case timer::Animation:
            AnimationTick();
            break;
        case timer::ExitKey:
            oneShot();
            platform::PostMessage(MainWindow, platform::msg::Close);
            break;
        case timer::Clock:
            // The clock's timer wakes the program only when its text can have changed.
            device::RefreshClock();
            platform::SetTimer(MainWindow, timer::Clock, device::MsUntilClockChanges());
            break;
        case timer::FirstShowDelay:
            oneShot();
            FirstShow();
            break;
        case timer::Position:
            playback::OnPositionTimer();
            break;
        case timer::KeepAlive:
            device::OnKeepAliveTimer();
            break;
        case timer::BacklightBattery:
        case timer::BacklightExternal:
            device::OnBacklightTimer(id);
            break;
        case timer::TelephonyRestart:
            oneShot();
            device::StopTelephony();
            // The wait runs on the UI thread, so no other window message is handled between the
            // stop and the new start.
            platform::SleepMs(500);
            device::StartTelephony(u"QMV");
            break;
        case timer::ResumeAfterCall:
            oneShot();
            playback::TogglePause();
            break;
        case timer::Neighbours:
            screens::OnNeighbourTimer();
            break;
        // FirstShow arms this with a delay of 0, so the last track is loaded from a later message
        // and not within the first show itself.
        case timer::RestoreTrack:
            oneShot();
            library::RestoreLastTrack();
            break;
        case timer::FocusGuardEnd:
            oneShot();
            FocusGuard = false;
            break;
        case timer::SensorOrientation:
            oneShot();
            device::OnSensorOrientationTimer();
            break;
        case timer::RemoteHook:
            oneShot();
            playback::OnRemoteHookTimer();
            break;
        case timer::ShakePolling:
            oneShot();
            config::DebugLog(u"Start GS polling");
            device::OnShakePollTimer();
            break;
        case timer::PlayerWindowCheck:
            oneShot();
            playback::HidePlatformPlayer();
            break;
        default:
            break;
    }
}

// Modes 0 and 1 are the folder and music lists, 2 is now playing, and 3 reaches the default case
// as the album flip; from 4 up nothing is drawn. Within a mode the order of calls is the stacking
// order, later drawing landing on top. When BeginFrame refuses, neither EndFrame nor Present runs.
// FirstShow passes false for present and lets the fade-in follow.
void ComposeFrame(bool present) {
    if (ScreenMode >= 4) return;
    graphics::Screen& screen = graphics::MainScreen;
    if (!graphics::BeginFrame(screen)) return;
    switch (ScreenMode) {
        case 0:
        case 1:
            graphics::ClearCanvas(255);
            if (ScreenMode == 1) library::DrawMusicList();
            else library::DrawFolderList();
            screens::DrawScrollIndicator();
            screens::DrawStatusBar();
            screens::DrawBottomBar();
            screens::DrawCreditLine();
            library::DrawPressedRows();
            break;
        case 2:
            screens::ComposeNowPlaying();
            screens::DrawStatusBar();
            break;
        default:
            screens::DrawAlbumFlip();
            screens::DrawStatusBar();
            screens::DrawAlbumFlipButtons();
            break;
    }
    graphics::EndFrame(screen);
    if (present) graphics::Present(screen);
}

namespace {

intptr_t HandleMessage(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                       platform::LParam lParam) {
    namespace msg = platform::msg;
    switch (message) {
        case msg::Create:
            // Stored before StartUp, which hands MainWindow to the player control and the display.
            MainWindow = window;
            // StartWorkers is not tried after a failed StartUp. The return value stays 0 on
            // failure too: the posted quit code of 1 ends the message loop instead of the window's
            // creation being refused.
            if (!StartUp() || !StartWorkers()) {
                playback::RestoreMediaLibrary();
                platform::PostQuitMessage(1);
            }
            return 0;
        // Both messages may arrive for one exit. ShutDown returns at once on its second call, so
        // the clean-up runs a single time.
        case msg::Destroy:
        case msg::Close:
            ShutDown();
            platform::PostQuitMessage(0);
            return 0;
        case msg::SetFocus:
            OnSetFocus(wParam);
            return 0;
        case msg::KillFocus:
            OnKillFocus();
            return 0;
        case msg::Paint:
            WantFrame();  // the screens draw straight into the back buffer; the next frame shows it
            return 0;
        case msg::EraseBackground:
            // By the Win32 convention, a non-zero answer says the background has been dealt with,
            // so nothing is erased before the next frame.
            return 1;
        case msg::SettingChange:
            OnSettingChange();
            return 0;
        case msg::KeyDown:
            OnKeyDown(static_cast<uint32_t>(wParam));
            return 0;
        case msg::KeyUp:
            OnKeyUp(static_cast<uint32_t>(wParam));  // it honours FocusGuard after the volume and backlight keys
            return 0;
        case msg::Command:
            config::DebugLog(u"WM_COMMAND %d", static_cast<int64_t>(wParam));
            // Wider values are dropped rather than cut down: 0x100000065 would otherwise shrink to
            // 101 and act as RemotePlayPause.
            if (wParam <= UINT32_MAX) HandleCommand(static_cast<uint32_t>(wParam), wParam, lParam);
            return 0;
        case msg::Timer:
            HandleTimer(static_cast<uint32_t>(wParam));
            return 0;
        case msg::MouseMove:
        case msg::ButtonDown:
        case msg::ButtonUp:
            OnPointerMessage(message, lParam);
            return 0;
        case SensorNotificationMessage:
            device::OnSensorNotification(wParam);
            return 0;
        case library::AlbumLoadedMessage:
            screens::OnAlbumLoadedByWorker();
            return 0;
        case playback::MprisRequestMessage:
            // A result of 0 means there is no request to run. The command gets an lParam of 0, so
            // SetVolume, which reads its level from there, would mute if sent this way.
            if (uint32_t command = playback::TakeMprisRequest()) HandleCommand(command, command, 0);
            return 0;
        default:
            if (device::IsDeviceMessage(message)) {
                device::OnDeviceMessage(message, wParam, lParam);
                return 0;
            }
            if (IsPhoneStateMessage(message)) {
                device::OnPhoneStateMessage(message, wParam);
                return 0;
            }
            return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

}  // namespace

// MainWindow is compared twice because handling Create stores the handle in between, so the after
// hook can run for a message whose before hook was skipped. The state is published after every
// message, including Close, when ShutDown has already run.
intptr_t MainWindowProcedure(platform::WindowHandle window, uint32_t message, platform::WParam wParam,
                             platform::LParam lParam) {
    if (window == MainWindow) BeforeWindowMessage(message, wParam);
    const intptr_t result = HandleMessage(window, message, wParam, lParam);
    // Whatever the message changed, the remote controls see it.
    playback::PublishMprisState();
    if (window == MainWindow) AfterWindowMessage(message, wParam);
    return result;
}

}  // namespace qmv::app
