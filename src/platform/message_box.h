// Message boxes and the cursor. Where a display exists the box is a real dialog; without
// one (no X or Wayland display, or QMV_DISPLAY=offscreen) the text goes to standard error
// and nothing blocks.
#pragma once

#include <string_view>

namespace qmv::platform {

void ShowMessageBox(std::u16string_view text, std::u16string_view caption);
bool DisplayAvailable();

// The wait cursor while the program starts.
void ShowWaitCursor(bool on);

}  // namespace qmv::platform
