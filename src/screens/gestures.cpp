/*
 * Records where and when a press begins and judges taps against that record. StartMotion has to
 * run at the press, because WithinTapSquare and PressHeldForTap measure from the point and time it
 * stores. NowPlayingTap keeps the last single tap between calls and opens the album-flip view when
 * a second one matches it.
 */
#include "screens/gestures.h"

#include <cstdlib>

#include "graphics/screen_size.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "screens/album_flip.h"
#include "screens/scroll_views.h"

namespace qmv::screens {

namespace {
constexpr uint32_t ShortestTapMs = 26;
constexpr uint32_t DoubleTapMs = 500;
}  // namespace

bool WithinTapSquare(int x, int y) {
    const int square = graphics::Units(10);
    return std::abs(x - PressX) <= square && std::abs(y - PressY) <= square;
}

// Measured by the times the press and the release happened, not when they are handled:
// a tap read late, together with its press, is still a tap.
bool PressHeldForTap() { return platform::MessageTime() - PressTick >= ShortestTapMs; }

void StartMotion(int x, int y) {
    uint32_t now = platform::GetTickCount();
    PressX = x;
    PressY = y;
    PressTick = platform::MessageTime();
    LastMoveTick = now;
    MotionX = {};
    MotionY = {};
    for (bool& f : FlingActive) f = false;
}

void BeginTouchGesture(int x, int y) {
    TouchGesture = true;
    StartMotion(x, y);
}

bool NowPlayingTap(int x, int y) {
    if (!PressHeldForTap()) return false;
    const uint32_t now = platform::MessageTime();
    const int reach = graphics::Units(40);
    // Unsigned subtraction keeps the interval right across a wrap of the millisecond counter: 0x10
    // - 0xFFFFFFF0 is 32.
    if (LastTapValid && now - LastTapTick <= DoubleTapMs && std::abs(x - LastTapX) <= reach &&
        std::abs(y - LastTapY) <= reach) {
        // Clearing the stored tap makes a quick third tap count as a first one.
        LastTapValid = false;
        EnterAlbumFlip(0);
        return true;
    }
    LastTapValid = true;
    LastTapTick = now;
    LastTapX = x;
    LastTapY = y;
    return false;
}

void StopKineticScrolling() {
    MotionX = {};
    MotionY = {};
    for (bool& f : FlingActive) f = false;
}

}  // namespace qmv::screens
