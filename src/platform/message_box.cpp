/*
 * Tries an SDL dialog when the environment names a display, and falls back to standard error when
 * there is none or SDL fails.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace qmv::platform {

bool DisplayAvailable() {
    const char* display = std::getenv("QMV_DISPLAY");
    // Checked first, so it overrides a set DISPLAY; other values change nothing.
    if (display && std::strcmp(display, "offscreen") == 0) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set but empty counts as no display.
    return (x && *x) || (wayland && *wayland);
}

void ShowMessageBox(std::u16string_view text, std::u16string_view caption) {
    std::string body = ToUtf8(text);
    std::string title = ToUtf8(caption);
    // SDL returns 0 on success, after the user closes the box.
    if (DisplayAvailable() &&
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), body.c_str(), nullptr) == 0) {
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
}

void ShowWaitCursor(bool) {
    // The program draws full screen and has no pointer of its own to change.
}

}  // namespace qmv::platform
