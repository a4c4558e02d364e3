#include "graphics/image_loading.h"

#include <algorithm>
#include <memory>
#include <new>

#include "graphics/canvas.h"
#include "platform/image_decoder.h"
#include "platform/paths.h"

namespace qmv::graphics {

namespace {

// a x b / c rounded to nearest, halves away from zero; -1 when c is 0 or the result does
// not fit in 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -static_cast<int64_t>(c) : c);
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return static_cast<int32_t>(result);
}

// Box-filter weights for resampling n source pixels to m target pixels: target pixel i
// averages the source interval [i n / m, (i + 1) n / m), each source pixel weighted by how
// much of it lies inside. The weights of one target pixel sum to exactly 1 << WeightBits,
// so a plain area keeps its colour exactly.
constexpr int WeightBits = 14;

struct Taps {
    std::unique_ptr<int32_t[]> first;     // first source pixel of each target pixel
    std::unique_ptr<int32_t[]> count;     // source pixels it covers
    std::unique_ptr<uint16_t[]> weights;  // perTarget weights for each target pixel
    int32_t perTarget = 0;
};

bool MakeTaps(int32_t n, int32_t m, Taps& taps) {
    taps.perTarget = static_cast<int32_t>((n + m - 1) / m) + 1;
    const auto mm = static_cast<size_t>(m);
    taps.first.reset(new (std::nothrow) int32_t[mm]);
    taps.count.reset(new (std::nothrow) int32_t[mm]);
    taps.weights.reset(new (std::nothrow) uint16_t[mm * static_cast<size_t>(taps.perTarget)]());
    if (!taps.first || !taps.count || !taps.weights) return false;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t from = static_cast<int64_t>(i) * n, to = from + n;  // in units of 1/m source pixel
        const auto j0 = static_cast<int32_t>(from / m), j1 = static_cast<int32_t>((to - 1) / m);
        uint16_t* w = taps.weights.get() + static_cast<size_t>(i) * static_cast<size_t>(taps.perTarget);
        int32_t sum = 0, heaviest = 0;
        for (int32_t j = j0; j <= j1; ++j) {
            const int64_t overlap = std::min<int64_t>(to, (static_cast<int64_t>(j) + 1) * m) -
                                    std::max<int64_t>(from, static_cast<int64_t>(j) * m);
            const auto weight = static_cast<int32_t>((overlap << WeightBits) / n);
            w[j - j0] = static_cast<uint16_t>(weight);
            sum += weight;
            if (weight > w[heaviest]) heaviest = j - j0;
        }
        w[heaviest] = static_cast<uint16_t>(w[heaviest] + ((1 << WeightBits) - sum));
        taps.first[i] = j0;
        taps.count[i] = j1 - j0 + 1;
    }
    return true;
}

// Writes one target pixel (8-bit red, green, blue, alpha) as the screen's pixel and, when
// the picture has alpha, its opacity.
struct PixelWriter {
    const PixelFormat& format;
    uint16_t* pixels;
    uint8_t* alpha;  // null: no alpha plane

    void Put(size_t index, uint32_t r, uint32_t g, uint32_t b, uint32_t a) const {
        pixels[index] = static_cast<uint16_t>(((g >> format.greenLoss) << 5) | ((r >> 3) << format.redShift) | (b >> 3));
        if (alpha) alpha[index] = AlphaToOpacity(a);
    }
};

void ConvertWhole(const platform::DecodedImage& image, const PixelWriter& out) {
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const uint8_t* p = image.rgba.get();
    for (size_t i = 0; i < count; ++i, p += 4) out.Put(i, p[0], p[1], p[2], p[3]);
}

// Colours weighted by their alpha before averaging, so that the colour of fully
// transparent pixels does not bleed into the edges of what shows.
void Premultiply(platform::DecodedImage& image) {
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    uint8_t* p = image.rgba.get();
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    }
}

// Averages the decoded picture down (or up) to the target size with the box filter, one
// target row at a time: the source rows it covers are averaged into one row (in 64ths
// of a level, small enough to stay in the cache), whose columns are then averaged and
// converted straight into the surface.
template <bool WithAlpha, int FixedTaps>
bool ResampleWith(const platform::DecodedImage& image, const Taps* acrossTaps, const Taps* downTaps, int32_t targetWidth,
                  int32_t targetHeight, const PixelWriter& out) {
    const Taps& across = *acrossTaps;
    const Taps& down = *downTaps;
    const size_t rowValues = static_cast<size_t>(image.width) * 4;
    std::unique_ptr<uint32_t[]> sums(new (std::nothrow) uint32_t[rowValues]);
    std::unique_ptr<uint16_t[]> row(new (std::nothrow) uint16_t[rowValues + 4 * 4]());
    if (!sums || !row) return false;

    constexpr int downShift = 8, acrossShift = WeightBits + WeightBits - downShift;
    constexpr uint32_t downRound = 1u << (downShift - 1), acrossRound = 1u << (acrossShift - 1);
    static_assert(WeightBits > downShift && 255u * (1u << WeightBits) < (1u << 23));
    for (int32_t y = 0; y < targetHeight; ++y) {
        // Down: the weighted sum of the covered source rows, kept in 64ths (0..16320).
        const uint16_t* wd = down.weights.get() + static_cast<size_t>(y) * static_cast<size_t>(down.perTarget);
        const int32_t n = down.count[y];
        uint16_t* averaged = row.get();
        if (n <= 3) {
            // The usual case (shrinking by less than half, or enlarging) in one pass.
            const auto sourceRow = [&](int32_t k) {
                return image.rgba.get() + static_cast<size_t>(down.first[y] + (k < n ? k : 0)) * rowValues;
            };
            const uint8_t *s0 = sourceRow(0), *s1 = sourceRow(1), *s2 = sourceRow(2);
            const uint32_t w0 = wd[0], w1 = n > 1 ? wd[1] : 0, w2 = n > 2 ? wd[2] : 0;
            for (size_t v = 0; v < rowValues; ++v)
                averaged[v] = static_cast<uint16_t>((downRound + w0 * s0[v] + w1 * s1[v] + w2 * s2[v]) >> downShift);
        } else {
            uint32_t* sum = sums.get();
            std::fill(sum, sum + rowValues, downRound);
            for (int32_t k = 0; k < n; ++k) {
                const uint8_t* source = image.rgba.get() + static_cast<size_t>(down.first[y] + k) * rowValues;
                const uint32_t weight = wd[k];
                for (size_t v = 0; v < rowValues; ++v) sum[v] += weight * source[v];
            }
            for (size_t v = 0; v < rowValues; ++v) averaged[v] = static_cast<uint16_t>(sum[v] >> downShift);
        }

        // Across, and out.
        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(targetWidth);
        for (int32_t x = 0; x < targetWidth; ++x) {
            const uint16_t* s = averaged + static_cast<size_t>(across.first[x]) * 4;
            const uint16_t* w = across.weights.get() + static_cast<size_t>(x) * static_cast<size_t>(across.perTarget);
            uint32_t r = acrossRound, g = acrossRound, b = acrossRound, a = acrossRound;
            // A fixed number of taps (unused ones weigh 0 and read the zero padding).
            const int32_t taps = FixedTaps ? FixedTaps : across.count[x];
            for (int32_t k = 0; k < taps; ++k, s += 4) {
                r += w[k] * uint32_t{s[0]};
                g += w[k] * uint32_t{s[1]};
                b += w[k] * uint32_t{s[2]};
                if constexpr (WithAlpha) a += w[k] * uint32_t{s[3]};
            }
            r >>= acrossShift;
            g >>= acrossShift;
            b >>= acrossShift;
            if constexpr (WithAlpha) {
                // Back from premultiplied colours.
                a >>= acrossShift;
                if (a == 0) {
                    r = g = b = 0;
                } else if (a != 255) {
                    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
                }
            } else {
                a = 255;
            }
            out.Put(base + static_cast<size_t>(x), r, g, b, a);
        }
    }
    return true;
}

template <bool WithAlpha>
bool Resample(const platform::DecodedImage& image, int32_t targetWidth, int32_t targetHeight, const PixelWriter& out) {
    Taps across, down;
    if (!MakeTaps(image.width, targetWidth, across) || !MakeTaps(image.height, targetHeight, down)) return false;
    if (across.perTarget == 2) return ResampleWith<WithAlpha, 2>(image, &across, &down, targetWidth, targetHeight, out);
    if (across.perTarget == 3) return ResampleWith<WithAlpha, 3>(image, &across, &down, targetWidth, targetHeight, out);
    return ResampleWith<WithAlpha, 0>(image, &across, &down, targetWidth, targetHeight, out);
}

bool Fail(Surface& surface) {
    surface.width = 0;
    surface.height = 0;
    surface.alphaSize = 0;
    return false;
}

// The decoder's output buffer of this thread, kept between loads while it is no larger
// than a cover or a skin picture needs, so that its pages are not faulted in anew for
// every picture.
constexpr size_t KeptDecodeBytes = size_t{4} << 20;
platform::DecodedImage& DecodeBuffer() {
    thread_local platform::DecodedImage decoded;
    return decoded;
}

bool Convert(Surface& surface, const Screen& screen, platform::EncodedImage& image, platform::ImageDecoder& decoder,
             platform::DecodedImage& decoded, int32_t targetWidth, int32_t targetHeight);

bool LoadEncoded(Surface& surface, const Screen& screen, platform::EncodedImage& image,
                 platform::ImageDecoder& decoder, int fitMode, int32_t boxWidth, int32_t boxHeight) {
    int32_t targetWidth = 0, targetHeight = 0;
    bool scaled = false;
    PictureTargetSize(image.width, image.height, fitMode, boxWidth, boxHeight, targetWidth, targetHeight, scaled);
    if (targetWidth <= 0 || targetHeight <= 0) return Fail(surface);

    // The decoder may hand back a size between the target and the natural one (a JPEG's
    // DCT scale); what differs from the target is averaged to it.
    platform::DecodedImage& decoded = DecodeBuffer();
    const bool loaded = Convert(surface, screen, image, decoder, decoded, targetWidth, targetHeight);
    if (decoded.capacity > KeptDecodeBytes) {
        decoded.rgba.reset();
        decoded.capacity = 0;
    }
    return loaded || Fail(surface);
}

bool Convert(Surface& surface, const Screen& screen, platform::EncodedImage& image, platform::ImageDecoder& decoder,
             platform::DecodedImage& decoded, int32_t targetWidth, int32_t targetHeight) {
    if (!platform::DecodeImage(decoder, image, targetWidth, targetHeight, decoded)) return false;
    image.bytes.reset();

    if (!SizeSurface(surface, targetWidth, targetHeight)) return false;
    uint8_t* alpha = nullptr;
    if (image.hasAlpha) {
        if (!SizeAlpha(surface)) return false;
        alpha = surface.alpha.get();
    } else {
        surface.alphaSize = 0;
    }
    const PixelWriter out{screen.format, surface.pixels.get(), alpha};
    if (decoded.width == targetWidth && decoded.height == targetHeight) {
        ConvertWhole(decoded, out);
        return true;
    }
    if (image.hasAlpha) Premultiply(decoded);
    const bool resampled = image.hasAlpha ? Resample<true>(decoded, targetWidth, targetHeight, out)
                                          : Resample<false>(decoded, targetWidth, targetHeight, out);
    if (!resampled) return false;
    return true;
}

// The decoder lives in the surface from its first load on.
platform::ImageDecoder* SurfaceDecoder(Surface& surface) {
    if (!surface.imagingFactory) surface.imagingFactory = platform::CreateImageDecoder();
    return static_cast<platform::ImageDecoder*>(surface.imagingFactory.get());
}

}  // namespace

void PictureTargetSize(int32_t width, int32_t height, int fitMode, int32_t boxWidth, int32_t boxHeight,
                       int32_t& targetWidth, int32_t& targetHeight, bool& scaled) {
    if (fitMode != FitInsideBox) {
        targetWidth = width;
        targetHeight = height;
        scaled = false;
        return;
    }
    scaled = true;
    const int32_t widthForBoxHeight = MulDiv(width, boxHeight, height);
    if (widthForBoxHeight >= 0 && widthForBoxHeight <= boxWidth) {
        targetWidth = widthForBoxHeight;
        targetHeight = boxHeight;
    } else {
        targetWidth = boxWidth;
        targetHeight = MulDiv(height, boxWidth, width);
    }
}

bool LoadPicture(Surface& surface, const Screen& screen, std::optional<std::u16string_view> devicePath, int fitMode,
                 int32_t boxWidth, int32_t boxHeight) {
    if (!devicePath) return CaptureCanvas(surface);
    surface.width = 0;
    surface.height = 0;
    surface.alphaSize = 0;
    platform::ImageDecoder* decoder = SurfaceDecoder(surface);
    if (!decoder) return false;
    const std::string hostPath = platform::HostPath(*devicePath);
    if (hostPath.empty()) return false;
    platform::EncodedImage image;
    if (!platform::OpenImageFile(*decoder, hostPath, image)) return false;
    return LoadEncoded(surface, screen, image, *decoder, fitMode, boxWidth, boxHeight);
}

bool LoadPictureBytes(Surface& surface, const Screen& screen, const uint8_t* data, size_t size, int fitMode,
                      int32_t boxWidth, int32_t boxHeight) {
    surface.width = 0;
    surface.height = 0;
    surface.alphaSize = 0;
    platform::ImageDecoder* decoder = SurfaceDecoder(surface);
    if (!decoder) return false;
    platform::EncodedImage image;
    if (!platform::OpenImageBytes(*decoder, data, size, image)) return false;
    return LoadEncoded(surface, screen, image, *decoder, fitMode, boxWidth, boxHeight);
}

}  // namespace qmv::graphics
