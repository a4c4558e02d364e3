#include "graphics/display.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "graphics/gl_renderer.h"
#include "platform/system_info.h"

namespace qmv::graphics {

namespace {

constexpr int32_t MaxScreenSide = 8192;

platform::DisplayDevice* InjectedDevice = nullptr;

platform::DisplayDevice& Devices() {
    return InjectedDevice ? *InjectedDevice : platform::SystemDisplayDevice();
}

struct DetectionEntry {
    std::u16string_view prefix;
    int backEnd;
};

// Phones whose display driver hands out its raw frame buffer, and the one whose panel is
// only reached through a bitmap. Everything else goes through the primary surface.
constexpr DetectionEntry DetectionTable[] = {
    {u"HTC", BackEndRawFrameBuffer},    {u"MDA", BackEndRawFrameBuffer},     {u"Xda", BackEndRawFrameBuffer},
    {u"TITA", BackEndRawFrameBuffer},   {u"VOGU", BackEndRawFrameBuffer},    {u"NIKI", BackEndRawFrameBuffer},
    {u"Kaiser", BackEndRawFrameBuffer}, {u"Polaris", BackEndRawFrameBuffer}, {u"P3050", BackEndRawFrameBuffer},
    {u"DIA", BackEndRawFrameBuffer},    {u"RAPH", BackEndRawFrameBuffer},    {u"X1", BackEndRawFrameBuffer},
    {u"Palm Treo 800w", BackEndGdiBitmap},
};

// Where a back-end's set-up says the frame goes and how it is laid out.
struct DeviceLayout {
    uint8_t* frame = nullptr;
    uint8_t* reported = nullptr;  // the frame's address as the set-up found it
    int32_t xStride = 0;
    int32_t yStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int bitsPerPixel = 16;
    PixelFormat format = Rgb565;
};

bool SideFits(int32_t side) { return side >= 1 && side <= MaxScreenSide; }

// Forgets the back buffer and its view; the fill colour stays.
void ResetCanvas(Canvas& canvas) {
    const ColourValue fill = canvas.fillColour;
    canvas = Canvas{};
    canvas.fillColour = fill;
}

// The back buffer's own layout: packed rows, whatever the device's are.
void DescribeBackBuffer(Screen& screen, uint16_t* memory, int32_t width, int32_t height) {
    Canvas& c = screen.canvas;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    screen.width = width;
    screen.height = height;
    c.backBuffer = memory;
    c.width = width;
    c.height = height;
    c.xStride = 2;
    c.yStride = 2 * width;
    c.pixelCount = static_cast<uint32_t>(count);
    c.byteSize = static_cast<uint32_t>(count * 2);
}

bool SetUpRawFrameBuffer(Screen& screen, DeviceLayout& layout) {
    platform::FrameBufferDescription d;
    if (!screen.device->OpenFrameBuffer(d)) return false;
    PixelFormat format = Rgb565;
    if (d.format == 1) {
        format = Rgb565;
    } else if (d.format == 2) {
        format = Rgb555;
    } else {
        screen.device->CloseFrameBuffer();
        return false;
    }
    if (!d.frame || !SideFits(d.width) || !SideFits(d.height) || d.bitsPerPixel != 16) {
        screen.device->CloseFrameBuffer();
        return false;
    }
    layout = {d.frame, d.frame, d.xStride, d.yStride, d.width, d.height, d.bitsPerPixel, format};
    screen.frameBufferOpen = true;
    return true;
}

bool SetUpDirectDraw(Screen& screen, DeviceLayout& layout) {
    platform::DisplayDevice& device = *screen.device;
    platform::PixelSize size = platform::ScreenPixelSize();
    if (!device.OpenPrimarySurface(screen.window, size)) return false;
    platform::LockedSurface locked;
    if (!SideFits(size.width) || !SideFits(size.height) || !device.LockPrimarySurface(locked)) {
        device.ClosePrimarySurface();
        return false;
    }
    device.UnlockPrimarySurface();
    if (!locked.address || locked.bitsPerPixel != 16) {
        device.ClosePrimarySurface();
        return false;
    }
    layout = {locked.address, locked.address, locked.xPitch, locked.pitch, size.width, size.height, 16, Rgb565};
    screen.primarySurfaceOpen = true;
    return true;
}

bool SetUpGdiBitmap(Screen& screen, DeviceLayout& layout) {
    platform::PixelSize size = platform::ScreenPixelSize();
    uint16_t* bits = screen.device->CreateBitmapSection(screen.window, size);
    if (!bits) return false;
    if (!SideFits(size.width) || !SideFits(size.height)) {
        screen.device->DeleteBitmapSection();
        return false;
    }
    screen.bitmap = bits;
    layout = {reinterpret_cast<uint8_t*>(bits), reinterpret_cast<uint8_t*>(bits), 2, 2 * size.width, size.width, size.height, 16, Rgb555};
    return true;
}

// A device that runs its rows or columns backwards is described from its lowest address
// with positive steps, sides exchanged, so that the back buffer can keep its layout.
void NormaliseNegativeStrides(DeviceLayout& d) {
    if (d.xStride < 0) {
        const int32_t oldX = d.xStride, oldWidth = d.width;
        std::swap(d.width, d.height);
        d.yStride = -oldX;
        d.frame += static_cast<ptrdiff_t>(oldX) * (oldWidth - 1);
        d.xStride = 2;
    } else if (d.yStride < 0) {
        const int32_t oldX = d.xStride, oldHeight = d.height;
        std::swap(d.width, d.height);
        d.yStride = oldX;
        d.frame -= static_cast<ptrdiff_t>(2) * (oldHeight - 1);
        d.xStride = 2;
    }
}

// Copies the back buffer into a frame laid out with the device's strides: one copy when
// the layouts agree, a copy per row when the device pads its rows.
void CopyToDevice(const Screen& screen, uint8_t* target) {
    const Canvas& c = screen.canvas;
    const auto* source = reinterpret_cast<const uint8_t*>(c.backBuffer);
    const int32_t xs = screen.deviceXStride, ys = screen.deviceYStride;
    if (xs == 2 && ys == c.yStride) {
        std::memcpy(target, source, c.byteSize);
    } else if (xs == 2) {
        for (int32_t y = 0; y < c.height; ++y)
            std::memcpy(target + static_cast<ptrdiff_t>(ys) * y, source + static_cast<ptrdiff_t>(c.yStride) * y,
                        static_cast<size_t>(c.width) * 2);
    } else {
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                std::memcpy(target + static_cast<ptrdiff_t>(ys) * y + static_cast<ptrdiff_t>(xs) * x,
                            source + static_cast<ptrdiff_t>(c.yStride) * y + 2 * x, 2);
    }
}

void DrawTestPattern(Screen& screen) {
    Canvas& c = screen.canvas;
    const bool rgb555 = screen.format.formatCode == Rgb555.formatCode;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            c.backBuffer[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)] =
                TestPatternPixel(x, y, rgb555);
}

bool FailOpen(Screen& screen, int error) {
    CloseDisplay(screen);
    screen.lastError = error;
    errno = error == ErrorNoMemory ? ENOMEM : ENODEV;
    return false;
}

}  // namespace

void SetDisplayDevice(platform::DisplayDevice* device) {
    InjectedDevice = device;
}

int DetectBackEnd(std::u16string_view manufacturer, int defaultBackEnd) {
    for (const DetectionEntry& entry : DetectionTable)
        if (manufacturer.substr(0, entry.prefix.size()) == entry.prefix) return entry.backEnd;
    return defaultBackEnd;
}

bool AllocateBackBuffer(Screen& screen, int32_t width, int32_t height) {
    Canvas& c = screen.canvas;
    screen.backBufferMemory.reset();
    ResetCanvas(c);
    if (!SideFits(width) || !SideFits(height)) {
        screen.lastError = ErrorNoMemory;
        return false;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    screen.backBufferMemory.reset(new (std::nothrow) uint16_t[count]());
    if (!screen.backBufferMemory) {
        screen.lastError = ErrorNoMemory;
        return false;
    }
    DescribeBackBuffer(screen, screen.backBufferMemory.get(), width, height);
    screen.deviceXStride = c.xStride;
    screen.deviceYStride = c.yStride;
    SetView(screen, 0);
    return true;
}

bool OpenDisplay(Screen& screen, platform::WindowHandle window, int& backEnd) {
    CloseDisplay(screen);
    screen.window = window;
    screen.device = &Devices();

    // 1. The manufacturer string picks the first back-end; QMV_DISPLAY may name it instead.
    int chosen = DetectBackEnd(platform::ManufacturerString(), backEnd);
    if (int named = platform::BackEndFromEnvironment()) chosen = named;

    // 2, 3. The back-end, or its fall-backs.
    DeviceLayout layout;
    if (chosen == BackEndGdiBitmap && !SetUpGdiBitmap(screen, layout)) chosen = BackEndRawFrameBuffer;
    if (chosen == BackEndRawFrameBuffer) {
        if (!SetUpRawFrameBuffer(screen, layout)) {
            if (!SetUpDirectDraw(screen, layout)) return FailOpen(screen, ErrorNoBackEnd);
            chosen = BackEndDirectDraw;
        }
    } else if (chosen == BackEndDirectDraw) {
        if (!SetUpDirectDraw(screen, layout)) {
            if (!SetUpRawFrameBuffer(screen, layout)) return FailOpen(screen, ErrorNoBackEnd);
            chosen = BackEndRawFrameBuffer;
        }
    } else if (chosen != BackEndGdiBitmap) {
        return FailOpen(screen, ErrorNoBackEnd);
    }
    screen.backEnd = chosen;
    screen.format = layout.format;
    screen.bitsPerPixel = layout.bitsPerPixel;

    // 6. The game-input library, opened while the display is active.
    if (!platform::LoadGameInputLibrary()) return FailOpen(screen, ErrorNoBackEnd);
    screen.gameInputLoaded = true;
    platform::GXOpenInput();

    // 7, 8. The device's layout from its lowest address, in the panel's native orientation.
    if (chosen != BackEndGdiBitmap) NormaliseNegativeStrides(layout);
    const int orientation = QueryOrientation();
    if (chosen == BackEndRawFrameBuffer && (orientation == 1 || orientation == 4)) {
        std::swap(layout.width, layout.height);
        layout.xStride = 2;
        layout.yStride = 2 * layout.width;
    }

    // 4, 5. The back buffer: the bitmap's memory, or a buffer of the frame's size.
    if (chosen == BackEndGdiBitmap) {
        DescribeBackBuffer(screen, screen.bitmap, layout.width, layout.height);
    } else {
        const size_t count = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height);
        screen.backBufferMemory.reset(new (std::nothrow) uint16_t[count]());
        if (!screen.backBufferMemory) return FailOpen(screen, ErrorNoMemory);
        DescribeBackBuffer(screen, screen.backBufferMemory.get(), layout.width, layout.height);
        if (chosen == BackEndRawFrameBuffer) screen.frameBuffer = layout.frame;
        // The surface's address is taken at every lock; a normalised surface starts away
        // from it by as much as it did at the set-up.
        else screen.surfaceOffset = layout.frame - layout.reported;
    }
    screen.deviceXStride = layout.xStride;
    screen.deviceYStride = layout.yStride;

    // 9. The view.
    SetView(screen, orientation);

    // 10. The renderer, when its library is there: here only whether it can be made (the
    // libraries and their entry points); EGL's display and the driver, which cost more
    // than the rest of the start, are set up at the renderer's first use or when the
    // start-up asks for it after the first frame. Without them the screens draw in software.
    PrepareRenderer(screen, screen.width, screen.height);

    const char* pattern = std::getenv("QMV_TEST_PATTERN");
    screen.testPattern = pattern && std::strcmp(pattern, "1") == 0;
    platform::EnableFrameSnapshots();
    backEnd = chosen;
    return true;
}

int SetView(Screen& screen, int orientation) {
    Canvas& c = screen.canvas;
    if (screen.backEnd == BackEndGdiBitmap && screen.bitmap && screen.device) {
        // The bitmap is the back buffer; it is made anew and its strides start over.
        const int32_t width = screen.width, height = screen.height;
        screen.device->DeleteBitmapSection();
        platform::PixelSize size{width, height};
        screen.bitmap = screen.device->CreateBitmapSection(screen.window, size);
        if (screen.bitmap && size.width == width && size.height == height) {
            DescribeBackBuffer(screen, screen.bitmap, width, height);
            screen.deviceXStride = 2;
            screen.deviceYStride = 2 * width;
        } else {
            if (screen.bitmap) screen.device->DeleteBitmapSection();
            screen.bitmap = nullptr;
            ResetCanvas(c);
        }
    }
    DrawingView& v = c.view;
    auto* base = reinterpret_cast<uint8_t*>(c.backBuffer);
    screen.viewOrigin1 = base ? base + static_cast<ptrdiff_t>(c.yStride) * (c.height - 1) : nullptr;
    screen.viewOrigin4 = base ? base + static_cast<ptrdiff_t>(c.xStride) * (c.width - 1) : nullptr;
    if (!base) {
        v = DrawingView{};
    } else if (orientation == 1) {
        v = {screen.viewOrigin1, c.height, c.width, -c.yStride, c.xStride};
    } else if (orientation == 4) {
        v = {screen.viewOrigin4, c.height, c.width, c.yStride, -c.xStride};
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
    Canvas& c = screen.canvas;
    if (!c.backBuffer) return false;
    if (screen.testPattern) DrawTestPattern(screen);
    if (screen.device) {
        if (screen.backEnd == BackEndDirectDraw && screen.primarySurfaceOpen) {
            platform::LockedSurface locked;
            if (!screen.device->LockPrimarySurface(locked) || !locked.address) return false;
            CopyToDevice(screen, locked.address + screen.surfaceOffset);
            screen.device->UnlockPrimarySurface();
        } else if (screen.backEnd == BackEndRawFrameBuffer && screen.frameBuffer) {
            CopyToDevice(screen, screen.frameBuffer);
        } else if (screen.backEnd == BackEndGdiBitmap && screen.bitmap) {
            if (!screen.device->BlitBitmapSection()) return false;
        }
        platform::OfferPresentedFrame(c.backBuffer, c.width, c.height, c.width,
                                      screen.format.formatCode == Rgb555.formatCode);
    }
    ++screen.presentedFrames;
    if (screen.frameObserver) screen.frameObserver(screen);
    return true;
}

void SuspendDisplay(Screen& screen) {
    if (screen.gameInputLoaded) platform::GXCloseInput();
    screen.suspended = true;
}

void ResumeDisplay(Screen& screen) {
    if (screen.gameInputLoaded) platform::GXOpenInput();
    screen.suspended = false;
}

void CloseDisplay(Screen& screen) {
    // The renderer first: its surface lies on the window closed below.
    CloseRenderer(screen);
    if (screen.gameInputLoaded) platform::GXCloseInput();
    if (screen.device) {
        platform::DisableFrameSnapshots();
        if (screen.primarySurfaceOpen) screen.device->ClosePrimarySurface();
        if (screen.frameBufferOpen) screen.device->CloseFrameBuffer();
        if (screen.bitmap) screen.device->DeleteBitmapSection();
        screen.device->CloseWindow();
    }
    screen.primarySurfaceOpen = false;
    screen.frameBufferOpen = false;
    screen.frameBuffer = nullptr;
    screen.surfaceOffset = 0;
    screen.bitmap = nullptr;
    screen.backBufferMemory.reset();
    ResetCanvas(screen.canvas);
    screen.viewOrigin1 = nullptr;
    screen.viewOrigin4 = nullptr;
    screen.width = 0;
    screen.height = 0;
    if (screen.gameInputLoaded) platform::FreeGameInputLibrary();
    screen.gameInputLoaded = false;
    screen.testPattern = false;
    screen.device = nullptr;
}

int QueryOrientation() {
    return platform::SystemDisplayOrientation();
}

}  // namespace qmv::graphics
