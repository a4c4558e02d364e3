#include "screens/layout.h"

#include "platform/screen_metrics.h"

namespace qmv::screens {

const int ScaleShift = platform::ScreenDpi() >= 192 ? 1 : 0;

void ComputeStartupValues(int, int) {}
void LoadSkin() {}
void ComputeLayouts() {}
void DrawBottomBar() {}
void DrawCreditLine() {}

}  // namespace qmv::screens
