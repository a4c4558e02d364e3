#include "graphics/display.h"

#include <cstdlib>
#include <new>

namespace qmv::graphics {

namespace {

constexpr int32_t DefaultWidth = 480;
constexpr int32_t DefaultHeight = 800;
constexpr int32_t MaxScreenSide = 8192;

// "WxH" with both sides in 1..8192; anything else gives the default.
void ScreenSizeFromEnvironment(int32_t& width, int32_t& height) {
    width = DefaultWidth;
    height = DefaultHeight;
    const char* text = std::getenv("QMV_SCREEN");
    if (!text) return;
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return;
    const char* second = end + 1;
    const long h = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return;
    if (w < 1 || h < 1 || w > MaxScreenSide || h > MaxScreenSide) return;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
}

// Forgets the back buffer and its view; the fill colour stays.
void ResetCanvas(Canvas& canvas) {
    const ColourValue fill = canvas.fillColour;
    canvas = Canvas{};
    canvas.fillColour = fill;
}

}  // namespace

bool AllocateBackBuffer(Screen& screen, int32_t width, int32_t height) {
    Canvas& c = screen.canvas;
    screen.backBufferMemory.reset();
    ResetCanvas(c);
    if (width < 1 || height < 1 || width > MaxScreenSide || height > MaxScreenSide) {
        screen.lastError = ErrorNoMemory;
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    screen.backBufferMemory.reset(new (std::nothrow) uint16_t[count]());
    if (!screen.backBufferMemory) {
        screen.lastError = ErrorNoMemory;
        return false;
    }
    screen.width = width;
    screen.height = height;
    c.backBuffer = screen.backBufferMemory.get();
    c.width = width;
    c.height = height;
    c.xStride = 2;
    c.yStride = 2 * width;
    c.pixelCount = static_cast<uint32_t>(count);
    c.byteSize = static_cast<uint32_t>(count * 2);
    SetView(screen, 0);
    return true;
}

bool OpenDisplay(Screen& screen, platform::WindowHandle window, int& backEnd) {
    CloseDisplay(screen);
    screen.window = window;
    screen.backEnd = backEnd;
    screen.format = Rgb565;
    int32_t width = 0, height = 0;
    ScreenSizeFromEnvironment(width, height);
    if (!AllocateBackBuffer(screen, width, height)) return false;
    SetView(screen, QueryOrientation());
    return true;
}

int SetView(Screen& screen, int orientation) {
    Canvas& c = screen.canvas;
    DrawingView& v = c.view;
    auto* base = reinterpret_cast<uint8_t*>(c.backBuffer);
    if (!base) {
        v = DrawingView{};
    } else if (orientation == 1) {
        v = {base + static_cast<ptrdiff_t>(c.yStride) * (c.height - 1), c.height, c.width, -c.yStride, c.xStride};
    } else if (orientation == 4) {
        v = {base + static_cast<ptrdiff_t>(c.xStride) * (c.width - 1), c.height, c.width, c.yStride, -c.xStride};
    } else {
        v = {base, c.width, c.height, c.xStride, c.yStride};
    }
    screen.viewOrientation = (orientation == 1 || orientation == 4) ? orientation : 0;
    return v.width;
}

bool BeginFrame(Screen& screen) {
    if (!screen.suspended) return true;
    screen.lastError = ErrorSuspended;
    return false;
}

bool EndFrame(Screen& screen) {
    return BeginFrame(screen);
}

bool Present(Screen& screen) {
    if (screen.suspended) {
        screen.lastError = ErrorSuspended;
        return false;
    }
    if (!screen.canvas.backBuffer) return false;
    ++screen.presentedFrames;
    if (screen.frameObserver) screen.frameObserver(screen);
    return true;
}

void SuspendDisplay(Screen& screen) {
    screen.suspended = true;
}

void ResumeDisplay(Screen& screen) {
    screen.suspended = false;
}

void CloseDisplay(Screen& screen) {
    screen.backBufferMemory.reset();
    ResetCanvas(screen.canvas);
    screen.width = 0;
    screen.height = 0;
}

int QueryOrientation() {
    return 0;
}

}  // namespace qmv::graphics
