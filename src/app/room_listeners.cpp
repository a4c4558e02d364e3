#include "app/room_listeners.h"

#include "app/main_window.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "graphics/screen_size.h"
#include "device/motion_sensor.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/storage.h"
#include "library/track_panels.h"
#include "platform/message_box.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/gestures.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"

namespace qmv::app {

namespace {

// The transport's texts and times are the now-playing screen's to draw.
class TransportToScreens final : public playback::TransportListener {
public:
    void TrackTextsChanged(std::u16string_view title, std::u16string_view artist, std::u16string_view album) override {
        screens::RenderTrackTexts(title, artist, album);
    }
    void TimeTextsChanged(std::u16string_view elapsed, std::u16string_view remaining) override {
        screens::RenderTimeTexts(elapsed, remaining);
    }
    void AlbumCounterChanged(std::u16string_view counter) override { screens::RenderAlbumCounterText(counter); }
    void SeekTargetMoved(int32_t seconds) override { screens::MoveProgressKnob(seconds); }
    // The times are formatted only while the information panel shows them.
    void PositionRead(int32_t seconds) override {
        if (screens::InfoPanelShown) playback::UpdateTimeTexts(seconds);
    }
    void RestoredTrackLoaded() override { screens::ScreenMode = 2; }
};

// The queue's moves turn the album-flip view and refresh the now-playing track list.
class QueueToScreens final : public playback::QueueListener {
public:
    void TrackChanged() override { screens::StopKineticScrolling(); }
    void CurrentAlbumChanged() override {
        if (screens::ScreenMode == 3) screens::TurnToCurrentAlbum();
    }
    void AlbumTrackListRead(int32_t trackCount) override { screens::ResetTrackListScroll(trackCount); }
    void AlbumTrackListRefreshed(std::u16string_view counter) override {
        screens::RenderAlbumCounterText(counter);
        if (screens::TrackListShown) library::DrawAlbumTrackPanel();
    }
    void QueueStartedFromList() override {
        screens::SlideToNowPlaying();
        screens::ScreenMode = 2;
    }
};

// The restored last track is loaded by the transport.
class RestoreToTransport final : public library::RestoreListener {
public:
    void LastTrackRestored() override { playback::StartRestoredTrack(); }
};

// A new cover goes up on the now-playing screen.
class CoverToScreens final : public library::CoverListener {
public:
    void NowPlayingCoverChanged() override { screens::PublishNowPlayingCover(); }
};

// The now-playing screen's track panel is drawn by the track panels, the music list's frame
// by the frame composition.
class NowPlayingToLists final : public screens::NowPlayingListener {
public:
    void AlbumTrackPanelNeeded() override { library::DrawAlbumTrackPanel(); }
    void MusicListFrameNeeded() override { ComposeFrame(false); }
};

// Calls, the headset, the motion sensor and sleep reach the transport and the screens.
class DeviceToRooms final : public device::DeviceListener {
public:
    bool PlaybackPaused() override { return playback::PlaybackPaused; }
    int ScreenMode() override { return screens::ScreenMode; }
    void PlayPauseWanted() override { playback::TogglePause(); }
    void CallStarting() override {
        graphics::FadeOut(graphics::Units(3));
        graphics::SuspendDisplay(graphics::MainScreen);
        platform::MinimiseWindow(platform::MainWindow);
    }
    void TurnedSideways(int orientation) override { screens::EnterAlbumFlip(orientation); }
    void TurnedUpright() override { screens::LeaveAlbumFlip(); }
    void GoingToSleep() override { playback::SaveLastTrack(); }
};

// The first-run notices are dialogs only where there is a display.
bool ShowNoticeWhereDisplayed(std::u16string_view text, std::u16string_view caption) {
    if (!platform::DisplayAvailable()) return false;
    platform::ShowMessageBox(text, caption);
    return true;
}

TransportToScreens TransportListener;
QueueToScreens QueueListener;
RestoreToTransport RestoreListener;
CoverToScreens CoverListener;
NowPlayingToLists NowPlayingListener;
DeviceToRooms DeviceListener;

}  // namespace

void ConnectRooms() {
    playback::TransportEvents = &TransportListener;
    playback::QueueEvents = &QueueListener;
    library::RestoreEvents = &RestoreListener;
    library::CoverEvents = &CoverListener;
    screens::NowPlayingEvents = &NowPlayingListener;
    device::DeviceEvents = &DeviceListener;
    config::FindDefaultMusicFolder = library::FindDefaultMusicFolder;
    config::ShowNotice = ShowNoticeWhereDisplayed;
    device::DisplayTurned = screens::OnDisplayTurned;
    screens::FlipPanelSource = {library::DrawFlipTrackPanel, &library::FlipTrackPanel, &library::FlipPanelLowest};
}

}  // namespace qmv::app
