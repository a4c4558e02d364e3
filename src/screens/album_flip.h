// The album-flip view.
#pragma once

namespace qmv::screens {

// The per-frame steps of the view's animation, then its content and its buttons.
void StepAlbumFlip();
void DrawAlbumFlip();
void DrawAlbumFlipButtons();
// Timer 1040: prepares the neighbouring albums.
void OnNeighbourTimer();
// Turns the view to the current track's album (while the view is on screen).
void TurnToCurrentAlbum();

}  // namespace qmv::screens
