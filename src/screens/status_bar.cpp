#include "screens/status_bar.h"

namespace qmv::screens {

void DrawStatusBar() {}
void DrawScrollIndicator() {}

}  // namespace qmv::screens
