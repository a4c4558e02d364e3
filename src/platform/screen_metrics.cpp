/*
 * Reads the screen's size and density from the environment on each call, with fixed defaults for
 * an unset or malformed variable.
 */
#include "platform/screen_metrics.h"

#include <cstdio>
#include <cstdlib>

namespace qmv::platform {

PixelSize ScreenPixelSize() {
    PixelSize size{480, 800};
    if (const char* text = std::getenv("QMV_SCREEN")) {
        int w = 0, h = 0;
        char tail = 0;
        // The %c must find nothing: "480x800" converts two items, "480x800px" three and is
        // refused.
        if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192) size = {w, h};
    }
    return size;
}

int ScreenDpi() {
    if (const char* text = std::getenv("QMV_DPI")) {
        char* end = nullptr;
        long dpi = std::strtol(text, &end, 10);
        if (end != text && *end == 0 && dpi > 0 && dpi < 2000) return static_cast<int>(dpi);
    }
    return 192;
}

}  // namespace qmv::platform
