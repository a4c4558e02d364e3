/*
 * Chooses where frames are shown and gives the input sources their shared message format.
 * SystemDevices forwards the frame buffer to fbdev, the bitmap to the SDL window, and the primary
 * surface to that window or to memory, as QMV_DISPLAY and the presence of a display decide. The
 * free functions report the back-end number and the rotation, pack pointer and key parameters, and
 * log posted input for tests.
 */
#include "platform/display_device.h"


#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/display_device_parts.h"
#include "platform/message_box.h"

namespace qmv::platform {

namespace {

constexpr const char* FrameBufferPath = "/dev/fb0";
constexpr const char* FrameBufferRotation = "/sys/class/graphics/fb0/rotate";

// The match is exact and case-sensitive; an unset variable matches no name.
bool DisplayNamed(const char* name) {
    const char* display = std::getenv("QMV_DISPLAY");
    return display && std::strcmp(display, name) == 0;
}

// The frame buffer from fbdev; the primary surface and the bitmap from the SDL window
// where one can be shown, else the primary surface from memory.
class SystemDevices final : public DisplayDevice {
public:
    SystemDevices()
        : frameBuffer_(display_parts::MakeFbdevDevice(FrameBufferPath)),
          window_(display_parts::MakeSdlDevice()),
          memory_(display_parts::MakeOffscreenDevice()) {}

    bool OpenFrameBuffer(FrameBufferDescription& d) override { return frameBuffer_->OpenFrameBuffer(d); }
    void CloseFrameBuffer() override { frameBuffer_->CloseFrameBuffer(); }

    bool OpenPrimarySurface(WindowHandle window, PixelSize& size) override {
        // The choice is made at each opening and remembered, so that locking, unlocking and
        // closing reach the device that was opened. Before that, and after closing, surface_ is
        // null and locking returns false.
        surface_ = UseWindow() ? window_.get() : memory_.get();
        return surface_->OpenPrimarySurface(window, size);
    }
    bool LockPrimarySurface(LockedSurface& locked) override { return surface_ && surface_->LockPrimarySurface(locked); }
    void UnlockPrimarySurface() override {
        if (surface_) surface_->UnlockPrimarySurface();
    }
    void ClosePrimarySurface() override {
        if (surface_) surface_->ClosePrimarySurface();
        surface_ = nullptr;
    }

    uint16_t* CreateBitmapSection(WindowHandle window, PixelSize& size) override {
        // The bitmap has no counterpart in memory, so without a window the caller gets nullptr.
        return UseWindow() ? window_->CreateBitmapSection(window, size) : nullptr;
    }
    void DeleteBitmapSection() override { window_->DeleteBitmapSection(); }
    bool BlitBitmapSection() override { return window_->BlitBitmapSection(); }
    void CloseWindow() override { window_->CloseWindow(); }
    NativeWindow NativeWindowForGl() const override { return window_->NativeWindowForGl(); }

private:
    // QMV_DISPLAY=sdl or bitmap insists on the window; offscreen refuses it; otherwise it
    // is there when an X or Wayland display is.
    static bool UseWindow() {
        if (DisplayNamed("sdl") || DisplayNamed("bitmap")) return true;
        if (DisplayNamed("offscreen")) return false;
        return DisplayAvailable();
    }

    std::unique_ptr<DisplayDevice> frameBuffer_, window_, memory_;
    DisplayDevice* surface_ = nullptr;
};

}  // namespace

DisplayDevice& SystemDisplayDevice() {
    // Built on the first call and kept until the program exits, so the reference may be stored.
    static SystemDevices devices;
    return devices;
}

int BackEndFromEnvironment() {
    if (DisplayNamed("fb")) return 1;
    // Both names give the primary surface's number; UseWindow is what later tells window from
    // memory.
    if (DisplayNamed("sdl") || DisplayNamed("offscreen")) return 2;
    if (DisplayNamed("bitmap")) return 3;
    return 0;
}

namespace {
std::atomic<int> DesktopTurnValue{0};
}  // namespace

int DesktopTurn() { return DesktopTurnValue.load(); }
// Only 0 and 1 are ever stored; values such as 2 or 4 become upright.
void SetDesktopTurn(int orientation) { DesktopTurnValue = orientation == 1 ? 1 : 0; }

int SystemDisplayOrientation() {
    if (DisplayNamed("offscreen")) return 0;
    // With a window system the simulated turn answers, and the frame buffer's own rotation is not
    // consulted.
    if (DisplayAvailable()) return DesktopTurn();
    std::FILE* file = std::fopen(FrameBufferRotation, "re");
    if (!file) return 0;
    int rotation = 0;
    const bool read = std::fscanf(file, "%d", &rotation) == 1;
    std::fclose(file);
    if (!read) return 0;
    // The kernel counts quarter turns from 0 to 3, whereas the result uses 1, 2 and 4, so 3
    // becomes 4. A file that is missing or unreadable counts as unrotated.
    switch (rotation) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        default: return 0;
    }
}

bool LoadGameInputLibrary() { return true; }
bool GXOpenInput() { return true; }
bool GXCloseInput() { return true; }
void FreeGameInputLibrary() {}

LParam PackPoint(int x, int y) {
    // The masks keep a negative coordinate within its own half: x = -1 fills the low 16 bits and
    // leaves y alone. The point (10, 20) gives 20 * 65536 + 10 = 1310730.
    return static_cast<LParam>(static_cast<uint32_t>(y & 0xFFFF) << 16 | static_cast<uint32_t>(x & 0xFFFF));
}

LParam KeyMessageFlags(bool down, bool repeated) {
    // A first press gives 1, a repeat 0x40000001 and a release 0xC0000001.
    uint32_t flags = 1;
    if (!down || repeated) flags |= 1u << 30;
    if (!down) flags |= 1u << 31;
    return static_cast<LParam>(flags);
}

void LogInputMessage(uint32_t message, WParam wParam, LParam lParam) {
    static std::mutex lock;
    // The variable is read once, at the first call; setting it later has no effect.
    static std::FILE* file = [] {
        const char* path = std::getenv("QMV_TEST_INPUT_LOG");
        return path && *path ? std::fopen(path, "ae") : nullptr;
    }();
    if (!file) return;
    std::lock_guard guard(lock);
    std::fprintf(file, "%u %llu %lld\n", message, static_cast<unsigned long long>(wParam),
                 static_cast<long long>(lParam));
    // Flushed line by line so that a test can read the log while the program is still running.
    std::fflush(file);
}

}  // namespace qmv::platform
