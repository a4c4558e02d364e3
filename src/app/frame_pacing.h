// When the animation timer composes and presents a frame, and when it sleeps.
//
// What a frame shows is summed up in its key: the screen, the texts and pictures (by the
// surfaces' revision), the knobs' positions, the fades, the scroll offsets, the clock's
// picture, the status symbols and the finger's motion. A tick whose key equals the last
// drawn frame's draws nothing. A frame after which the key stays as it was (no fade, no
// scroll, no count-down moves it) stops the animation timer; the next message the window
// handles starts it again, drawing at once when that message changed the key. UI thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace qmv::app {

// The key of the frame the current state would draw.
std::vector<uint8_t> CurrentFrameKey();

// Tick of timer 1029: the frame when its key changed, the kinetic step, and the timer
// stopped when nothing is left to move.
void AnimationTick();
// Called by the window procedure before every message but the animation tick.
void BeforeWindowMessage(uint32_t message, platform::WParam wParam);
// Called by the window procedure after every message but the animation tick: while the
// animation rests, a message that changed the key draws its frame (no sooner than one
// animation interval after the last) and starts the timer again.
void AfterWindowMessage(uint32_t message, platform::WParam wParam);
// The next tick draws its frame whatever the key (the window was exposed, the display came
// back, the frame was asked for).
void WantFrame();

// The animation timer stands still because nothing moves (not because it was killed).
bool AnimationResting();
// The animation timer was killed by its owner: no message starts it again until it is armed.
void StopResting();

// Frames presented by the animation, for tests and the log of a run.
inline uint64_t AnimationFramesPresented = 0;

// Back to the state before the first frame (tests).
void ResetFramePacing();

}  // namespace qmv::app
