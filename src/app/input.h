// Touches and keys, turned into the current screen's presses, drags and commands: the
// orientation transform, drag speed, kinetic scrolling, the screens' swipe gestures and the
// key commands. UI thread only.
#pragma once

#include <cstdint>

#include "screens/gestures.h"
#include "screens/scroll_views.h"

namespace qmv::app {

// The finger's state and the scroll views are the screens' (screens/gestures.h,
// screens/scroll_views.h); the input code fills them from the pointer messages.
using screens::AxisMotion;
using screens::LastMoveTick;
using screens::LastTapTick;
using screens::LastTapValid;
using screens::LastTapX;
using screens::LastTapY;
using screens::MotionX;
using screens::MotionY;
using screens::PointerDown;
using screens::PointerX;
using screens::PointerY;
using screens::PressTick;
using screens::PressX;
using screens::PressY;
using screens::SwipeDone;
using screens::TapCandidate;
using screens::TouchGesture;

using screens::Bouncing;
using screens::FlingActive;
using screens::FlipDragOffset;
using screens::FlipPanelLowest;
using screens::FlipPanelShown;
using screens::FlipPanelY;
using screens::FlipShownAlbum;
using screens::LeaveAlbumFlipAction;
using screens::LowestScrollPosition;
using screens::ResetScrollViews;
using screens::ScrollLowest;
using screens::ScrollPosition;
using screens::ScrollViewBy;
using screens::ScrollViewCount;
using screens::ScrollViewId;

using screens::BeginTouchGesture;
using screens::NowPlayingTap;
using screens::PressHeldForTap;
using screens::StopKineticScrolling;
using screens::WithinTapSquare;

// Key seeking on the now-playing screen: key-downs of Left or Right in the current press.
inline int32_t SeekRepeatCount = 0;

// Key codes.
namespace vk {
constexpr uint32_t Enter = 13;
constexpr uint32_t Left = 37;
constexpr uint32_t Up = 38;
constexpr uint32_t Right = 39;
constexpr uint32_t Down = 40;
constexpr uint32_t Home = 92;
constexpr uint32_t F1 = 112;
constexpr uint32_t F2 = 113;
constexpr uint32_t F3 = 114;
constexpr uint32_t F4 = 115;
constexpr uint32_t F6 = 117;
constexpr uint32_t F7 = 118;
constexpr uint32_t Backlight = 195;
// A desktop's keys, beside the phone's.
constexpr uint32_t Space = 32;
constexpr uint32_t VolumeDown = 174;
constexpr uint32_t VolumeUp = 175;
constexpr uint32_t MediaNext = 176;
constexpr uint32_t MediaPrevious = 177;
constexpr uint32_t MediaStop = 178;
constexpr uint32_t MediaPlayPause = 179;
}  // namespace vk

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A point of the display's own orientation `actual` in the program's orientation `drawing`
// (orientations 0, 1, 2, 4), on a drawing area of width × height.
Point TransformPoint(Point p, int actual, int drawing, int width, int height);
// An arrow key turned the same way; other keys unchanged.
uint32_t RotateArrowKey(uint32_t key, int actual, int drawing);

// Messages 512, 513, 514 with the point in the display's orientation (x low 16 bits, y high
// 16 bits of the second parameter).
void OnPointerMessage(uint32_t message, intptr_t packedPoint);
void OnKeyDown(uint32_t virtualKey);
void OnKeyUp(uint32_t virtualKey);

// The kinetic step of the current screen, after each animation frame (timer 1029).
void KineticStep();

// For tests: the pointer, travel, seek and tap state back to rest.
void ResetInputState();

}  // namespace qmv::app
