#include "app/startup.h"

#include <algorithm>
#include <cstdio>

#include "app/main_window.h"
#include "app/room_listeners.h"
#include "config/language.h"
#include "config/log.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "device/motion_sensor.h"
#include "device/phone_status.h"
#include "device/power.h"
#include "device/telephony.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "graphics/gl_renderer.h"
#include "library/album_list.h"
#include "library/cover_worker.h"
#include "library/list_screens.h"
#include "library/media_info.h"
#include "library/storage.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/screen_metrics.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "playback/media_library_files.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/remote_plugins.h"
#include "playback/transport.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"

namespace qmv::app {

namespace {

bool ShutDownHasRun = false;

// A start-up failure the user sees: the system's text for the last error, logged and shown.
void ReportStartupError() {
    std::u16string text = platform::ErrorText(platform::LastError());
    config::LogLine(u"%s", text);
    platform::ShowMessageBox(text, u"QMV");
}

uint32_t ReadTimeoutSeconds(platform::RegistryKey key, std::u16string_view name) {
    if (!key) return 0;
    auto value = platform::QueryRegistryValue(key, name);
    if (!value || value->type != platform::regtype::Dword || value->data.size() != 4) return 0;
    uint32_t seconds = 0;
    for (int i = 3; i >= 0; --i) seconds = (seconds << 8) | value->data[static_cast<size_t>(i)];
    return seconds;
}

void ReadSuspendTimeouts() {
    platform::RegistryKey key = platform::OpenRegistryKey(
        platform::Hive::LocalMachine, u"System\\CurrentControlSet\\Control\\Power\\Timeouts", false);
    uint32_t battery = ReadTimeoutSeconds(key, u"BattSuspendTimeout");
    uint32_t external = ReadTimeoutSeconds(key, u"ACSuspendTimeout");
    if (key) platform::CloseRegistryKey(key);
    SuspendKeepAliveMs = KeepAliveFromTimeouts(battery, external);
    config::DebugLog(u"suspendTimout %d", SuspendKeepAliveMs);
}

// The drawing orientation keeps the panel's native layout when the system turns the screen.
void ApplyOrientationRules(int& width, int& height) {
    if (DisplayBackEnd == 3) {
        if (DisplayOrientation == 1 || DisplayOrientation == 4) {
            DrawOrientation = DisplayOrientation == 1 ? 4 : 1;
            std::swap(width, height);
        }
    } else if (DisplayOrientation == 1 || DisplayOrientation == 4) {
        DrawOrientation = 0;
        std::swap(width, height);
    }
    graphics::SetView(graphics::MainScreen, DrawOrientation);
    ScreenWidth = width;
    ScreenHeight = height;
}

// Always logged: whether the album-flip view draws with OpenGL ES or in software, and why.
// A renderer whose set-up is still to come is logged when it has run.
void LogRenderer() {
    const graphics::Renderer& renderer = graphics::MainScreen.renderer;
    if (renderer.setUpPending) return;
    const std::u16string status = platform::FromUtf8(renderer.status);
    if (renderer.available) config::LogLine(u"OpenGL ES renderer: %s", status);
    else config::LogLine(u"OpenGL ES renderer unavailable (%s): drawing in software", status);
}

// The renderer's EGL display, context and first GL work, left out of the way to the first
// frame. They run here, on this thread (the context is current where it was made), once
// the player's thread has finished GStreamer's start: Mesa's and GStreamer's start-ups are
// not run side by side. Before the cover worker starts, so that a renderer that failed
// after all still finds the covers unmade.
void CompleteRenderer() {
    graphics::Screen& screen = graphics::MainScreen;
    if (!screen.renderer.setUpPending) return;
    const bool runs = graphics::CompleteRendererSetUp(screen);
    LogRenderer();
    if (runs) return;
    // The libraries were there but no renderer could be made: the album-flip view's covers
    // take their software size after all.
    screens::RendererAvailable = false;
    const screens::StartupValues v = screens::StartupValuesFor(ScreenWidth, ScreenHeight, screens::ScaleShift,
                                                               config::AlbumLayout, config::FullScreenAlbum != 0, false);
    screens::CoverSize = v.coverSize;
    screens::FlipCentreOffset = v.flipCentreOffset;
    library::AlbumTableCover.coverSize = screens::CoverSize;
    library::AlbumTableCover.openGl = false;
}

void ComputeScreenValues(int width, int height) {
    if (width == height) config::FullScreenAlbum = 0;  // for this run only; the setting stays
    // The album-flip view's cover size follows whether the renderer can be made.
    screens::RendererAvailable = graphics::RendererExpected(graphics::MainScreen);
    screens::ComputeStartupValues(width, height);
    LeftThird = width / 3;
    RightThirdStart = width - width / 3;
    TopThird = height / 3;
    BottomThirdStart = height - height / 3;
    ALmaximum = std::max(width, height) / screens::Units(28) - 2;
    config::DebugLog(u"ALmaximum %d", ALmaximum);
}

}  // namespace

uint32_t KeepAliveFromTimeouts(uint32_t batterySeconds, uint32_t externalSeconds) {
    if (batterySeconds == 0) batterySeconds = 999;
    if (externalSeconds == 0) externalSeconds = 999;
    return (std::min(batterySeconds, externalSeconds) - 1) * 1000;
}

bool PreMessageLoop(int& exitCode) {
    ConnectRooms();
    if (platform::WindowHandle existing = platform::FindWindow(MainWindowClass, {})) {
        platform::SetForegroundWindow(existing);
        // Whoever started this one (a launcher, a shell) learns why nothing new opened.
        std::fputs("QMV is already running; it was brought to the front.\n", stderr);
        exitCode = 0;
        return false;
    }
    exitCode = 1;
    if (!platform::RegisterWindowClass(MainWindowClass, MainWindowProcedure)) return false;
    platform::PixelSize screen = platform::ScreenPixelSize();
    platform::WindowOptions options;
    options.width = screen.width;
    options.height = screen.height;
    return platform::CreateWindow(MainWindowClass, MainWindowTitle, options) != 0;
}

bool StartUp() {
    DisplayOrientation = graphics::QueryOrientation();
    DrawOrientation = DisplayOrientation;
    screens::LayoutOrientation = DisplayOrientation;

    config::LoadSettings();
    screens::TopBarHeight = screens::Units(config::AlbumLayout == 2 ? 60 : 50);
    config::LogLine(u"%s", config::CreditLine());
    config::LogLine(u"%s", platform::ManufacturerString());
    device::SensorPresent = device::SensorServiceExists();
    platform::ShowWaitCursor(true);

    if (playback::StartPlayerControl(MainWindow) != 0) {
        ReportStartupError();
        return false;
    }
    playback::QueryPlayerControls();
    platform::OsVersion version = platform::GetOsVersion();
    OsMinorVersion = version.minor;

    DisplayBackEnd = 2;
    if (!graphics::OpenDisplay(graphics::MainScreen, MainWindow, DisplayBackEnd)) {
        ReportStartupError();
        return false;
    }
    int width = graphics::MainScreen.width;
    int height = graphics::MainScreen.height;
    ApplyOrientationRules(width, height);
    config::LogLine(u"WM%d.%d sysWidth=%d sysHeight=%d A=%d D=%d", version.major, version.minor, ScreenWidth,
                    ScreenHeight, DrawOrientation, DisplayBackEnd);

    LogRenderer();
    ComputeScreenValues(width, height);
    config::DebugLog(u"<%s>", config::LastFolder);
    library::MusicRoot = config::LastFolder;
    library::BrowseFolder = library::FolderPartOf(config::LastFolder);
    library::BrowseFolderAtStart = library::BrowseFolder;
    // The library's tree is walked beside the skin, the language and the first texts; the
    // scan below takes what the walk found.
    library::BeginScanAhead(library::MusicRoot);

    screens::LoadSkin();
    config::LoadLanguage();
    screens::ComputeLayouts();
    screens::InfoPanelShown = config::LastShowSlide;  // the panel as the last run left it
    device::RefreshClock();
    int percent = 100, externalPower = 0;
    if (device::ReadBatteryState(percent, externalPower)) device::SetBatteryState(std::min(percent, 100), externalPower);
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    config::DebugLog(u"<%s>", config::LastFolder);

    if (library::RescanLibrary() > 0) library::BuildDisplayList();
    else library::ClearDisplayList();

    playback::PreparePlayer(config::MusicVolume);
    if (!library::CreateMediaInfoService()) return false;

    device::BacklightOffSupported = device::QueryBacklightOffSupported();
    if (!config::SafeMode) {
        SavedPowerStateFlags = device::ReadSystemPowerState();
        device::RequestSystemPowerState(0x00010000);  // the "on" state
        device::SetUnattendedMode(true);
    }
    ReadSuspendTimeouts();
    device::StartTelephony(u"QMV");
    // Remote controls start whatever the Bluetooth and headset slots say: the bus face also
    // serves the desktop's media keys and panels, and BlueZ forwards a headset connected later.
    playback::StartRemoteControls(device::SensorPresent);
    FirstShow();
    // The player is made on its own thread while the steps above run; a player that could
    // not be made ends the start as it would have at its creation.
    if (!playback::PlayerAvailable()) {
        ReportStartupError();
        return false;
    }
    CompleteRenderer();
    return true;
}

void FirstShow() {
    if (FirstShowPending) {
        if (config::SaveLastMusic && !config::LastMusic.empty()) {
            platform::SetTimer(MainWindow, timer::RestoreTrack, 0);
            // Only a track that will be loaded opens the now-playing screen; a last track
            // that is gone, or lies outside a newly chosen folder, leaves the music list
            // in front with nothing claiming to play.
            if (library::LastTrackRestorable()) ScreenMode = 2;
        }
        platform::EnableWindow(MainWindow, true);
        platform::ShowWindow(MainWindow, true);
        platform::SetForegroundWindow(MainWindow);
        FirstShowPending = false;
    }
    ComposeFrame(false);
    graphics::FadeIn(screens::Units(3));
    device::SetAllTimer();
}

bool StartWorkers() {
    if (!library::StartCoverWorker()) {
        config::DebugLog(u"Error: StartAFEvent");
        library::StopCoverWorker();
        return false;
    }
    device::StartPowerThread();
    device::StartSensor();
    return true;
}

bool ShutDownDone() { return ShutDownHasRun; }

void ShutDown() {
    if (ShutDownHasRun) return;
    ShutDownHasRun = true;

    device::KillAllTimer();
    playback::SaveLastTrack();
    playback::StopPlayer();
    // The panel as it is now: starting a track from the list closes it without a toggle.
    config::LastShowSlide = screens::InfoPanelShown;
    config::SaveNumberSetting(u"LastShowSlide", config::LastShowSlide ? 1 : 0);
    config::SaveStringSetting(u"CurrentTitle", u"");
    config::SaveStringSetting(u"CurrentAlbum", u"");
    config::DebugLog(u"Closing 1");

    if (platform::WindowHandle tarnix = platform::FindWindow({}, u"Tarnix"))
        platform::PostMessage(tarnix, 32819, MainWindow);

    device::StopStatusBridge();
    playback::RestoreRemoteWindows();
    if (!device::SensorPresent) {
        if (platform::WindowHandle avrcp = platform::FindWindow(u"MPPlugin_AVRCP_CW_ClassName", {}))
            platform::PostMessage(avrcp, platform::msg::Close);
    }
    device::StopSensor();  // also a shake-polling thread without the orientation service

    if (playback::PluginsLoaded) playback::ReleasePlugins();
    playback::DisconnectPlayerEvents();
    config::DebugLog(u"Closing 2");
    playback::ClosePlayerControl();
    config::DebugLog(u"Closing 3");
    config::DebugLog(u"Closing 4");

    if (!config::SafeMode) {
        device::SetUnattendedMode(false);
        device::RequestSystemPowerState(SavedPowerStateFlags);
        device::ReleaseAudioPowerRequirement();
    }
    config::DebugLog(u"Closing 5");
    device::StopPowerThread();
    config::DebugLog(u"Closing 6");
    device::StopTelephony();
    device::CloseBuses();
    config::DebugLog(u"Closing 7");
    library::CloseMediaInfoService();
    config::DebugLog(u"Closing 8");
    library::StopCoverWorker();
    playback::RestoreMediaLibrary();
    config::DebugLog(u"Closing 9");
    graphics::FadeOut(screens::Units(3));
    graphics::CloseDisplay(graphics::MainScreen);
    config::DebugLog(u"Closing 10");
}

void ResetApplicationState() {
    ShutDownHasRun = false;
    FirstShowPending = true;
    ScreenMode = 1;
    FocusGuard = false;
    MainWindow = 0;
    OsMinorVersion = 2;
    SuspendKeepAliveMs = 998000;
}

}  // namespace qmv::app
