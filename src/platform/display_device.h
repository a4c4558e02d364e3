// The devices a frame can be shown on, and the window's visible face.
//
// Three roles, as the display code numbers its back-ends:
//   the raw frame buffer   Linux fbdev: /dev/fb0 mapped, the device's own strides and format;
//   the primary surface    an SDL2 streaming texture in 5-6-5 (locked, written, unlocked and
//                          shown at every frame), or, off screen, a 5-6-5 surface in memory;
//   the bitmap section     a 5-5-5 bitmap with its rows bottom-up, blitted into the SDL
//                          window's surface.
// While an SDL window is open it is the main window's face: pointer, key, focus and close
// events become the window's messages (posted, on the UI thread), and showing, raising and
// minimising the main window act on it. While the frame buffer is shown, the console's
// touch screen and keys do the same (platform/console_input.h). UI thread only, unless a
// call says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gl_loader.h"
#include "platform/screen_metrics.h"
#include "platform/window.h"

namespace qmv::platform {

// The raw frame buffer as the device describes it.
struct FrameBufferDescription {
    int format = 0;  // 1: 5-6-5, 2: 5-5-5, anything else: a layout the program cannot draw
    int bitsPerPixel = 0;
    uint8_t* frame = nullptr;  // the first pixel of the visible area
    int32_t xStride = 0;       // bytes between horizontally adjacent pixels, signed
    int32_t yStride = 0;       // bytes between vertically adjacent pixels, signed
    int32_t width = 0;
    int32_t height = 0;
};

// A locked primary surface: where its first pixel lies and how it is laid out.
struct LockedSurface {
    uint8_t* address = nullptr;
    int32_t xPitch = 0;  // bytes
    int32_t pitch = 0;   // bytes per row
    int bitsPerPixel = 0;
};

class DisplayDevice {
public:
    virtual ~DisplayDevice() = default;

    // The raw frame buffer. The description stays valid until CloseFrameBuffer.
    virtual bool OpenFrameBuffer(FrameBufferDescription& description) = 0;
    virtual void CloseFrameBuffer() = 0;

    // The primary surface of a window; size gives the wanted size and returns the real one.
    virtual bool OpenPrimarySurface(WindowHandle window, PixelSize& size) = 0;
    // Waits while the surface is busy; false when it cannot be locked.
    virtual bool LockPrimarySurface(LockedSurface& locked) = 0;
    // Unlocking shows what was written.
    virtual void UnlockPrimarySurface() = 0;
    virtual void ClosePrimarySurface() = 0;

    // A 5-5-5 bitmap for a window, width x height, rows bottom-up; its memory is the
    // device's and lives until DeleteBitmapSection. nullptr when it cannot be made.
    virtual uint16_t* CreateBitmapSection(WindowHandle window, PixelSize& size) = 0;
    virtual void DeleteBitmapSection() = 0;
    // Copies the bitmap into the window, flipped so that its first memory row is the top.
    virtual bool BlitBitmapSection() = 0;

    // Ends the window the surface or bitmap was shown in (a bitmap made anew keeps it).
    virtual void CloseWindow() {}

    // The window system's handles of the window shown, for EGL; kind Headless without one.
    virtual NativeWindow NativeWindowForGl() const { return {}; }
};

// The machine's devices: fbdev for the frame buffer; an SDL window for the primary surface
// and the bitmap where an X or Wayland display exists, else the primary surface in memory.
// QMV_DISPLAY=offscreen keeps everything in memory; QMV_DISPLAY=sdl asks for the SDL
// window even when no display seems to be there.
DisplayDevice& SystemDisplayDevice();

// QMV_DISPLAY as a back-end number: "fb" 1, "sdl" 2, "bitmap" 3, "offscreen" 2; 0 when unset
// or not one of these.
int BackEndFromEnvironment();

// The system's display rotation: 0, 1 (90°), 2 (180°) or 4 (270°). Under a window system
// the panel is the window system's business and this is 0; on the console it is the frame
// buffer's rotation.
int SystemDisplayOrientation();

// The desktop window stands for a phone that can be turned on its side: key F9 of the
// window turns it between upright (0) and on its side (1), as the display settings of a
// phone report a turned panel, and the window then tells the main window that the
// settings changed. The window's picture stays where it is; what the window reports
// turns with it: pointer positions arrive in the turned panel's coordinates. Any thread.
inline constexpr uint32_t DesktopTurnKey = 120;  // F9
int DesktopTurn();
void SetDesktopTurn(int orientation);

// The fbdev pixel layout as a frame-buffer format: 1 for 16-bit 5-6-5, 2 for 16-bit 5-5-5
// (red at the top, blue at the bottom), 0 for anything else.
int FrameBufferFormat(int bitsPerPixel, int redOffset, int redLength, int greenOffset, int greenLength,
                      int blueOffset, int blueLength);

// The game-input library of the phone has nothing to do on Linux; its calls stay so that
// the display code keeps its order. Always succeed.
bool LoadGameInputLibrary();
bool GXOpenInput();
bool GXCloseInput();
void FreeGameInputLibrary();

// Presented frames, for `qmvctl snapshot FILE`: the socket verb "SNAPSHOT <absolute path>"
// waits up to SnapshotWaitMs for the next frame offered here and writes it as a PNG.
inline constexpr uint32_t SnapshotWaitMs = 10000;
void EnableFrameSnapshots();
// Somebody waits for the next presented frame: a screen that rests without presenting
// presents one for it.
bool FrameSnapshotWaiting();
void DisableFrameSnapshots();
// Cheap unless a snapshot is waiting; then the frame is copied. Test hook:
// QMV_TEST_FIRST_FRAME=<file> receives the monotonic clock's nanoseconds at the first frame. rows is the pixel count
// between rows (the frame is packed within a row).
void OfferPresentedFrame(const uint16_t* pixels, int32_t width, int32_t height, int32_t rowPixels, bool rgb555);

// The input messages' parameters, as every source of input gives them: a pointer's
// position with x in the low 16 bits and y in the high 16 bits; a key's flags with the
// repeat count 1, bit 30 the key's previous state (down when repeated or released) and
// bit 31 set when released.
LParam PackPoint(int x, int y);
LParam KeyMessageFlags(bool down, bool repeated);

// Test hook: QMV_TEST_INPUT_LOG=<file> appends every input message the window posts as
// "<message> <wParam> <lParam>" lines, so that an end-to-end test can check the
// translation of real X events.
void LogInputMessage(uint32_t message, WParam wParam, LParam lParam);

}  // namespace qmv::platform
