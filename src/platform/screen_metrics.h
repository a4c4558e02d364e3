// The screen's size and density as the platform reports them.
#pragma once

namespace qmv::platform {

struct PixelSize {
    int width = 0;
    int height = 0;
};

// QMV_SCREEN=WxH, else 480 x 800 (a desktop window and the off-screen display).
PixelSize ScreenPixelSize();
// QMV_DPI=N, else 192.
int ScreenDpi();

}  // namespace qmv::platform
