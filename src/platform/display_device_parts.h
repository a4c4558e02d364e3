// The devices behind SystemDisplayDevice, one file each; only display_device.cpp puts
// them together. Each implements its own role and fails the others.
#pragma once

#include <memory>
#include <string>

#include "platform/display_device.h"

namespace qmv::platform::display_parts {

// The frame buffer of a Linux fbdev device ("/dev/fb0").
std::unique_ptr<DisplayDevice> MakeFbdevDevice(std::string path);
// The primary surface and the bitmap section of an SDL window, and the window's input.
std::unique_ptr<DisplayDevice> MakeSdlDevice();
// A primary surface in memory.
std::unique_ptr<DisplayDevice> MakeOffscreenDevice();

// What every role but its own answers.
class NoDevice : public DisplayDevice {
public:
    bool OpenFrameBuffer(FrameBufferDescription&) override { return false; }
    void CloseFrameBuffer() override {}
    bool OpenPrimarySurface(WindowHandle, PixelSize&) override { return false; }
    bool LockPrimarySurface(LockedSurface&) override { return false; }
    void UnlockPrimarySurface() override {}
    void ClosePrimarySurface() override {}
    uint16_t* CreateBitmapSection(WindowHandle, PixelSize&) override { return nullptr; }
    void DeleteBitmapSection() override {}
    bool BlitBitmapSection() override { return false; }
};

}  // namespace qmv::platform::display_parts
