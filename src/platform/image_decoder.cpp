#include "platform/image_decoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace qmv::platform {

struct ImageDecoder {
    tjhandle jpeg = nullptr;
};

namespace {

// Larger files are not read: no cover or skin picture comes near it.
constexpr int64_t MaxImageFileBytes = int64_t{256} << 20;

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool IsPng(const uint8_t* data, size_t size) {
    return size >= sizeof PngSignature && std::memcmp(data, PngSignature, sizeof PngSignature) == 0;
}

bool AcceptableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= MaxImagePixels;
}

bool GrowPixels(DecodedImage& out, int32_t width, int32_t height, int32_t channels) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    if (!out.rgba || out.capacity < bytes) {
        out.rgba.reset();
        out.capacity = 0;
        out.rgba.reset(new (std::nothrow) uint8_t[bytes]);
        if (!out.rgba) return false;
        out.capacity = bytes;
    }
    out.width = width;
    out.height = height;
    out.channels = channels;
    return true;
}

// ---- PNG ----------------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadPngBytes(png_structp png, png_bytep into, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "truncated");
    std::memcpy(into, source->data + source->position, count);
    source->position += count;
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngWarned(png_structp, png_const_charp) {}

struct PngHeader {
    int32_t width = 0;
    int32_t height = 0;
    bool hasAlpha = false;
};

// Reads the header and, when `out` is given, the whole picture as 8-bit RGBA. libpng
// reports errors by a long jump back here; nothing between the jump and this frame owns
// anything that needs a destructor, and what this frame made is freed on both ways out.
bool ReadPng(const uint8_t* data, size_t size, PngHeader& header, DecodedImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{data, size, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (out) out->width = out->height = 0;
        return false;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_set_user_limits(png, 1u << 20, 1u << 20);
    png_read_info(png, info);

    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    if (!AcceptableSize(width, height)) png_error(png, "too large");
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    if (out) {
        // Palette to RGB, grey below 8 bits widened, a transparent colour to alpha, 16 bits
        // scaled to 8 (rounded), grey to RGB, and an opaque alpha byte where there is none.
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected layout");
        if (!GrowPixels(*out, header.width, header.height, 4)) png_error(png, "no memory");
        const size_t stride = static_cast<size_t>(width) * 4;
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 row = 0; row < height; ++row) png_read_row(png, out->rgba.get() + row * stride, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ---------------------------------------------------------------------------

// Scaled size as the decoder computes it: the dimension times the factor, rounded up.
int32_t Scaled(int32_t dimension, const tjscalingfactor& factor) {
    return static_cast<int32_t>((static_cast<int64_t>(dimension) * factor.num + factor.denom - 1) / factor.denom);
}

tjscalingfactor PickScale(int32_t width, int32_t height, int32_t minWidth, int32_t minHeight) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    bool found = false;
    tjscalingfactor largest{1, 1};
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num * largest.denom > largest.num * f.denom) largest = f;
        if (Scaled(width, f) < minWidth || Scaled(height, f) < minHeight) continue;
        if (!found || f.num * best.denom < best.num * f.denom) best = f;
        found = true;
    }
    return found ? best : largest;
}

// Adobe applications write CMYK inverted (0 = full ink), which is how nearly every CMYK
// JPEG is stored; the decoder hands the samples over as they are. Packed in place from 4
// bytes a pixel to 3 (each write lands at or before what is still to be read).
void CmykToRgb(uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * 4;
        const unsigned k = p[3];
        const auto r = static_cast<uint8_t>((p[0] * k + 127) / 255);
        const auto g = static_cast<uint8_t>((p[1] * k + 127) / 255);
        const auto b = static_cast<uint8_t>((p[2] * k + 127) / 255);
        uint8_t* q = pixels + i * 3;
        q[0] = r;
        q[1] = g;
        q[2] = b;
    }
}

// A picture that fails part-way can leave TurboJPEG's decompressor part-way through it (a
// failed header read is not aborted), and every later picture given to the same handle
// would fail too: the handle is made anew. When that cannot be done the old one stays.
void RenewJpegHandle(ImageDecoder& decoder) {
    tjhandle fresh = tjInitDecompress();
    if (!fresh) return;
    tjDestroy(decoder.jpeg);
    decoder.jpeg = fresh;
}

// The header, with warnings (stray bytes between segments) let through.
bool ReadJpegHeader(ImageDecoder& decoder, const uint8_t* data, size_t size, int& width, int& height,
                    int& colourSpace) {
    int subsampling = 0;
    width = height = 0;
    colourSpace = 0;
    // A fatal error after a warning is reported as a warning too; the size tells them apart.
    if ((tjDecompressHeader3(decoder.jpeg, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                             &colourSpace) != 0 &&
         tjGetErrorCode(decoder.jpeg) != TJERR_WARNING) ||
        width <= 0 || height <= 0) {
        RenewJpegHandle(decoder);
        return false;
    }
    return AcceptableSize(width, height);
}

bool DecodeJpeg(ImageDecoder& decoder, const EncodedImage& image, int32_t minWidth, int32_t minHeight,
                DecodedImage& out) {
    int width = 0, height = 0, colourSpace = 0;
    if (!ReadJpegHeader(decoder, image.bytes.get(), image.size, width, height, colourSpace)) return false;
    const tjscalingfactor scale = PickScale(width, height, minWidth, minHeight);
    const int32_t w = Scaled(width, scale), h = Scaled(height, scale);
    const bool cmyk = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
    // Straight to 3 bytes a pixel: nothing downstream reads an alpha byte of a JPEG, and the
    // smaller rows are cheaper both to write here and to average later.
    if (!AcceptableSize(w, h) || !GrowPixels(out, w, h, cmyk ? 4 : 3)) return false;
    const int result = tjDecompress2(decoder.jpeg, image.bytes.get(), static_cast<unsigned long>(image.size),
                                     out.rgba.get(), w, w * (cmyk ? 4 : 3), h, cmyk ? TJPF_CMYK : TJPF_RGB, 0);
    if (result != 0) {
        // A warning leaves a whole picture behind, and slightly damaged covers are common,
        // so most warnings are let through; a file that ends early is not a picture.
        const bool warning = tjGetErrorCode(decoder.jpeg) == TJERR_WARNING;
        const char* message = tjGetErrorStr2(decoder.jpeg);
        if (!warning || (message && std::strstr(message, "Premature end") != nullptr)) {
            out.width = out.height = 0;
            RenewJpegHandle(decoder);
            return false;
        }
    }
    if (cmyk) {
        CmykToRgb(out.rgba.get(), static_cast<size_t>(w) * static_cast<size_t>(h));
        out.channels = 3;
    }
    return true;
}

}  // namespace

std::shared_ptr<ImageDecoder> CreateImageDecoder() {
    tjhandle jpeg = tjInitDecompress();
    if (!jpeg) return nullptr;
    auto* decoder = new (std::nothrow) ImageDecoder{jpeg};
    if (!decoder) {
        tjDestroy(jpeg);
        return nullptr;
    }
    // shared_ptr's control block may fail to allocate; that is the one place a library
    // call could throw, and it is turned into a null decoder here.
    try {
        return std::shared_ptr<ImageDecoder>(decoder, [](ImageDecoder* d) {
            tjDestroy(d->jpeg);
            delete d;
        });
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Tells the format by the first bytes and reads the header into `image` (not its bytes).
bool ReadHeader(ImageDecoder& decoder, const uint8_t* data, size_t size, EncodedImage& image) {
    if (IsPng(data, size)) {
        PngHeader header;
        if (!ReadPng(data, size, header, nullptr)) return false;
        image.format = ImageFormat::Png;
        image.width = header.width;
        image.height = header.height;
        image.hasAlpha = header.hasAlpha;
        return true;
    }
    if (!IsJpeg(data, size)) return false;
    int width = 0, height = 0, colourSpace = 0;
    if (!ReadJpegHeader(decoder, data, size, width, height, colourSpace)) return false;
    image.format = ImageFormat::Jpeg;
    image.width = width;
    image.height = height;
    image.hasAlpha = false;
    return true;
}

void ClearImage(EncodedImage& image) {
    image.width = image.height = 0;
    image.hasAlpha = false;
    image.size = 0;
    image.bytes.reset();
}

}  // namespace

bool OpenImageBytes(ImageDecoder& decoder, const uint8_t* data, size_t size, EncodedImage& image) {
    ClearImage(image);
    if (!data || !ReadHeader(decoder, data, size, image)) return false;
    image.bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!image.bytes) {
        ClearImage(image);
        return false;
    }
    std::memcpy(image.bytes.get(), data, size);
    image.size = size;
    return true;
}

bool OpenImageFile(ImageDecoder& decoder, const std::string& hostPath, EncodedImage& image) {
    ClearImage(image);
    File file = File::OpenHost(hostPath, File::Mode::Read);
    if (!file.IsOpen()) return false;
    const int64_t size = file.Size();
    if (size <= 0 || size > MaxImageFileBytes) return false;
    const auto length = static_cast<size_t>(size);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    if (!bytes) return false;
    size_t done = 0;
    while (done < length) {
        const int64_t n = file.Read(bytes.get() + done, length - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    if (!ReadHeader(decoder, bytes.get(), length, image)) {
        ClearImage(image);
        return false;
    }
    image.bytes = std::move(bytes);
    image.size = length;
    return true;
}

bool DecodeImage(ImageDecoder& decoder, const EncodedImage& image, int32_t minWidth, int32_t minHeight,
                 DecodedImage& out) {
    if (!image.bytes || image.size == 0) return false;
    if (image.format == ImageFormat::Png) {
        PngHeader header;
        return ReadPng(image.bytes.get(), image.size, header, &out);
    }
    return DecodeJpeg(decoder, image, minWidth, minHeight, out);
}

}  // namespace qmv::platform
