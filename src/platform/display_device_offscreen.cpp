// The primary surface kept in memory: frames are presented to nobody but the snapshot.
#include <new>

#include "platform/display_device_parts.h"

namespace qmv::platform::display_parts {

namespace {

// Keeps a 16-bit primary surface in ordinary memory. Opening allocates it at the size asked for,
// locking hands out a pointer to it, and closing frees it, after which locking fails until the
// next open.
class OffscreenDevice final : public NoDevice {
public:
    bool OpenPrimarySurface(WindowHandle, PixelSize& size) override {
        if (size.width < 1 || size.height < 1) return false;
        const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
        // The trailing parentheses zero the pixels; nothrow turns a failed allocation into a null
        // pointer and a false return.
        memory_.reset(new (std::nothrow) uint16_t[count]());
        if (!memory_) return false;
        size_ = size;
        return true;
    }
    bool LockPrimarySurface(LockedSurface& locked) override {
        if (!memory_) return false;
        // Rows are tightly packed: a width of 480 gives a pitch of 960 bytes.
        locked = {reinterpret_cast<uint8_t*>(memory_.get()), 2, 2 * size_.width, 16};
        return true;
    }
    void UnlockPrimarySurface() override {}
    void ClosePrimarySurface() override { memory_.reset(); }

private:
    std::unique_ptr<uint16_t[]> memory_;
    PixelSize size_;
};

}  // namespace

std::unique_ptr<DisplayDevice> MakeOffscreenDevice() {
    return std::make_unique<OffscreenDevice>();
}

}  // namespace qmv::platform::display_parts
