/*
 * Moves packed RGB pixels between memory and PNG files through libpng's simplified png_image
 * calls, writing by way of a temporary neighbour and reading into a buffer sized from the image
 * header.
 */
#include "platform/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace qmv::platform {

bool WritePngFile(const std::string& path, const uint8_t* rgb, int width, int height) {
    if (!rgb || width < 1 || height < 1) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // Written beside the target so the rename stays on one file system and replaces it in one
    // step; a failed write leaves an earlier file intact.
    const std::string partial = path + ".part";
    if (!png_image_write_to_file(&image, partial.c_str(), 0, rgb, width * 3, nullptr)) {
        std::remove(partial.c_str());
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool ReadPngFile(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, which fills in the file's own format; PNG_IMAGE_SIZE depends
    // on it, so 2x2 gives 12 bytes.
    image.format = PNG_FORMAT_RGB;
    // With no background passed below, libpng composites transparent pixels onto the buffer's
    // contents, so zeros make them black.
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        rgb.clear();
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

}  // namespace qmv::platform
