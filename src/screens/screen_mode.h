// Which screen is current. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::screens {

// 0 folder browser, 1 music list, 2 now playing, 3 album flip; 4..255 no screen.
inline uint8_t ScreenMode = 1;

}  // namespace qmv::screens
