/*
 * Turns pointer and key messages into drags, flings, swipes, taps and playback commands for the
 * screen that ScreenMode selects. A point is first turned into the drawing orientation; the press
 * then starts a motion, moves add to MotionX and MotionY while they scroll the view under the
 * finger, and the release decides whether that motion goes on as a fling. KineticStep spends what
 * is left of the travel, one step per animation tick, once the finger is up. Key-downs step the
 * volume, seek and leave the program; key-ups save the volume, finish a seek or run the transport
 * commands. Modes 4 and above have no screen, so input there does nothing but end a press.
 */
#include "app/input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/main_window.h"
#include "app/startup.h"
#include "config/log.h"
#include "config/settings.h"
#include "device/power.h"
#include "graphics/display.h"
#include "graphics/fade.h"
#include "library/list_screens.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/layout.h"
#include "screens/now_playing.h"

namespace qmv::app {

namespace {

constexpr double FlingMinimumSpeed = 60.0;      // pixels per second
// Milliseconds from the last move to the release beyond which the finger counts as having stopped,
// so that no fling starts.
constexpr uint32_t FlingLatestMoveMs = 150;     // the list views
constexpr uint32_t SpinLatestMoveMs = 500;      // the album row

// The stepping distance of a fling for one tick, truncated toward zero; 0 when nothing moves.
int32_t FlingStep(const AxisMotion& axis, double factor) {
    // Also keeps the division below from a zero time, as after StopAxis.
    if (axis.travelTime <= 0) return 0;
    // The factor is the milliseconds of average drag speed moved in one tick: a travel of 120
    // pixels in 200 ms with factor 150 gives a step of 90.
    double step = std::trunc(axis.travel * factor / axis.travelTime);
    if (!std::isfinite(step)) return 0;
    // Converting a double outside the range of int32_t is undefined, so the step is bounded first;
    // NaN would pass through the clamp and is caught above.
    return static_cast<int32_t>(std::clamp(step, -1.0e6, 1.0e6));
}

// Leaves speed and previousSpeed as they are, so a reversal in Measure does not lose the speeds
// FlingDecision reads at the release.
void StopAxis(AxisMotion& axis) {
    axis.travel = 0.0;
    axis.travelTime = 0;
}

// Adds one move of d pixels in dt milliseconds. The speed has no sign: 12 pixels in 16 ms make 750
// pixels per second. Two moves in the same tick give speed 0, which is why the speed before it is
// kept too.
void Measure(AxisMotion& axis, int32_t d, uint32_t dt) {
    axis.previousSpeed = axis.speed;
    axis.speed = dt != 0 ? std::fabs(d * 1000.0 / dt) : 0.0;
    // Travel and time start again at a turn, so the average speed a fling uses covers the last
    // direction only.
    if ((d > 0 && axis.travel < 0) || (d < 0 && axis.travel > 0)) StopAxis(axis);  // reversed
    axis.travel += d;
    // The cap keeps a very long pause from turning negative in the cast.
    axis.travelTime += static_cast<int32_t>(std::min<uint32_t>(dt, INT32_MAX / 2));
}

// The view the finger drags or a fling carries on the current screen, if any.
bool CurrentScrollView(ScrollViewId& view) {
    // In modes 2 and 3 the view is written even when the result is false, so callers must go by
    // the result.
    switch (ScreenMode) {
        case 0:
        case 1:
            view = ScrollViewId::MusicList;
            return true;
        case 2:
            view = ScrollViewId::TrackList;
            return screens::TrackListShown;
        case 3:
            view = ScrollViewId::FlipPanel;
            return FlipPanelShown;
        default:
            return false;
    }
}

// The view the finger drags during this press: the list screens always, the others only
// when their press handler began a drag of their content.
bool DraggedScrollView(ScrollViewId& view) {
    if (!CurrentScrollView(view)) return false;
    return view == ScrollViewId::MusicList || TouchGesture;
}

// Both halves are signed 16-bit values: 0xFFFF is -1, a point just outside the window, not 65535.
Point UnpackPoint(intptr_t packed) {
    auto bits = static_cast<uint32_t>(static_cast<uintptr_t>(packed));
    Point p{static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>(bits >> 16)};
    return TransformPoint(p, DisplayOrientation, DrawOrientation, ScreenWidth, ScreenHeight);
}

// Leaves the motion axes alone, since a fling needs them after the release.
void ClearPressState() {
    PointerDown = false;
    TouchGesture = false;
    TapCandidate = false;
    SwipeDone = false;
}

// Swipes of the now-playing screen: sideways across the information band for the next or
// previous album, up or down along the left or right third for the album-flip view.
void NowPlayingSwipe(int x, int y) {
    if (screens::TrackListShown && TouchGesture) return;  // the track list is being dragged
    if (playback::SeekInProgress) return;                 // the progress knob is being dragged
    if (y <= screens::Units(50) || y >= screens::Layout.bottomBarTop) return;
    const double reach = screens::Units(100);
    // Only this upper band takes sideways swipes; a move in it that is not far enough sideways
    // still goes on to the vertical test below.
    if (y < 2 * screens::TopPanelHeight + screens::Units(16)) {
        // Travel is old position minus new, so a positive value is a finger moving left. SwipeDone
        // is set before the command and stays set until the release, so one press gives one swipe
        // at most.
        if (MotionX.travel > reach) {
            SwipeDone = true;
            playback::NextAlbum();
            return;
        }
        if (MotionX.travel < -reach) {
            SwipeDone = true;
            playback::PreviousAlbum();
            return;
        }
    }
    int orientation = 0;
    // Negative travel is a finger moving down: that gives 1 along the left third and, mirrored
    // below, 4 along the right third.
    if (MotionY.travel <= -reach) orientation = 1;
    else if (MotionY.travel >= reach) orientation = 4;
    if (orientation == 0) return;
    if (x < LeftThird) {
        // as measured
    } else if (x > RightThirdStart) {
        orientation = orientation == 1 ? 4 : 1;
    } else {
        return;
    }
    SwipeDone = true;
    screens::EnterAlbumFlip(orientation);
}

// The album row's swipe back to the now-playing screen, along the edge the phone was turned by.
void AlbumFlipSwipe(int x) {
    // With the panel open, vertical travel belongs to the panel's scrolling.
    if (FlipPanelShown) return;
    int edge = 0;
    if (x < TopThird) edge = 4;
    else if (x > BottomThirdStart) edge = 1;
    if (edge == 0) return;
    const double reach = screens::Units(100);
    // The two edges want opposite directions. With DrawOrientation 4, a finger at small x (edge 4)
    // must move down by more than the reach, and one at large x (edge 1) must move up.
    bool leave = edge == DrawOrientation ? MotionY.travel < -reach : MotionY.travel > reach;
    if (!leave) return;
    SwipeDone = true;
    if (LeaveAlbumFlipAction) LeaveAlbumFlipAction();
}

// The flags are reset before the screen's pen-down handler runs, so that a drag the handler begins
// by TouchGesture is kept for the moves that follow.
void OnPress(Point p) {
    PointerX = p.x;
    PointerY = p.y;
    PointerDown = true;
    TouchGesture = false;
    TapCandidate = true;
    SwipeDone = false;
    screens::StartMotion(p.x, p.y);
    switch (ScreenMode) {
        case 0:
        case 1:
            library::ListPenDown(p.x, p.y);
            break;
        case 2:
            screens::NowPlayingPenDown(p.x, p.y);
            break;
        case 3:
            screens::AlbumFlipPenDown(p.x, p.y);
            break;
        default:
            break;
    }
}

void OnMove(Point p) {
    if (!PointerDown) return;  // a pointer passing over without a press
    uint32_t now = platform::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps round to 0.
    uint32_t dt = now - LastMoveTick;
    int32_t dy = PointerY - p.y;
    int32_t dx = PointerX - p.x;
    Measure(MotionY, dy, dt);
    Measure(MotionX, dx, dt);
    config::DebugLog(u"cTn=%d dX=%f tX=%d dY=%f tY=%d", playback::CurrentTrackIndex, MotionX.travel,
                     MotionX.travelTime, MotionY.travel, MotionY.travelTime);
    LastMoveTick = now;

    ScrollViewId view{};
    // dx is old minus new, so subtracting it moves the album row along with the finger.
    if (DraggedScrollView(view)) ScrollViewBy(view, dy);
    else if (ScreenMode == 3 && TouchGesture && !FlipPanelShown) FlipDragOffset -= static_cast<float>(dx);
    PointerX = p.x;
    PointerY = p.y;

    // Not set again when the finger comes back into the square: only a new press can be a tap.
    if (!WithinTapSquare(p.x, p.y)) TapCandidate = false;

    if (ScreenMode == 2) screens::NowPlayingPenMove(p.x, p.y);
    // After a swipe, later moves of the same press still scroll and reach the pen-move handler,
    // but start no second swipe.
    if (SwipeDone) return;
    if (ScreenMode == 2) NowPlayingSwipe(p.x, p.y);
    else if (ScreenMode == 3) AlbumFlipSwipe(p.x);
}

// Whether the view the finger let go of goes on moving.
void FlingDecision() {
    // The speeds keep the values of the last move, so only the time since then shows that the
    // finger was held still before it was lifted.
    const uint32_t sinceMove = platform::GetTickCount() - LastMoveTick;
    if (ScreenMode == 3 && !FlipPanelShown) {
        StopAxis(MotionY);
        // Both speeds must be low: a last move with speed 0, because it fell in the same tick,
        // does not stop a row that moved at 400 just before.
        if ((MotionX.speed < FlingMinimumSpeed && MotionX.previousSpeed < FlingMinimumSpeed) ||
            sinceMove > SpinLatestMoveMs) {
            config::DebugLog(u"reset X %f %f %d", MotionX.speed, MotionX.previousSpeed, sinceMove);
            StopAxis(MotionX);
        }
        return;
    }
    StopAxis(MotionX);
    ScrollViewId view{};
    if (!DraggedScrollView(view)) {
        StopAxis(MotionY);
        return;
    }
    const auto index = static_cast<size_t>(view);
    // Positions run from lowest up to 0. A view let go outside that range gets a travel made from
    // its overshoot, whatever the finger's speed: 40 pixels past the end on a screen 800 high give
    // travel 40 and time 760, so a first step back of 7 pixels.
    if (Bouncing[index]) {
        const int32_t p = ScrollPosition(view);
        const int32_t lowest = ScrollLowest(view);
        if (p < lowest) {
            MotionY.travel = p - lowest;
            MotionY.travelTime = ScreenHeight + (p - lowest);
            FlingActive[index] = true;
            return;
        }
        if (p > 0) {
            MotionY.travel = p;
            MotionY.travelTime = ScreenHeight - p;
            FlingActive[index] = true;
            return;
        }
        // The finger brought the view back into its range, so the usual speed test decides.
        Bouncing[index] = false;
    }
    if ((MotionY.speed < FlingMinimumSpeed && MotionY.previousSpeed < FlingMinimumSpeed) ||
        sinceMove > FlingLatestMoveMs) {
        StopAxis(MotionY);
        FlingActive[index] = false;
        return;
    }
    FlingActive[index] = true;
}

// FlingDecision must come before ClearPressState, because DraggedScrollView reads TouchGesture.
// The pen-up handlers also run before the flags are cleared, and KineticStep waits until
// PointerDown is false.
void OnRelease(Point p) {
    device::RestartBacklightTimers();
    FlingDecision();
    switch (ScreenMode) {
        case 0:
        case 1:
            library::ListPenUp(p.x, p.y);
            break;
        case 2:
            screens::NowPlayingPenUp(p.x, p.y);
            break;
        case 3:
            screens::AlbumFlipPenUp(p.x, p.y);
            break;
        default:
            break;
    }
    ClearPressState();
}

// Up and Down arrive here already turned by RotateArrowKey, so they follow the drawing
// orientation.
bool IsVolumeUpKey(uint32_t key) { return key == vk::Up || key == vk::F6 || key == vk::VolumeUp; }
bool IsVolumeDownKey(uint32_t key) { return key == vk::Down || key == vk::F7 || key == vk::VolumeDown; }
bool IsVolumeKey(uint32_t key) { return IsVolumeUpKey(key) || IsVolumeDownKey(key); }

// Space and the media keys of a desktop keyboard, on every screen, on release. True when the
// key was one of them.
bool DesktopTransportKey(uint32_t key) {
    switch (key) {
        case vk::Space:
        case vk::MediaPlayPause:
            if (playback::TrackStarted) playback::TogglePause();
            return true;
        case vk::MediaStop:
            // Stop only pauses; without the test for a paused track the toggle would start it
            // again. The key counts as handled even when nothing was done.
            if (playback::TrackStarted && !playback::PlaybackPaused) playback::TogglePause();
            return true;
        case vk::MediaNext:
            playback::AdvanceTrack();
            return true;
        case vk::MediaPrevious:
            playback::PreviousTrack();
            return true;
        default:
            return false;
    }
}

void StepVolume(bool up) {
    int32_t v = playback::Player ? playback::Player->Volume() : config::MusicVolume;
    // Up and down differ, so one of each does not cancel out: 50 goes to 56 and then to 52. At the
    // ends the step is cut short, 98 going to 100.
    int32_t volume = std::clamp(up ? v + 6 : v - 4, 0, 100);
    playback::SetPlayerVolume(volume);
    // Read back from the player, so that the setting holds the volume the player reports; without
    // a player it is the value asked for.
    config::MusicVolume = playback::Player ? playback::Player->Volume() : volume;
}

}  // namespace

// On an area 480 wide and 800 high, the point (100, 50) with actual 0 and drawing 1 becomes (430,
// 100). Equal orientations and pairs not named here, such as those with 2, leave the point as it
// is.
Point TransformPoint(Point p, int actual, int drawing, int width, int height) {
    const int w = width, h = height;
    auto pair = [&](int a, int d) { return actual == a && drawing == d; };
    if (pair(0, 1) || pair(4, 0)) return {w - p.y, p.x};
    if (pair(0, 4) || pair(1, 0)) return {p.y, h - p.x};
    if (pair(1, 4) || pair(4, 1)) return {w - p.x, h - p.y};
    return p;
}

uint32_t RotateArrowKey(uint32_t key, int actual, int drawing) {
    if (key < vk::Left || key > vk::Down) return key;
    auto pair = [&](int a, int d) { return actual == a && drawing == d; };
    uint32_t turn = 0;  // quarter turns forward through 37, 38, 39, 40
    if (pair(0, 1) || pair(4, 0)) turn = 1;
    else if (pair(0, 4) || pair(1, 0)) turn = 3;
    else if (pair(1, 4) || pair(4, 1)) turn = 2;
    // The four codes are consecutive, so a turn is an addition modulo 4: with actual 0 and drawing
    // 1, Up (38) becomes Right (39) and Down (40) wraps round to Left (37).
    return vk::Left + (key - vk::Left + turn) % 4;
}

void OnPointerMessage(uint32_t message, intptr_t packedPoint) {
    if (ScreenMode >= 4) {
        // No screen: the touch does nothing, but a finger lifted now is no longer down.
        if (message == platform::msg::ButtonUp) ClearPressState();
        return;
    }
    Point p = UnpackPoint(packedPoint);
    switch (message) {
        case platform::msg::ButtonDown:
            OnPress(p);
            break;
        case platform::msg::MouseMove:
            OnMove(p);
            break;
        case platform::msg::ButtonUp:
            OnRelease(p);
            break;
        default:
            break;
    }
}

void OnKeyDown(uint32_t virtualKey) {
    if (ScreenMode >= 4) return;
    device::RestartBacklightTimers();
    const uint32_t key = RotateArrowKey(virtualKey, DisplayOrientation, DrawOrientation);
    if (IsVolumeUpKey(key)) {
        StepVolume(true);
    } else if (IsVolumeDownKey(key)) {
        StepVolume(false);
    } else if (key == vk::F4 || key == vk::Home) {
        graphics::FadeOut(screens::Units(3));
        graphics::SuspendDisplay(graphics::MainScreen);
        platform::MinimiseWindow(MainWindow);
    } else if (key == vk::F3) {
        // The press and any fling end before the exit timer is set, so nothing keeps scrolling
        // until its message arrives.
        ClearPressState();
        StopKineticScrolling();
        platform::SetTimer(MainWindow, timer::ExitKey, 0);
    } else if ((key == vk::Left || key == vk::Right) && ScreenMode == 2 && screens::InfoPanelShown &&
               !screens::TrackListShown) {
        // A held key repeats its key-down, so the player side gets 0 for the first, then 1, 2 and
        // so on. A count above 0 also makes OnKeyUp finish the seek instead of changing the track.
        SeekRepeatCount += 1;
        playback::SeekKeyDown(key == vk::Right, SeekRepeatCount - 1);
    }
}

void OnKeyUp(uint32_t virtualKey) {
    if (ScreenMode >= 4) return;
    const uint32_t key = RotateArrowKey(virtualKey, DisplayOrientation, DrawOrientation);
    if (IsVolumeKey(key)) {
        // Saved on release only, so a held key steps the volume many times but writes the setting
        // once.
        config::SaveNumberSetting(u"MusicVolume", config::MusicVolume);
        return;
    }
    if (key == vk::Backlight) {
        // BacklightToggle means that this key turned the light off, so its next release turns it
        // on again.
        if (device::BacklightToggle) {
            device::BacklightToggle = false;
            device::SetBacklight(true);
        } else {
            device::SetBacklight(false);
            device::BacklightToggle = true;
        }
        return;
    }
    // Another key released while the light is on drops the toggle, so the backlight key's next
    // release turns the light off.
    if (!device::BacklightOff) device::BacklightToggle = false;
    // The guard holds back the transport and seek keys only; volume and backlight were handled
    // above.
    if (FocusGuard) return;
    // During a seek even these keys are passed on, because on the now-playing and album-flip
    // screens the next release ends the seek.
    if (SeekRepeatCount == 0 && DesktopTransportKey(key)) return;
    if (ScreenMode != 2 && ScreenMode != 3) return;
    if (SeekRepeatCount > 0) {
        playback::FinishSeek();
        SeekRepeatCount = 0;
        return;
    }
    switch (key) {
        case vk::Left: playback::PreviousTrack(); break;
        case vk::Right: playback::AdvanceTrack(); break;
        case vk::Enter: playback::TogglePause(); break;
        case vk::F1: playback::PreviousAlbum(); break;
        case vk::F2: playback::NextAlbum(); break;
        default: break;
    }
}

void KineticStep() {
    // While the finger is down, OnMove alone moves the views.
    if (ScreenMode >= 4 || PointerDown) return;
    if (ScreenMode == 3 && !FlipPanelShown) {
        config::DebugLog(u"AF CAF=%d D=%f P=%d M=%d", FlipShownAlbum, MotionX.travel, PointerX,
                         PointerDown ? 1 : 0);
        // The offset loses a fifth each tick, 10 going to 8 and then 6.4, and drops to 0 once it
        // is 0.6 or less. The offset is part of the frame key, so without that last drop tiny
        // changes would keep the animation timer from resting.
        FlipDragOffset = std::fabs(FlipDragOffset) > 0.6f ? FlipDragOffset * 0.8f : 0.0f;
        int32_t step = FlingStep(MotionX, 90.0);
        if (step != 0) {
            FlipDragOffset -= static_cast<float>(step);
            // The time stays as it is, so halving the travel halves the next step: 100 pixels in
            // 150 ms give steps of 60, 30, 15, 7, 3 and 1, then the axis stops.
            MotionX.travel /= 2.0;
        } else {
            StopAxis(MotionX);
        }
        return;
    }
    ScrollViewId view{};
    if (!CurrentScrollView(view)) return;
    const auto index = static_cast<size_t>(view);
    int32_t step = FlingStep(MotionY, 150.0);
    if (step != 0) {
        ScrollViewBy(view, step);
        // Fades more slowly than the album row: a first step of 90 is followed by 81 and 72, until
        // a step truncates to 0.
        MotionY.travel *= 0.9;
    } else {
        StopAxis(MotionY);
        FlingActive[index] = false;
        Bouncing[index] = false;
    }
}

// Unlike ClearPressState, this also clears the speeds, the seek count and the last tap, so nothing
// of an earlier press reaches the next one.
void ResetInputState() {
    PointerX = PointerY = PressX = PressY = 0;
    PressTick = LastMoveTick = 0;
    ClearPressState();
    MotionX = {};
    MotionY = {};
    SeekRepeatCount = 0;
    LastTapValid = false;
    LastTapTick = 0;
    LastTapX = LastTapY = 0;
    ResetScrollViews();
}

}  // namespace qmv::app
