// The in-memory picture: 16-bit pixels, rows packed, with an optional plane of one
// opacity byte per pixel. Buffers grow on demand and are kept for the next fill.
// A surface is used by one thread at a time (the UI thread, or the cover worker while it
// fills an album cover).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "graphics/pixel_format.h"

namespace qmv::graphics {

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint16_t[]> pixels;  // row-major, row stride = width
    uint32_t pixelCapacity = 0;          // bytes allocated for pixels
    std::unique_ptr<uint8_t[]> alpha;    // one Opacity per pixel, same layout
    uint32_t alphaSize = 0;              // bytes allocated for alpha; 0: no alpha plane
    // The image decoder's factory, made by the image loader on the first load into this
    // surface; its deleter undoes what the loader set up for it.
    std::shared_ptr<void> imagingFactory;
};

// Counts every change of a surface's size or buffers (the way a picture is made anew: a
// text rendered, an image decoded, a capture taken). The frame composition compares it to
// tell whether a picture it shows may have changed since the last frame. Any thread (the
// cover worker fills covers).
inline std::atomic<uint64_t> PictureRevision{0};

// Blend modes, as callers pass them.
inline constexpr uint32_t ModeCopy = 0x00CC0020;
inline constexpr uint32_t ModeBlend = 1001;
inline constexpr uint32_t ModeColourKey = 1002;
inline constexpr uint32_t ModeKeyedAlpha = 1003;

// Pixels present and large enough for width x height.
bool HasPixels(const Surface& surface);
// An alpha plane present and large enough for width x height.
bool HasAlpha(const Surface& surface);

// Sets the size and makes sure the pixel buffer holds it, growing it only when the new
// byte count exceeds the capacity. A failed allocation leaves no pixels and returns false.
bool SizeSurface(Surface& surface, int32_t width, int32_t height);
// Makes sure the alpha plane holds width x height bytes, growing it like the pixels.
bool SizeAlpha(Surface& surface);

// Width or height 0 means the screen's. Every pixel byte becomes fillByte; withAlpha gives
// an alpha plane of 32 everywhere, otherwise the surface has none.
bool CreateBlankSurface(Surface& surface, int32_t width, int32_t height, uint8_t fillByte, bool withAlpha);

// All four numbers 0: the destination becomes a copy of the source. Otherwise the
// destination is min(source width, width) x min(source height, height), first set to
// fillByte when that is not 0, and receives the source's rows from (sourceX, sourceY).
bool CopyRegion(Surface& destination, const Surface& source, int32_t width, int32_t height, int32_t sourceX,
                int32_t sourceY, uint8_t fillByte);

// Forgets the size (the next fill reallocates); freeBuffers also frees the buffers now.
void ReleaseSurface(Surface& surface, bool freeBuffers);
// Frees everything, the imaging factory included.
void DestroySurface(Surface& surface);

}  // namespace qmv::graphics
