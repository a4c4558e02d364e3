// The status bar every screen shows across its top edge, and the lists' scroll indicator.
// Both are drawn over the screen's content on every frame, from values kept elsewhere (the
// phone status, the battery, the list's scroll state). UI thread only.
#pragma once

#include <cstdint>

#include "graphics/surface.h"

namespace qmv::screens {

// The bar is wanted (the album-flip transitions clear it while they run), and its opacity,
// 0..32, which moves by 4 a frame towards 32 while it is wanted and towards 0 otherwise.
inline uint8_t StatusBarWanted = 1;
inline uint8_t StatusBarOpacity = 0;

// Where each status symbol lies in the strip system.png, in pixels at the small scale.
struct StatusSymbol {
    int32_t x;
    int32_t width;
};
inline constexpr StatusSymbol StatusSymbolTable[8] = {
    {0, 21},    // battery outline
    {23, 18},   // ring profile, any other mode
    {45, 18},   // ring profile, normal
    {66, 18},   // ring profile, vibrate
    {89, 13},   // Bluetooth on
    {110, 21},  // Wi-Fi on
    {152, 17},  // headset or Bluetooth audio
    {170, 18},  // data connection
};


// The scroll indicator's opacity, 0..12.
inline uint8_t ScrollIndicatorLevel = 0;
// The list's scroll scale b = L - H / 4 and the indicator's height c = -(H * H / b), set by
// the list screens with their scroll limits whenever a list is built; both keep their
// last values while a list fits. b = 0 (no list built yet) shows no indicator.
inline int32_t ScrollScale = 0;
inline int32_t ScrollIndicatorHeight = 0;

// The bar for this frame on the main screen, then one step of its fade and of the charging
// animation of the battery gauge.
void DrawStatusBar();
// The same for a drawing area `width` wide at layout scale `shift`.
void DrawStatusBar(int32_t width, int shift);

// The indicator for this frame at the right edge, then one step of its fade.
void DrawScrollIndicator();
void DrawScrollIndicator(int32_t width, int32_t height, int shift, int32_t listClipY, bool touchActive);

}  // namespace qmv::screens
