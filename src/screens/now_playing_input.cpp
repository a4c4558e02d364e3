// Touches on the now-playing screen: the pen-down marks what lies under the finger, moves
// drag the two knobs, the pen-up acts on what is still under it.
#include <algorithm>

#include "config/settings.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "library/album_art.h"
#include "library/cover_worker.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"

namespace qmv::screens {

namespace {

int LastSeekOffset = -1;  // the knob's last offset on the bar during a drag

bool Within(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; }

bool OnPicture(const graphics::Surface& picture, int left, int top, int x, int y) {
    return picture.width > 0 && Within(x, y, left, top, left + picture.width, top + picture.height);
}

const graphics::Surface& PlayButton() { return playback::PlaybackPaused ? Skin.play : Skin.pause; }

bool OnPlay(int x, int y) { return OnPicture(PlayButton(), Layout.playX, Layout.bottomBarTop, x, y); }
bool OnNext(int x, int y) { return OnPicture(Skin.next, Layout.nextX, Layout.bottomBarTop, x, y); }
bool OnPrevious(int x, int y) { return OnPicture(Skin.previous, Layout.previousX, Layout.bottomBarTop, x, y); }

bool OnLeftCorner(int x, int y) { return Within(x, y, 0, 0, Units(40), TopBarHeight); }
bool OnRightCorner(int x, int y) {
    return Within(x, y, LayoutWidth() - Units(40), 0, LayoutWidth() + 1, TopBarHeight);
}

bool InBand(int y) {
    const int P = TopPanelHeight, top = P + Units(16);
    return y >= top && y < top + P;
}
bool OnRepeat(int x, int y) { return InBand(y) && x >= 0 && x < Skin.repeatFrameWidth; }
bool OnShuffle(int x, int y) { return InBand(y) && x >= LayoutWidth() - Skin.shuffleFrameWidth; }

// The progress knob's touch box: a knob's size around it on every side but the top-left,
// which reaches one knob further.
bool OnProgressKnob(int x, int y) {
    const int w = Skin.progressKnob.width, h = Skin.progressKnob.height;
    const int kx = Panel.progressKnobX, ky = Panel.progressKnobY;
    return w > 0 && Within(x, y, kx - w, ky - h, kx + 2 * w, ky + 2 * h);
}
bool InKnobRows(int y) {
    const int h = Skin.progressKnob.height, ky = Panel.progressKnobY;
    return y >= ky - h && y < ky + 2 * h;
}

int ContentBottom() { return config::NoSoftKey ? LayoutHeight() : LayoutHeight() - TopBarHeight; }

void DragProgressKnob(int x, int y) {
    if (!InKnobRows(y)) return;
    const int barX = Layout.progressX, barWidth = Skin.progressOff.width;
    if (barWidth <= 0) return;
    const int d = std::clamp(x - barX, 0, barWidth);
    if (d != LastSeekOffset) {
        LastSeekOffset = d;
        playback::SeekTargetSeconds =
            static_cast<int32_t>(static_cast<int64_t>(d) * playback::TrackDurationSeconds / barWidth);
        playback::UpdateTimeTexts(playback::SeekTargetSeconds);
    }
    Panel.progressKnobX = barX + d - Skin.progressKnob.width / 2;
}

void DragVolumeKnob(int x, int y) {
    const int barWidth = Skin.volumeOff.width;
    if (y < Layout.volumeKnobY || barWidth <= 0) return;
    const int d = std::clamp(x - Layout.volumeX, 0, barWidth);
    config::MusicVolume = d * 100 / barWidth;
    playback::SetPlayerVolume(config::MusicVolume);
}

// Hides the program as a call does, without touching playback.
void HideProgram() {
    graphics::FadeOut(Units(3));
    graphics::SuspendDisplay(graphics::MainScreen);
    platform::MinimiseWindow(platform::MainWindow);
}

void SlideToMusicList() {
    graphics::Surface list, blank;
    const uint8_t mode = ScreenMode;
    ScreenMode = 1;
    if (NowPlayingEvents) NowPlayingEvents->MusicListFrameNeeded();
    const bool captured = graphics::CaptureCanvas(list);
    ScreenMode = mode;
    if (captured) SlideScreens(blank, list, false, false, 15, false);
    ScreenMode = 1;
}

void FlipToOtherView() {
    if (!TrackListShown && AlbumTrackPanelStale) {
        if (NowPlayingEvents) NowPlayingEvents->AlbumTrackPanelNeeded();
        AlbumTrackPanelStale = false;
    }
    const graphics::Surface& cover = library::CoverFound ? library::NowPlayingCover : Skin.defaultCover;
    const FlipPicture coverPicture{&cover, &library::NowPlayingReflection, Layout.coverY};
    const FlipPicture listPicture{&AlbumTrackPanel, nullptr, TrackListTop()};
    if (TrackListShown) {
        if (!FlipCoverAndListWithRenderer(listPicture, coverPicture, false))
            FlipCoverAndList(listPicture, coverPicture, false, nullptr);
    } else if (!FlipCoverAndListWithRenderer(coverPicture, listPicture, true)) {
        FlipCoverAndList(coverPicture, listPicture, true, nullptr);
    }
}

void ClearPress() { Pressed = PressedState{}; }

}  // namespace

// The press point and time are the input code's (PressX, PressY, PressTick), set
// before this handler runs.
void NowPlayingPenDown(int x, int y) {
    ClearPress();

    // 1. The progress knob, while the information panel shows it.
    if (InfoPanelShown && !TrackListShown && OnProgressKnob(x, y)) {
        Pressed.progressKnob = true;
        playback::SeekInProgress = true;
        playback::SeekTargetSeconds = playback::PositionSeconds;
        LastSeekOffset = -1;
        return;
    }
    // 2. The top area: the two corner buttons.
    if (y < TopBarHeight) {
        if (OnLeftCorner(x, y)) Pressed.leftCorner = true;
        else if (OnRightCorner(x, y)) Pressed.rightCorner = true;
        return;
    }
    // 3. The volume knob's row: a volume drag near the knob.
    if (!config::NoSoftKey && y >= Layout.volumeKnobY) {
        const int w = Skin.volumeKnob.width;
        if (w > 0 && x >= Panel.volumeKnobX - w && x < Panel.volumeKnobX + 2 * w) {
            Pressed.volumeKnob = true;
            return;
        }
    }
    // 4. The content: the information panel's buttons, else a touch gesture.
    if (y < Layout.bottomBarTop || config::NoSoftKey) {
        if (InfoPanelShown && !TrackListShown && OnRepeat(x, y)) {
            Pressed.repeat = true;
        } else if (InfoPanelShown && !TrackListShown && OnShuffle(x, y)) {
            Pressed.shuffle = true;
        } else if (Within(x, y, 0, TopBarHeight, LayoutWidth(), ContentBottom())) {
            // The content follows the finger from here (the track list scrolls, swipes are
            // measured from this point) and a running fling stops.
            BeginTouchGesture(x, y);
            if (TrackListShown) Pressed.row = TrackListRowAt(y);
        }
        return;
    }
    // 5. The control bar's buttons.
    if (OnPlay(x, y)) Pressed.play = true;
    else if (OnNext(x, y)) Pressed.next = true;
    else if (OnPrevious(x, y)) Pressed.previous = true;
}

void NowPlayingPenMove(int x, int y) {
    if (Pressed.progressKnob) return DragProgressKnob(x, y);
    if (Pressed.volumeKnob) return DragVolumeKnob(x, y);
    // Leaving the tap square cancels what the press marked.
    if (!TapCandidate) {
        Pressed.play = Pressed.next = Pressed.previous = false;
        Pressed.repeat = Pressed.shuffle = false;
        Pressed.leftCorner = Pressed.rightCorner = false;
        Pressed.row = -1;
    }
}

void NowPlayingPenUp(int x, int y) {
    const int k = Units(1), W = LayoutWidth();

    // 1. The top-right edge hides the program.
    if (y < 15 * k && x > W - 25 * k) {
        if (Pressed.progressKnob) playback::SeekInProgress = false;
        ClearPress();
        HideProgram();
        return;
    }
    // 2. The end of a knob drag seeks when the finger is still on the bar's rows.
    if (Pressed.progressKnob) {
        if (InKnobRows(y)) {
            playback::SeekPending = true;
            playback::PositionSeconds = playback::SeekTargetSeconds;
            playback::ApplyPendingSeek();
        } else {
            playback::UpdateTimeTexts(playback::PositionSeconds);
        }
        playback::SeekInProgress = false;
        ClearPress();
        return;
    }
    // 3. The top area: corners, then taps.
    if (y < TopBarHeight) {
        const PressedState pressed = Pressed;
        ClearPress();
        if (pressed.leftCorner && OnLeftCorner(x, y)) return SlideToMusicList();
        if (pressed.rightCorner && OnRightCorner(x, y)) return FlipToOtherView();
        if (PressY < TopBarHeight) NowPlayingTap(x, y);
        return;
    }
    // 4. The end of a volume drag keeps the volume.
    if (Pressed.volumeKnob) {
        config::SaveNumberSetting(u"MusicVolume", config::MusicVolume);
        ClearPress();
        return;
    }
    const PressedState pressed = Pressed;
    const bool gesture = TouchGesture;
    ClearPress();
    // 5. The control bar.
    if (!config::NoSoftKey && y >= Layout.bottomBarTop) {
        if (pressed.play && OnPlay(x, y)) playback::TogglePause();
        else if (pressed.next && OnNext(x, y)) playback::AdvanceTrack();
        else if (pressed.previous && OnPrevious(x, y)) playback::PreviousTrack();
        return;
    }
    // 6. The information panel's buttons.
    if (InfoPanelShown && !TrackListShown && (pressed.repeat || pressed.shuffle)) {
        if (pressed.repeat && OnRepeat(x, y)) {
            config::RepeatAlbum = static_cast<uint8_t>((config::RepeatAlbum + 1) % 4);
            config::SaveByteSetting(u"RepeatAlbum", config::RepeatAlbum);
        } else if (pressed.shuffle && OnShuffle(x, y)) {
            config::PlayShuffle = config::PlayShuffle ? 0 : 1;
            config::SaveByteSetting(u"PlayShuffle", config::PlayShuffle);
        }
        return;
    }
    // 7. A tap on the content: a row plays, the cover opens or closes the panel.
    if (!gesture || !WithinTapSquare(x, y) || !PressHeldForTap()) return;
    if (TrackListShown) {
        const int under = TrackListRowAt(y);
        if (pressed.row >= 0 && under >= 0) playback::JumpToAlbumTrack(under);
        return;
    }
    InfoPanelShown = !InfoPanelShown;
    config::LastShowSlide = InfoPanelShown;
    if (InfoPanelShown)
        playback::UpdateTimeTexts(playback::PlaybackPaused ? playback::PositionSeconds
                                                           : playback::ReadPositionSeconds());
}

}  // namespace qmv::screens
