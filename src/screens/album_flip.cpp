#include "screens/album_flip.h"

namespace qmv::screens {

void StepAlbumFlip() {}
void DrawAlbumFlip() {}
void DrawAlbumFlipButtons() {}
void OnNeighbourTimer() {}

}  // namespace qmv::screens
