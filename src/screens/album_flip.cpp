#include "screens/album_flip.h"

namespace qmv::screens {

void AlbumFlipPenDown(int, int) {}
void AlbumFlipPenUp(int, int) {}
void EnterAlbumFlip(int) {}

void StepAlbumFlip() {}
void DrawAlbumFlip() {}
void DrawAlbumFlipButtons() {}
void OnNeighbourTimer() {}
void TurnToCurrentAlbum() {}

}  // namespace qmv::screens
