// The status bar every screen shows, and the lists' scroll indicator.
#pragma once

namespace qmv::screens {

void DrawStatusBar();
void DrawScrollIndicator();

}  // namespace qmv::screens
