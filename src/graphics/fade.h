// Fading the whole screen to black and back, one presented frame per level.
#pragma once

#include <cstdint>

namespace qmv::graphics {

// Darkens the back buffer through levels 31, 31 - step, ... above 5, presenting each, then
// presents black. A step of 0 counts as 1. False when the display is suspended.
bool FadeOut(int32_t step);
// Shows the current back buffer darkened through levels 5, 5 + step, ... up to 32. False
// when the display is suspended or the copy cannot be allocated.
bool FadeIn(int32_t step);

}  // namespace qmv::graphics
