// The finger on the screen as the screens' press handlers see it: where it is, where the
// press began, its travel and speeds, and the tap rules. The input code fills it from the
// pointer messages; the screens read it and begin drags. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::screens {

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

// The last single tap of the now-playing screen, for the double tap.
inline bool LastTapValid = false;
inline uint32_t LastTapTick = 0;
inline int LastTapX = 0, LastTapY = 0;

// Whether (x, y) lies within 10 units of the press point on both axes.
bool WithinTapSquare(int x, int y);
// The current press has lasted the 26 ms a tap needs.
bool PressHeldForTap();

// A press starts at (x, y) now: the point and time are kept, the travel and speeds start
// from 0 and any fling stops.
void StartMotion(int x, int y);
// Called by a screen's press handler when the press starts a drag of its content.
void BeginTouchGesture(int x, int y);
// A tap on the now-playing screen's top area at release: a tap counts when the press lasted
// at least 26 ms; a second one within 500 ms and 40 units of the last opens the album-flip
// view unturned. True for that double tap (the tap is then forgotten).
bool NowPlayingTap(int x, int y);

// Stops a running kinetic scroll or fling and zeroes its velocities.
void StopKineticScrolling();

}  // namespace qmv::screens
