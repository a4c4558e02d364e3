#include "app/frame_pacing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/input.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "config/settings.h"
#include "device/phone_status.h"
#include "device/power.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/list_screens.h"
#include "platform/clock.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/frame_key.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"

namespace qmv::app {

namespace {

using KeyWriter = screens::FrameKeyWriter;

void AddPicture(KeyWriter& key, const graphics::Surface& s) { key << s.pixels.get() << s.width << s.height; }

void AddRect(KeyWriter& key, const library::RowRect& r) { key << r.x0 << r.y0 << r.x1 << r.y1; }

void AddCommon(KeyWriter& key) {
    const graphics::Screen& screen = graphics::MainScreen;
    key << ScreenMode << DrawOrientation << screens::LayoutOrientation << screen.canvas.backBuffer
        << screen.canvas.view.origin << screen.canvas.view.width << screen.canvas.view.height
        << screen.canvas.view.xStep << screen.canvas.view.yStep << screen.format.packShift << screen.suspended;
    // The status bar and the scroll indicator.
    key << screens::StatusBarWanted << screens::StatusBarOpacity << screens::ScrollIndicatorLevel
        << screens::ScrollScale << screens::ScrollIndicatorHeight;
    for (uint8_t slot : device::StatusSlots) key << slot;
    key << device::CellSystemCode << device::SignalBars << device::OperatorTextX << device::BatteryPercent
        << device::PowerSource << device::BatteryGlyphValue << device::BatteryColour.red << device::BatteryColour.green
        << device::BatteryColour.blue;
    AddPicture(key, device::ClockPicture);
    AddPicture(key, device::OperatorTextPicture);
    // The finger and what it carries.
    key << screens::PointerDown << screens::TapCandidate << screens::TouchGesture << screens::MotionX.travel
        << screens::MotionY.travel << screens::FlipDragOffset << screens::FlipPanelY << screens::FlipPanelShown
        << screens::ListClipY << screens::ListClipLowest << screens::TrackListScroll << screens::TrackListLowest;
    for (int i = 0; i < screens::ScrollViewCount; ++i) key << screens::FlingActive[i] << screens::Bouncing[i];
}

// Settings and playback values the list and now-playing screens show (the album-flip view
// adds the few it shows itself: a new elapsed second is no new frame there).
void AddPlayback(KeyWriter& key) {
    key << config::RepeatAlbum << config::PlayShuffle << config::MusicVolume << config::NoSoftKey
        << playback::PlaybackPaused << playback::TrackStarted << playback::PositionSeconds
        << playback::TrackDurationSeconds << playback::SeekInProgress << playback::AlbumTrackIndex;
}

void AddNowPlaying(KeyWriter& key) {
    using namespace screens;
    key << InfoPanelShown << TrackListShown << OverlayShown << InfoFade << OverlayFade << TopPanelHeight;
    key << Pressed.play << Pressed.next << Pressed.previous << Pressed.repeat << Pressed.shuffle << Pressed.leftCorner
        << Pressed.rightCorner << Pressed.row << Pressed.progressKnob << Pressed.volumeKnob;
    // The knobs' x are drawn from the position and the volume, except the progress knob
    // while the finger holds it.
    key << Panel.progressY << Panel.progressKnobY << Panel.repeatY;
    if (playback::SeekInProgress) key << Panel.progressKnobX;
    for (const graphics::Surface* s : {&Texts.title, &Texts.artist, &Texts.album, &Texts.titleLine, &Texts.counter,
                                       &Texts.elapsed, &Texts.remaining})
        AddPicture(key, *s);
    key << Texts.artistY << Texts.titleY << Texts.albumY << Texts.artistX << Texts.titleX << Texts.albumX
        << Texts.counterX << Texts.counterY << Texts.elapsedX << Texts.remainingX << Texts.timeY;
    key << library::CoverFound;
    AddPicture(key, library::NowPlayingCover);
    AddPicture(key, library::NowPlayingReflection);
    AddPicture(key, library::SmallCover);
    AddPicture(key, AlbumTrackPanel);
    AddPicture(key, TopPanel);
    const LayoutPositions& l = Layout;
    for (int v : {l.bottomBarTop, l.playX, l.previousX, l.nextX, l.volumeX, l.volumeY, l.volumeKnobY, l.progressX,
                  l.shuffleX, l.coverX, l.coverY, l.reflectionY})
        key << v;
}

void AddLists(KeyWriter& key) {
    using namespace screens;
    key << library::MusicRowPressed << library::FolderRowPressed;
    AddRect(key, library::PressedMusicRect);
    AddRect(key, library::PressedFolderRect);
    // The credit line stands at 0 while its position counts down to 0 (see Rest), then moves.
    key << BottomBarWanted << BottomBarOpacity << QuitQuestion << (CreditScroll > 0 ? 1 : CreditScroll);
    for (bool b : BottomButtonPressed) key << b;
    for (bool b : QuestionButtonPressed) key << b;
    key << library::DisplayList.size() << library::LibraryTrackCount << library::BrowseList.size()
        << library::RowCache.size << library::RowCache.firstRow << library::RowCache.filled;
    const LayoutPositions& l = Layout;
    for (int v : {l.bottomBarTop, l.buttonRowY, l.leftButtonX, l.centreButtonX, l.rightButtonX, l.firstQuestionX,
                  l.secondQuestionX, l.creditY})
        key << v;
}

// Counts the ticks of a flip view that reports no key: each one is a new frame.
uint64_t UnkeyedFlipTicks = 0;

void AddAlbumFlip(KeyWriter& key) {
    if (screens::AlbumFlipFrameKey) screens::AlbumFlipFrameKey(key);
    else key << ++UnkeyedFlipTicks;
}

// The key of the last frame drawn, and the pictures' revision when it was drawn: a
// picture made anew since then (on any thread) changes the frame.
std::vector<uint8_t> DrawnKey;
uint64_t DrawnRevision = 0;
bool FrameWanted = true;
bool Resting = false;
bool ShortInterval = false;       // the timer was armed for what was left of an interval
uint32_t PresentedAtDraw = 0;     // the screen's presented frames after the last frame here
uint32_t LastFrameTick = 0;

bool PicturesChanged() { return graphics::PictureRevision.load(std::memory_order_relaxed) != DrawnRevision; }

// The list screens' credit line counts its frames down before it moves: the timer sleeps
// through them and they are counted from the time that passed.
bool CreditWaiting = false;
uint32_t CreditWaitTick = 0;

void Rest() {
    const int64_t creditFrames = ScreenMode < 2 ? screens::CreditFramesStandingStill() : 0;
    if (creditFrames > 0) {
        const int64_t ms = std::min<int64_t>(creditFrames * timer::AnimationMs, INT32_MAX);
        platform::SetTimer(MainWindow, timer::Animation, static_cast<uint32_t>(ms));
        ShortInterval = true;
        CreditWaiting = true;
        CreditWaitTick = platform::GetTickCount();
        Resting = false;
        return;
    }
    platform::KillTimer(MainWindow, timer::Animation);
    Resting = true;
}

// The frames the credit line would have counted while the timer slept; at least
// `atLeast` (the timer's own tick stands for one). No further than where the line starts
// to move, so that it is seen to move all the way.
void CatchUpCredit(int64_t atLeast) {
    if (!CreditWaiting) return;
    CreditWaiting = false;
    const int64_t frames = std::max<int64_t>((platform::GetTickCount() - CreditWaitTick) / timer::AnimationMs, atLeast);
    if (ScreenMode < 2) screens::AdvanceCreditScroll(std::min(frames, screens::CreditFramesStandingStill()));
}

// The animation may run: its timer was not stopped by the standing timers' owner or by a
// dark backlight.
bool AnimationAllowed() {
    const graphics::Screen& screen = graphics::MainScreen;
    return !ShutDownDone() && screen.canvas.backBuffer && !screen.suspended && !device::BacklightOff && ScreenMode < 4;
}

}  // namespace

std::vector<uint8_t> CurrentFrameKey() {
    std::vector<uint8_t> bytes;
    KeyWriter key(bytes);
    AddCommon(key);
    switch (ScreenMode) {
        case 0:
        case 1:
            AddPlayback(key);
            AddLists(key);
            break;
        case 2:
            AddPlayback(key);
            AddNowPlaying(key);
            break;
        case 3:
            AddAlbumFlip(key);
            break;
        default:
            break;
    }
    return bytes;
}

void AnimationTick() {
    Resting = false;
    CatchUpCredit(1);
    // The album row's rules for this frame come first (a drag far enough steps, with frames
    // of its own), so that the key is the one of the frame drawn.
    if (ScreenMode == screens::AlbumFlipScreen) screens::StepAlbumFlip();
    // A slide, a flip or the fade-in presented frames of their own since the last one here.
    if (graphics::MainScreen.presentedFrames != PresentedAtDraw) FrameWanted = true;
    std::vector<uint8_t> key = CurrentFrameKey();
    if (FrameWanted || PicturesChanged() || key != DrawnKey) {
        ComposeFrame(true);
        if (graphics::MainScreen.presentedFrames != PresentedAtDraw) ++AnimationFramesPresented;
        PresentedAtDraw = graphics::MainScreen.presentedFrames;
        DrawnKey = std::move(key);
        DrawnRevision = graphics::PictureRevision.load(std::memory_order_relaxed);
        FrameWanted = false;
        LastFrameTick = platform::GetTickCount();
    }
    if (ScreenMode < 4) KineticStep();
    // Drawing steps the fades and the kinetic step moves the views: when neither changed
    // anything, the next tick would draw the same frame again.
    if (!FrameWanted && !PicturesChanged() && CurrentFrameKey() == DrawnKey) {
        Rest();
    } else if (ShortInterval || !platform::TimerArmed(MainWindow, timer::Animation)) {
        platform::SetTimer(MainWindow, timer::Animation, timer::AnimationMs);
        ShortInterval = false;
    }
}

void BeforeWindowMessage(uint32_t message, platform::WParam wParam) {
    if (message == platform::msg::Timer && wParam == timer::Animation) return;
    if (!CreditWaiting) return;
    // The message may change the screen: the credit's count is brought up to now and the
    // animation rests, to be started again after the message like any rest.
    CatchUpCredit(0);
    platform::KillTimer(MainWindow, timer::Animation);
    Resting = true;
}

void AfterWindowMessage(uint32_t message, platform::WParam wParam) {
    if (message == platform::msg::Timer && wParam == timer::Animation) return;
    if (!Resting) return;
    if (platform::TimerArmed(MainWindow, timer::Animation)) {
        Resting = false;  // armed again by its owner (the standing timers, a slide's end)
        return;
    }
    if (!AnimationAllowed()) return;
    if (!FrameWanted && !PicturesChanged() && graphics::MainScreen.presentedFrames == PresentedAtDraw &&
        CurrentFrameKey() == DrawnKey) {
        Rest();  // the credit's count goes on
        return;
    }
    // A burst of messages (a finger moving) draws at the animation's pace, not at theirs.
    const uint32_t since = platform::GetTickCount() - LastFrameTick;
    if (since >= timer::AnimationMs) {
        AnimationTick();
    } else {
        Resting = false;
        ShortInterval = true;
        platform::SetTimer(MainWindow, timer::Animation, timer::AnimationMs - since);
    }
}

void WantFrame() { FrameWanted = true; }

bool AnimationResting() { return Resting; }

void StopResting() { Resting = false; }

void ResetFramePacing() {
    DrawnKey.clear();
    DrawnRevision = 0;
    FrameWanted = true;
    Resting = false;
    ShortInterval = false;
    CreditWaiting = false;
    CreditWaitTick = 0;
    PresentedAtDraw = graphics::MainScreen.presentedFrames;
    LastFrameTick = 0;
    AnimationFramesPresented = 0;
    UnkeyedFlipTicks = 0;
}

}  // namespace qmv::app
