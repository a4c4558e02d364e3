// The now-playing screen.
#pragma once

namespace qmv::screens {

void DrawNowPlaying();

}  // namespace qmv::screens
