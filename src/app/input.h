// Touches and keys, turned into the current screen's presses, drags and commands.
#pragma once

#include <cstdint>

namespace qmv::app {

// Messages 512, 513, 514 with the point in drawing coordinates' source form (x low 16
// bits, y high 16 bits of the second parameter).
void OnPointerMessage(uint32_t message, intptr_t packedPoint);
void OnKeyDown(uint32_t virtualKey);
void OnKeyUp(uint32_t virtualKey);
// The kinetic scrolling step, after each animation frame.
void KineticStep();
// Stops a running kinetic scroll or fling and zeroes its velocities.
void StopKineticScrolling();

}  // namespace qmv::app
