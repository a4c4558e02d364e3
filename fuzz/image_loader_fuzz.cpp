// Feeds arbitrary bytes to the picture loader at natural size and fitted into a cover box,
// in both pixel formats. Any crash, leak or undefined behaviour is a finding; a false is not.
#include <cstddef>
#include <cstdint>

#include "graphics/image_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::graphics;
    static Surface surface;  // reused, as the loader's callers reuse theirs
    Screen screen;
    screen.format = size % 2 ? Rgb555 : Rgb565;
    if (LoadPictureBytes(surface, screen, data, size, FitNaturalSize, 0, 0)) {
        volatile uint16_t last = surface.pixels[static_cast<size_t>(surface.width) * surface.height - 1];
        (void)last;
    }
    LoadPictureBytes(surface, screen, data, size, FitInsideBox, 37, 37);
    return 0;
}
