// Touches and keys, turned into the current screen's presses, drags and commands: the
// orientation transform, drag speed, kinetic scrolling, the screens' swipe gestures and the
// key commands. UI thread only.
#pragma once

#include <cstdint>

#include "app/scroll_views.h"

namespace qmv::app {

// Where the pointer is and where the current press began, in drawing coordinates (pixels).
inline int PointerX = 0, PointerY = 0;
inline int PressX = 0, PressY = 0;
inline uint32_t PressTick = 0;
inline uint32_t LastMoveTick = 0;
inline bool PointerDown = false;   // a finger is on the screen
// The current screen's press handler began a drag of its content (BeginTouchGesture); the
// list screens are always dragged while a finger is down.
inline bool TouchGesture = false;
// The finger has stayed within 10 units of the press point on both axes; the screens act
// on a tap only while this holds.
inline bool TapCandidate = false;
// A swipe gesture has fired during this press; the rest of the press fires none.
inline bool SwipeDone = false;

// The finger's movement along one axis: `travel` (pixels, signed, positive when the finger
// moves up or left) and `travelTime` (ms) since the last change of direction, and the last
// two speeds (pixels per second, absolute).
struct AxisMotion {
    double travel = 0.0;
    int32_t travelTime = 0;
    double speed = 0.0;
    double previousSpeed = 0.0;
};
inline AxisMotion MotionY, MotionX;

// Key seeking on the now-playing screen: key-downs of Left or Right in the current press.
inline int32_t SeekRepeatCount = 0;

// The last single tap of the now-playing screen, for the double tap.
inline bool LastTapValid = false;
inline uint32_t LastTapTick = 0;
inline int LastTapX = 0, LastTapY = 0;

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

// Whether (x, y) lies within 10 units of the press point on both axes.
bool WithinTapSquare(int x, int y);
// The current press has lasted the 26 ms a tap needs.
bool PressHeldForTap();

// Called by a screen's press handler when the press starts a drag of its content: the
// press point and time are kept, the travel and speeds start from 0 and any fling stops.
void BeginTouchGesture(int x, int y);
// A tap on the now-playing screen's top area at release: a tap counts when the press lasted
// at least 26 ms; a second one within 500 ms and 40 units of the last opens the album-flip
// view unturned. True for that double tap (the tap is then forgotten).
bool NowPlayingTap(int x, int y);

// The kinetic step of the current screen, after each animation frame (timer 1029).
void KineticStep();
// Stops a running kinetic scroll or fling and zeroes its velocities.
void StopKineticScrolling();

// For tests: the pointer, travel, seek and tap state back to rest.
void ResetInputState();

}  // namespace qmv::app
