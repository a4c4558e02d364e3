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

// Pointer input of the view.
void AlbumFlipPenDown(int x, int y);
void AlbumFlipPenUp(int x, int y);
// Opens the view turned to an orientation (0, 1 or 4).
void EnterAlbumFlip(int orientation);

}  // namespace qmv::screens
