// The now-playing screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace qmv::screens {

// The information panel is wanted (saved as LastShowSlide).
inline bool InfoPanelShown = false;
// The album's track list is shown instead of the cover.
inline bool TrackListShown = false;

void DrawNowPlaying();

// The transport's texts, made into the screen's text pictures.
void RenderTrackTexts(std::u16string_view title, std::u16string_view artist, std::u16string_view album);
void RenderTimeTexts(std::u16string_view elapsed, std::u16string_view remaining);
void RenderAlbumCounterText(std::u16string_view text);
// The progress knob at a seek target while the user chooses it.
void MoveProgressKnob(int32_t seconds);
// The track list's scroll offset back to 0 and its range for `trackCount` rows.
void ResetTrackListScroll(int32_t trackCount);
// From the music list: the cover view with the information panel closed, slid in.
void SlideToNowPlaying();

// Pointer input of the screen, in drawing coordinates: the press records what is under
// the point, moves drag the knobs, the release acts on a tap.
void NowPlayingPenDown(int x, int y);
void NowPlayingPenMove(int x, int y);
void NowPlayingPenUp(int x, int y);

}  // namespace qmv::screens
