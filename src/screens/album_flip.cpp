#include "screens/album_flip.h"

namespace qmv::screens {

void StepAlbumFlip() {}
void DrawAlbumFlip() {}
void DrawAlbumFlipButtons() {}
void OnNeighbourTimer() {}
void TurnToCurrentAlbum() {}

}  // namespace qmv::screens
