// The album-flip view drawn by the OpenGL ES renderer.
#include "screens/album_flip.h"
#include "screens/album_flip_parts.h"

namespace qmv::screens::flip {

bool DrawRowWithRenderer(float) { return false; }
void ForgetTextures() {
    for (int32_t& owner : AlbumFlip.textureOwner) owner = NoOwner;
}
bool StepWithRenderer(int, bool) { return false; }
bool TurnPanelWithRenderer(bool) { return false; }
void QuarterTurnWithRenderer(const graphics::Surface&, int, int, float, float, bool) {}

}  // namespace qmv::screens::flip
