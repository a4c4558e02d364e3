// The screen record and the display back-ends: the raw frame buffer, the primary surface
// ("DirectDraw") and the bitmap section ("GDI"), chosen from the manufacturer string with
// fall-backs. Every frame is drawn into the 16-bit back buffer and copied to the screen by
// Present. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "graphics/canvas.h"
#include "graphics/pixel_format.h"
#include "graphics/renderer_state.h"
#include "platform/display_device.h"
#include "platform/window.h"

namespace qmv::graphics {

inline constexpr int BackEndRawFrameBuffer = 1;
inline constexpr int BackEndDirectDraw = 2;
inline constexpr int BackEndGdiBitmap = 3;

inline constexpr int ErrorNoBackEnd = 100;
inline constexpr int ErrorNoMemory = 102;
inline constexpr int ErrorSuspended = 105;
inline constexpr int ErrorMissingColour = 113;

struct Screen {
    Canvas canvas;
    PixelFormat format = Rgb565;
    int backEnd = BackEndDirectDraw;
    int viewOrientation = 0;  // 0, 1 or 4: the value last given to SetView
    int32_t width = 0;        // of the back buffer
    int32_t height = 0;
    // The device's layout after the negative-stride rule; Present copies into it.
    int32_t deviceXStride = 0;
    int32_t deviceYStride = 0;
    int bitsPerPixel = 16;
    uint8_t* frameBuffer = nullptr;  // raw frame buffer: where Present copies to
    // Primary surface: where the copy starts relative to the locked address (non-zero only
    // when the surface was laid out with a negative stride).
    ptrdiff_t surfaceOffset = 0;
    uint8_t* viewOrigin1 = nullptr;  // back buffer + y stride * (height - 1)
    uint8_t* viewOrigin4 = nullptr;  // back buffer + x stride * (width - 1)
    platform::WindowHandle window = 0;
    platform::DisplayDevice* device = nullptr;  // the devices the back-end was set up on
    bool frameBufferOpen = false;
    bool primarySurfaceOpen = false;
    uint16_t* bitmap = nullptr;  // bitmap section: its memory is the back buffer
    bool gameInputLoaded = false;
    bool testPattern = false;  // QMV_TEST_PATTERN=1, see Present
    bool suspended = false;
    int lastError = 0;
    std::unique_ptr<uint16_t[]> backBufferMemory;  // when the back-end does not provide it
    // Called with every presented frame (tests); never per pixel.
    void (*frameObserver)(const Screen& screen) = nullptr;
    uint32_t presentedFrames = 0;
    Renderer renderer;  // graphics/gl_renderer.h
};

// The one screen of the program.
inline Screen MainScreen;

// The devices OpenDisplay sets the back-ends up on; nullptr (the default) gives the
// system's. Tests hand in a double.
void SetDisplayDevice(platform::DisplayDevice* device);

// The back-end a manufacturer string asks for first, by prefix: the frame buffer for the
// HTC family, the bitmap for "Palm Treo 800w", otherwise the given default.
int DetectBackEnd(std::u16string_view manufacturer, int defaultBackEnd);

// Opens the display on the window. backEnd: in, the default (2); out, the one in use.
// The detection table picks the first back-end (QMV_DISPLAY overrides it), the others
// follow as fall-backs. False with error 100 when none works, 102 without memory for the
// back buffer; errno is then set to ENODEV or ENOMEM for the start-up's report.
bool OpenDisplay(Screen& screen, platform::WindowHandle window, int& backEnd);
// Gives the screen a zeroed back buffer of width x height with plain strides and the view
// of orientation 0. False with error 102 when it cannot be allocated.
bool AllocateBackBuffer(Screen& screen, int32_t width, int32_t height);
// Turns the DrawingView to orientation 0, 1 or 4 (anything else counts as 0); returns the
// view width. The bitmap back-end makes its bitmap (and so the back buffer) anew first.
int SetView(Screen& screen, int orientation);
// False with error 105 while suspended.
bool BeginFrame(Screen& screen);
bool EndFrame(Screen& screen);
// Copies the back buffer to the screen; false with error 105 while suspended, or when the
// surface cannot be locked. QMV_TEST_PATTERN=1 first fills the back buffer with
// TestPatternPixel (end-to-end pixel tests).
bool Present(Screen& screen);
void SuspendDisplay(Screen& screen);
void ResumeDisplay(Screen& screen);
void CloseDisplay(Screen& screen);
// The system's display orientation (0, 1, 2 or 4).
int QueryOrientation();

// The test pattern's pixel at column x, row y of the back buffer, in the screen's format:
// every bit of every channel changes somewhere within 64 x 64, and full white is there.
inline uint16_t TestPatternPixel(int32_t x, int32_t y, bool rgb555) {
    const uint32_t r = static_cast<uint32_t>(x) & 31u;
    const uint32_t g = static_cast<uint32_t>(x + 2 * y) & 63u;
    const uint32_t b = static_cast<uint32_t>(y) & 31u;
    if (rgb555) return static_cast<uint16_t>(r << 10 | (g >> 1) << 5 | b);
    return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

}  // namespace qmv::graphics
