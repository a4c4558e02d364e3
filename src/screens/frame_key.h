// What a screen adds to the frame's key when the frame composition cannot see it for
// itself. The frame composition draws a frame only when its key changed since the last one,
// and stops the animation timer while nothing moves. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::screens {

// The album-flip view's state as one number that changes whenever what the view draws
// changes (the row's position, a turn, a fade, a cover the worker has loaded). The view
// installs it; while none is installed the view counts as moving on every tick.
inline uint64_t (*AlbumFlipFrameKey)() = nullptr;

}  // namespace qmv::screens
