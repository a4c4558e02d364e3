// The screen record and the display operations. For now a single off-screen back-end:
// a 5-6-5 back buffer in memory whose presented frames an observer may look at. The
// frame-buffer, window-surface and bitmap back-ends take their place behind the same
// operations. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/canvas.h"
#include "graphics/pixel_format.h"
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
    bool suspended = false;
    int lastError = 0;
    platform::WindowHandle window = 0;
    std::unique_ptr<uint16_t[]> backBufferMemory;  // when the back-end does not provide it
    // Called with every presented frame (snapshots, tests); never per pixel.
    void (*frameObserver)(const Screen& screen) = nullptr;
    uint32_t presentedFrames = 0;
};

// The one screen of the program.
inline Screen MainScreen;

// Opens the display. For now: an off-screen 5-6-5 back buffer of the size QMV_SCREEN=WxH
// gives (480x800 by default); backEnd stays as given.
bool OpenDisplay(Screen& screen, platform::WindowHandle window, int& backEnd);
// Gives the screen a zeroed back buffer of width x height with plain strides and the view
// of orientation 0. False with error 102 when it cannot be allocated.
bool AllocateBackBuffer(Screen& screen, int32_t width, int32_t height);
// Turns the DrawingView to orientation 0, 1 or 4 (anything else counts as 0); returns the
// view width.
int SetView(Screen& screen, int orientation);
// False with error 105 while suspended.
bool BeginFrame(Screen& screen);
bool EndFrame(Screen& screen);
bool Present(Screen& screen);
void SuspendDisplay(Screen& screen);
void ResumeDisplay(Screen& screen);
void CloseDisplay(Screen& screen);
// The system's display orientation (0, 1, 2 or 4).
int QueryOrientation();

}  // namespace qmv::graphics
