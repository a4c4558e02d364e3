#include "screens/now_playing.h"

namespace qmv::screens {

void DrawNowPlaying() {}

}  // namespace qmv::screens
