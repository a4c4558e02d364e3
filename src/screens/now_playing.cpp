#include "screens/now_playing.h"

namespace qmv::screens {

void NowPlayingPenDown(int, int) {}
void NowPlayingPenMove(int, int) {}
void NowPlayingPenUp(int, int) {}

// The screen's drawing comes with the now-playing screen itself; until then the texts are
// kept by the transport only.
void DrawNowPlaying() {}
void RenderTrackTexts(std::u16string_view, std::u16string_view, std::u16string_view) {}
void RenderTimeTexts(std::u16string_view, std::u16string_view) {}
void RenderAlbumCounterText(std::u16string_view) {}
void MoveProgressKnob(int32_t) {}
void ResetTrackListScroll(int32_t) {}
void SlideToNowPlaying() { TrackListShown = false; }

}  // namespace qmv::screens
