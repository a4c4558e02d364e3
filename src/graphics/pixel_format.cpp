/*
 * Packs a colour for MainScreen, reading its format on each call.
 */
#include "graphics/pixel_format.h"

#include "graphics/display.h"

namespace qmv::graphics {

uint16_t MakeColour(int red, int green, int blue) {
    return MakeColour(MainScreen.format, red, green, blue);
}

}  // namespace qmv::graphics
