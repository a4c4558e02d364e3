// Picture decoding: JPEG through TurboJPEG and PNG through libpng, the format told by the
// content and never by the file name (embedded cover pictures are saved as ".bmp" whatever
// they hold). The output is 8-bit rows, top row first: red, green, blue and, for pictures
// that can have transparency, alpha.
//
// A decoder is used by one thread at a time: the loader keeps one per surface, and each
// surface belongs to one thread. Nothing here throws; every failure is a false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qmv::platform {

enum class ImageFormat { Jpeg, Png };

// An encoded picture held in memory with its header read.
struct EncodedImage {
    ImageFormat format = ImageFormat::Jpeg;
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;  // an alpha channel or a transparent colour
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Decoded pixels: width x height, `channels` bytes a pixel, rows packed. Four channels are
// red, green, blue, alpha (every PNG); three are red, green, blue (a JPEG, always opaque).
struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 4;
    std::unique_ptr<uint8_t[]> rgba;
    size_t capacity = 0;  // bytes allocated for rgba; grown, never shrunk
};

// The decoder's per-owner state (a TurboJPEG instance). Made once and reused for every
// later decode by the same owner; its deleter frees it. Null when it cannot be made.
struct ImageDecoder;
std::shared_ptr<ImageDecoder> CreateImageDecoder();

// Reads the file and its header. False when it cannot be read or is neither a JPEG nor a
// PNG, or its header is broken.
bool OpenImageFile(ImageDecoder& decoder, const std::string& hostPath, EncodedImage& image);
// The same for bytes already in memory (copied).
bool OpenImageBytes(ImageDecoder& decoder, const uint8_t* data, size_t size, EncodedImage& image);

// Decodes at the smallest size the decoder can produce directly that still has at least
// minWidth x minHeight pixels: for a JPEG one of TurboJPEG's DCT scaling factors (the
// largest factor when none is large enough), for a PNG always the natural size. Palette,
// grey, 1- to 16-bit samples and transparent colours all come out as 8-bit RGBA; a JPEG
// comes out as 8-bit RGB (CMYK converted). False on
// corrupt or truncated data; `out` then holds no picture.
bool DecodeImage(ImageDecoder& decoder, const EncodedImage& image, int32_t minWidth, int32_t minHeight, DecodedImage& out);

// The largest picture accepted, in pixels; larger ones are refused before decoding.
inline constexpr uint64_t MaxImagePixels = uint64_t{1} << 26;

}  // namespace qmv::platform
