// Pictures from files: skin pictures at their natural size, album covers fitted into a
// square box. The decoder gives 8-bit RGBA; this turns it into the screen's 16-bit pixels
// and, for pictures with transparency, an alpha plane of opacities.
//
// Loads run on the UI thread and on the cover worker; each thread loads into its own
// surfaces, and the decoder kept in a surface is used only by the thread that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "graphics/display.h"
#include "graphics/surface.h"

namespace qmv::graphics {

inline constexpr int FitNaturalSize = 0;
inline constexpr int FitInsideBox = 4;  // aspect kept, touching the box (enlarging too)

// The size a W x H picture is given. Fit mode 4: the width for the full box height when it
// fits the box width, else the height for the full box width (multiply-divide, rounded to
// nearest). Any other mode: W x H. `scaled` tells whether the box rule was applied.
void PictureTargetSize(int32_t width, int32_t height, int fitMode, int32_t boxWidth, int32_t boxHeight,
                       int32_t& targetWidth, int32_t& targetHeight, bool& scaled);

// No path: the surface becomes a copy of the back buffer (always succeeds). Otherwise the
// picture at the device path is decoded into the surface, whose size, pixels and alpha
// plane it replaces. False when the file is missing, unreadable or not a picture, or
// memory runs out; the surface is then 0 x 0 (its buffers are kept for the next load).
bool LoadPicture(Surface& surface, const Screen& screen, std::optional<std::u16string_view> devicePath, int fitMode,
                 int32_t boxWidth, int32_t boxHeight);

// The same for a picture already in memory.
bool LoadPictureBytes(Surface& surface, const Screen& screen, const uint8_t* data, size_t size, int fitMode,
                      int32_t boxWidth, int32_t boxHeight);

// Whether the bytes hold a picture the loader takes: a JPEG or PNG within the decoder's size
// limit that decodes whole. Decoded at the smallest size the decoder makes, into memory of
// its own, so any thread may ask.
bool PictureDecodes(const uint8_t* data, size_t size);

// 8-bit alpha to an opacity: 0 gives 0, 255 gives 32.
constexpr uint8_t AlphaToOpacity(uint32_t alpha) {
    return static_cast<uint8_t>((alpha + 1) >> 3);
}

}  // namespace qmv::graphics
