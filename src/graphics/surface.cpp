/*
 * Manages the buffers behind a picture and fills them with a blank or a copied region. Size and
 * capacity are kept apart, so a smaller picture reuses a larger buffer. SizeSurface has to come
 * before SizeAlpha, which takes its dimensions from the surface. An alphaSize of 0 marks the alpha
 * plane as absent even while its buffer is still held.
 */
#include "graphics/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/display.h"

namespace qmv::graphics {

namespace {

// Larger pictures than this are refused rather than attempted.
constexpr uint64_t MaxSurfaceBytes = 1u << 30;

// Widened before multiplying, since 65536 x 65536 would overflow 32 bits. A negative side would
// wrap to a huge count, so callers test the signs too.
uint64_t PixelCount(const Surface& s) {
    return static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height);
}

}  // namespace

bool HasPixels(const Surface& s) {
    return s.pixels && s.width >= 0 && s.height >= 0 && PixelCount(s) * 2 <= s.pixelCapacity;
}

bool HasAlpha(const Surface& s) {
    return s.alphaSize != 0 && s.alpha && s.width >= 0 && s.height >= 0 && PixelCount(s) <= s.alphaSize;
}

bool SizeSurface(Surface& s, int32_t width, int32_t height) {
    PictureRevision.fetch_add(1, std::memory_order_relaxed);
    // Stored before the checks, so a failed call still leaves the new size behind; HasPixels then
    // reports false.
    s.width = width;
    s.height = height;
    if (width < 0 || height < 0) return false;
    const uint64_t bytes = PixelCount(s) * 2;
    if (bytes > MaxSurfaceBytes) {
        s.pixels.reset();
        s.pixelCapacity = 0;
        return false;
    }
    // A reused buffer keeps its old contents; only a new one is zeroed.
    if (s.pixels && bytes <= s.pixelCapacity) return true;
    // The old buffer goes first, so the two never take up memory together, and its pixels are not
    // carried over.
    s.pixels.reset();
    s.pixelCapacity = 0;
    // Zeroed, so that pixels an operation leaves unwritten are never indeterminate.
    s.pixels.reset(new (std::nothrow) uint16_t[std::max<uint64_t>(bytes / 2, 1)]());
    if (!s.pixels) return false;
    s.pixelCapacity = static_cast<uint32_t>(bytes);
    return true;
}

bool SizeAlpha(Surface& s) {
    PictureRevision.fetch_add(1, std::memory_order_relaxed);
    const uint64_t bytes = PixelCount(s);
    if (s.width < 0 || s.height < 0 || bytes > MaxSurfaceBytes) return false;
    // A plane dropped by setting alphaSize to 0 is allocated afresh here. For an empty picture
    // alphaSize stays 0, so HasAlpha is false even after success.
    if (s.alpha && bytes <= s.alphaSize && s.alphaSize != 0) return true;
    s.alpha.reset();
    s.alphaSize = 0;
    s.alpha.reset(new (std::nothrow) uint8_t[std::max<uint64_t>(bytes, 1)]());
    if (!s.alpha) return false;
    s.alphaSize = static_cast<uint32_t>(bytes);
    return true;
}

bool CreateBlankSurface(Surface& s, int32_t width, int32_t height, uint8_t fillByte, bool withAlpha) {
    // Only 0 stands for the screen's size; a negative side makes SizeSurface fail.
    if (width == 0) width = MainScreen.width;
    if (height == 0) height = MainScreen.height;
    if (!SizeSurface(s, width, height)) return false;
    std::memset(s.pixels.get(), fillByte, PixelCount(s) * 2);
    if (!withAlpha) {
        s.alphaSize = 0;
        return true;
    }
    if (!SizeAlpha(s)) return false;
    std::memset(s.alpha.get(), OpaqueLevel, PixelCount(s));
    return true;
}

bool CopyRegion(Surface& d, const Surface& s, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                uint8_t fillByte) {
    if (!HasPixels(s) || &d == &s) return false;
    // One number other than 0 is enough to turn this off: width 0 with sourceX 5 gives an empty
    // destination, not a copy.
    const bool whole = width == 0 && height == 0 && sourceX == 0 && sourceY == 0;
    if (whole) {
        width = s.width;
        height = s.height;
    }
    const int32_t dw = std::max(0, std::min(s.width, width));
    const int32_t dh = std::max(0, std::min(s.height, height));
    if (!SizeSurface(d, dw, dh)) return false;
    if (fillByte != 0 && !whole) std::memset(d.pixels.get(), fillByte, PixelCount(d) * 2);
    const bool alpha = HasAlpha(s);
    if (alpha) {
        if (!SizeAlpha(d)) return false;
    } else {
        d.alphaSize = 0;
    }
    // Callers keep the rectangle inside the source; it is clipped here all the same.
    sourceX = std::max(0, sourceX);
    sourceY = std::max(0, sourceY);
    // The destination keeps its width when the source runs out: with a source 100 wide, width 60
    // and sourceX 70, 30 columns are copied and the other 30 are left as they were.
    const int32_t columns = std::max(0, std::min(dw, s.width - sourceX));
    const int32_t rows = std::max(0, std::min(s.height - sourceY, dh));
    for (int32_t row = 0; row < rows && columns > 0; ++row) {
        const size_t from = static_cast<size_t>(sourceY + row) * static_cast<size_t>(s.width) + static_cast<size_t>(sourceX);
        const size_t to = static_cast<size_t>(row) * static_cast<size_t>(dw);
        std::memcpy(d.pixels.get() + to, s.pixels.get() + from, static_cast<size_t>(columns) * 2);
        if (alpha) std::memcpy(d.alpha.get() + to, s.alpha.get() + from, static_cast<size_t>(columns));
    }
    return true;
}

void ReleaseSurface(Surface& s, bool freeBuffers) {
    PictureRevision.fetch_add(1, std::memory_order_relaxed);
    s.width = 0;
    s.height = 0;
    // Zero capacity makes the next SizeSurface of a non-empty picture allocate again, even if the
    // buffer was kept.
    s.pixelCapacity = 0;
    s.alphaSize = 0;
    if (freeBuffers) {
        s.pixels.reset();
        s.alpha.reset();
    }
}

void DestroySurface(Surface& s) {
    ReleaseSurface(s, true);
    // The factory's deleter runs here only if no other shared_ptr still holds it.
    s.imagingFactory.reset();
}

}  // namespace qmv::graphics
