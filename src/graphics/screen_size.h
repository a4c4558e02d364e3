// The drawing area: its size after the orientation rules, the display's turn and the one the
// program draws in, and the layout's scale. Start-up sets the size and turns; the layout pass
// exchanges width and height after a quarter turn. UI thread only.
#pragma once

namespace qmv::graphics {

inline int ScreenWidth = 0;
inline int ScreenHeight = 0;
inline int DisplayOrientation = 0;  // the system's rotation: 0, 1 (90), 2 (180), 4 (270)
inline int DrawOrientation = 0;     // the rotation the program draws in

// 1 on screens of 192 dpi or more, else 0; fixed during static initialisation.
extern const int ScaleShift;
// Layout units: n at the screen's scale (n << shift).
constexpr int Units(int n, int shift) { return n << shift; }
inline int Units(int n) { return n << ScaleShift; }

}  // namespace qmv::graphics
