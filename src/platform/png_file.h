// PNG files of 8-bit RGB pixels, through libpng: the display's snapshots, and tests that
// read them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv::platform {

// rgb: width x height pixels of three bytes, rows top to bottom. False when the file
// cannot be written (nothing is left behind then).
bool WritePngFile(const std::string& path, const uint8_t* rgb, int width, int height);
// Any PNG, converted to 8-bit RGB. False when it cannot be read or decoded.
bool ReadPngFile(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);

}  // namespace qmv::platform
