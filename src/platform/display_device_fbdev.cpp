// The raw frame buffer: a Linux fbdev device mapped into memory, with the console's input.
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/console_input.h"
#include "platform/display_device_parts.h"

namespace qmv::platform {

// Maps a Linux fbdev device into memory and describes its visible part, so that the caller draws
// straight into the mapping. OpenFrameBuffer fills the description and starts console input;
// CloseFrameBuffer releases everything and doubles as the cleanup for a failed open, a reopen and
// destruction. The pixel layout is reduced to 1 for 5-6-5, 2 for 5-5-5 and 0 for anything else,
// and the open succeeds even with 0.
int FrameBufferFormat(int bitsPerPixel, int redOffset, int redLength, int greenOffset, int greenLength,
                      int blueOffset, int blueLength) {
    if (bitsPerPixel != 16 || blueOffset != 0 || blueLength != 5 || redLength != 5) return 0;
    if (greenOffset != 5) return 0;
    if (greenLength == 6 && redOffset == 11) return 1;
    if (greenLength == 5 && redOffset == 10) return 2;
    return 0;
}

namespace display_parts {

namespace {

class FbdevDevice final : public NoDevice {
public:
    explicit FbdevDevice(std::string path) : path_(std::move(path)) {}
    ~FbdevDevice() override { CloseFrameBuffer(); }

    bool OpenFrameBuffer(FrameBufferDescription& d) override {
        CloseFrameBuffer();
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return false;
        fb_var_screeninfo var{};
        fb_fix_screeninfo fix{};
        if (ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0 ||
            fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR || fix.smem_len == 0) {
            CloseFrameBuffer();
            return false;
        }
        void* mapped = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (mapped == MAP_FAILED) {
            CloseFrameBuffer();
            return false;
        }
        // Stored before the bounds check below, so that CloseFrameBuffer can unmap the memory if
        // that check fails.
        mapped_ = static_cast<uint8_t*>(mapped);
        length_ = fix.smem_len;
        // Rounds up to whole bytes: 15 bits per pixel give (15 + 7) / 8 = 2.
        const int bytes = static_cast<int>((var.bits_per_pixel + 7) / 8);
        // Panning can place the visible part further into the memory. With 960-byte lines, 800
        // rows and yoffset 800, start and extent are both 768000, so the mapping must hold at
        // least 1536000 bytes.
        const size_t start = static_cast<size_t>(var.yoffset) * fix.line_length + static_cast<size_t>(var.xoffset) * bytes;
        const size_t extent = static_cast<size_t>(var.yres) * fix.line_length;
        if (start + extent > length_) {
            CloseFrameBuffer();
            return false;
        }
        d.format = FrameBufferFormat(static_cast<int>(var.bits_per_pixel), static_cast<int>(var.red.offset),
                                     static_cast<int>(var.red.length), static_cast<int>(var.green.offset),
                                     static_cast<int>(var.green.length), static_cast<int>(var.blue.offset),
                                     static_cast<int>(var.blue.length));
        d.bitsPerPixel = static_cast<int>(var.bits_per_pixel);
        d.frame = mapped_ + start;
        d.xStride = bytes;
        d.yStride = static_cast<int32_t>(fix.line_length);
        d.width = static_cast<int32_t>(var.xres);
        d.height = static_cast<int32_t>(var.yres);
        // No window system delivers input to the console: the touch screen and keys are
        // read from their event devices while the frame buffer is shown.
        StartConsoleInput(d.width, d.height);
        return true;
    }

    // Repeated calls do no harm, because each member returns to its empty value once released.
    // Input is stopped before the memory is unmapped.
    void CloseFrameBuffer() override {
        if (mapped_) StopConsoleInput();
        if (mapped_) munmap(mapped_, length_);
        mapped_ = nullptr;
        length_ = 0;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    // -1 means closed, since 0 is a valid descriptor.
    int fd_ = -1;
    uint8_t* mapped_ = nullptr;
    // The whole mapped length, which munmap needs, not just the visible extent.
    size_t length_ = 0;
};

}  // namespace

std::unique_ptr<DisplayDevice> MakeFbdevDevice(std::string path) {
    return std::make_unique<FbdevDevice>(std::move(path));
}

}  // namespace display_parts

}  // namespace qmv::platform
