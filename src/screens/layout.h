// Layout units and the values every screen is laid out with.
#pragma once

#include <cstdint>

namespace qmv::screens {

// 1 on screens of 192 dpi or more, else 0; fixed during static initialisation.
extern const int ScaleShift;
constexpr int Units(int n, int shift) { return n << shift; }
inline int Units(int n) { return n << ScaleShift; }

inline int TopBarHeight = 0;       // the title bar: 50 units, 60 with AlbumLayout 2
inline int LayoutOrientation = 0;  // the orientation the layout was last computed for

// The start-up values that depend on the screen size: cover sizes, font heights, the
// album-flip cover size and centre offset.
void ComputeStartupValues(int width, int height);
void LoadSkin();
// Lays out the screens for the current orientation (both passes).
void ComputeLayouts();
void DrawBottomBar();
void DrawCreditLine();

}  // namespace qmv::screens
