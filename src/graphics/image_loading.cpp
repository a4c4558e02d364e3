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
    std::unique_ptr<uint16_t[]> weights;  // perTarget weights for each target pixel, 0 past count
    int32_t perTarget = 0;                // the largest count
};

bool MakeTaps(int32_t n, int32_t m, Taps& taps) {
    const auto mm = static_cast<size_t>(m);
    taps.first.reset(new (std::nothrow) int32_t[mm]);
    taps.count.reset(new (std::nothrow) int32_t[mm]);
    if (!taps.first || !taps.count) return false;
    taps.perTarget = 1;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t from = static_cast<int64_t>(i) * n, to = from + n;  // in units of 1/m source pixel
        taps.first[i] = static_cast<int32_t>(from / m);
        taps.count[i] = static_cast<int32_t>((to - 1) / m) - taps.first[i] + 1;
        taps.perTarget = std::max(taps.perTarget, taps.count[i]);
    }
    taps.weights.reset(new (std::nothrow) uint16_t[mm * static_cast<size_t>(taps.perTarget)]());
    if (!taps.weights) return false;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t from = static_cast<int64_t>(i) * n, to = from + n;
        const int32_t j0 = taps.first[i], j1 = j0 + taps.count[i] - 1;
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
    }
    return true;
}

// The screen's pixel of 8-bit red, green and blue. The shifts are copied out of the format
// so that the compiler keeps them in registers across a row of stores.
struct PixelPacker {
    uint32_t greenLoss;
    uint32_t redShift;

    explicit PixelPacker(const PixelFormat& format) : greenLoss(format.greenLoss), redShift(format.redShift) {}

    uint16_t operator()(uint32_t r, uint32_t g, uint32_t b) const {
        return static_cast<uint16_t>(((g >> greenLoss) << 5) | ((r >> 3) << redShift) | (b >> 3));
    }
};

// Where the converted pixels go: the surface's pixels and, when the picture has alpha, its
// opacities.
struct Destination {
    uint16_t* pixels;
    uint8_t* alpha;  // null: no alpha plane
};

template <int Channels>
void ConvertWhole(const platform::DecodedImage& image, const PixelPacker& pack, const Destination& out) {
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    const uint8_t* p = image.rgba.get();
    uint16_t* pixels = out.pixels;
    for (size_t i = 0; i < count; ++i, p += Channels) pixels[i] = pack(p[0], p[1], p[2]);
    if constexpr (Channels == 4) {
        if (out.alpha) {
            p = image.rgba.get();
            for (size_t i = 0; i < count; ++i, p += 4) out.alpha[i] = AlphaToOpacity(p[3]);
        }
    }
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

// 255 / a in 16.16 fixed point, rounded, for taking premultiplied colours back.
struct Reciprocals {
    uint32_t of[256];
    constexpr Reciprocals() : of() {
        for (uint32_t a = 1; a < 256; ++a) of[a] = ((255u << 16) + a / 2) / a;
    }
};
constexpr Reciprocals UnpremultiplyBy{};

// One target row's source rows averaged, in 256ths of a level (0..65280). For the usual
// two or three rows the weights are rounded to 8 bits along their running sum (so they
// still sum to exactly 256) and the sums stay in 16 bits, which the compiler vectorises
// widely; more rows keep the full weights.
void AverageRows(const platform::DecodedImage& image, const Taps& down, int32_t y, size_t rowValues,
                 uint16_t* averaged, uint32_t* sums) {
    constexpr int narrow = WeightBits - 8;
    const uint16_t* wd = down.weights.get() + static_cast<size_t>(y) * static_cast<size_t>(down.perTarget);
    const int32_t n = down.count[y];
    const auto sourceRow = [&](int32_t k) {
        return image.rgba.get() + static_cast<size_t>(down.first[y] + k) * rowValues;
    };
    const auto upTo = [&](int32_t k) {  // the 8-bit running sum of the first k weights
        uint32_t sum = 0;
        for (int32_t i = 0; i < k; ++i) sum += wd[i];
        return static_cast<uint16_t>((sum + (1u << (narrow - 1))) >> narrow);
    };
    if (n == 1) {
        const uint8_t* s0 = sourceRow(0);
        for (size_t v = 0; v < rowValues; ++v) averaged[v] = static_cast<uint16_t>(s0[v] << 8);
    } else if (n == 2) {
        // The usual case when shrinking by less than half or enlarging.
        const uint8_t *s0 = sourceRow(0), *s1 = sourceRow(1);
        const uint16_t w0 = upTo(1), w1 = static_cast<uint16_t>(256 - w0);
        for (size_t v = 0; v < rowValues; ++v) averaged[v] = static_cast<uint16_t>(w0 * s0[v] + w1 * s1[v]);
    } else if (n == 3) {
        const uint8_t *s0 = sourceRow(0), *s1 = sourceRow(1), *s2 = sourceRow(2);
        const uint16_t c1 = upTo(1), c2 = upTo(2);
        const uint16_t w0 = c1, w1 = static_cast<uint16_t>(c2 - c1), w2 = static_cast<uint16_t>(256 - c2);
        for (size_t v = 0; v < rowValues; ++v)
            averaged[v] = static_cast<uint16_t>(w0 * s0[v] + w1 * s1[v] + w2 * s2[v]);
    } else {
        static_assert(255u * (1u << WeightBits) < (1u << 23));
        constexpr uint32_t round = 1u << (narrow - 1);
        std::fill(sums, sums + rowValues, round);
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* source = sourceRow(k);
            const uint32_t weight = wd[k];
            for (size_t v = 0; v < rowValues; ++v) sums[v] += weight * source[v];
        }
        for (size_t v = 0; v < rowValues; ++v) averaged[v] = static_cast<uint16_t>(sums[v] >> narrow);
    }
}

// Averages the decoded picture down (or up) to the target size with the box filter, one
// target row at a time: the source rows it covers are averaged into one row (in 256ths of
// a level, small enough to stay in the cache), whose columns are then averaged and
// converted straight into the surface. FixedTaps, when not 0, is the across taps' count.
template <int Channels, bool WithAlpha, int FixedTaps>
bool ResampleWith(const platform::DecodedImage& image, const Taps& across, const Taps& down, int32_t targetWidth,
                  int32_t targetHeight, const PixelPacker& pack, const Destination& out) {
    static_assert(!WithAlpha || Channels == 4);
    const size_t rowValues = static_cast<size_t>(image.width) * Channels;
    std::unique_ptr<uint32_t[]> sums(new (std::nothrow) uint32_t[rowValues]);
    // Padded by one pixel, so that a fixed run of taps may read past the last source pixel
    // (with weight 0).
    std::unique_ptr<uint16_t[]> row(new (std::nothrow) uint16_t[rowValues + static_cast<size_t>(Channels) *
                                                                                static_cast<size_t>(across.perTarget)]());
    if (!sums || !row) return false;

    // 16-bit row values times 14-bit weights summing to 1 << 14 stay below 1 << 30.
    constexpr int acrossShift = WeightBits + 8;
    constexpr uint32_t acrossRound = 1u << (acrossShift - 1);
    const int32_t* firsts = across.first.get();
    const uint16_t* weights = across.weights.get();
    const auto perTarget = static_cast<size_t>(across.perTarget);
    for (int32_t y = 0; y < targetHeight; ++y) {
        const uint16_t* averaged = row.get();
        AverageRows(image, down, y, rowValues, row.get(), sums.get());

        const size_t base = static_cast<size_t>(y) * static_cast<size_t>(targetWidth);
        uint16_t* pixels = out.pixels + base;
        for (int32_t x = 0; x < targetWidth; ++x) {
            const uint16_t* s = averaged + static_cast<size_t>(firsts[x]) * Channels;
            const uint16_t* w = weights + static_cast<size_t>(x) * perTarget;
            uint32_t r = acrossRound, g = acrossRound, b = acrossRound, a = acrossRound;
            const int32_t taps = FixedTaps ? FixedTaps : across.count[x];
            for (int32_t k = 0; k < taps; ++k, s += Channels) {
                const uint32_t weight = w[k];
                r += weight * s[0];
                g += weight * s[1];
                b += weight * s[2];
                if constexpr (WithAlpha) a += weight * s[3];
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
                    const uint32_t scale = UnpremultiplyBy.of[a];
                    r = std::min<uint32_t>(255, (r * scale + 0x8000) >> 16);
                    g = std::min<uint32_t>(255, (g * scale + 0x8000) >> 16);
                    b = std::min<uint32_t>(255, (b * scale + 0x8000) >> 16);
                }
                out.alpha[base + static_cast<size_t>(x)] = AlphaToOpacity(a);
            }
            pixels[x] = pack(r, g, b);
        }
    }
    return true;
}

template <int Channels, bool WithAlpha>
bool ResampleTaps(const platform::DecodedImage& image, const Taps& across, const Taps& down, int32_t targetWidth,
                  int32_t targetHeight, const PixelPacker& pack, const Destination& out) {
    switch (across.perTarget) {
        case 1: return ResampleWith<Channels, WithAlpha, 1>(image, across, down, targetWidth, targetHeight, pack, out);
        case 2: return ResampleWith<Channels, WithAlpha, 2>(image, across, down, targetWidth, targetHeight, pack, out);
        case 3: return ResampleWith<Channels, WithAlpha, 3>(image, across, down, targetWidth, targetHeight, pack, out);
        default: return ResampleWith<Channels, WithAlpha, 0>(image, across, down, targetWidth, targetHeight, pack, out);
    }
}

bool Resample(const platform::DecodedImage& image, int32_t targetWidth, int32_t targetHeight, const PixelPacker& pack,
              const Destination& out) {
    Taps across, down;
    if (!MakeTaps(image.width, targetWidth, across) || !MakeTaps(image.height, targetHeight, down)) return false;
    if (image.channels == 3) return ResampleTaps<3, false>(image, across, down, targetWidth, targetHeight, pack, out);
    if (out.alpha) return ResampleTaps<4, true>(image, across, down, targetWidth, targetHeight, pack, out);
    return ResampleTaps<4, false>(image, across, down, targetWidth, targetHeight, pack, out);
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
    const PixelPacker pack(screen.format);
    const Destination out{surface.pixels.get(), alpha};
    if (decoded.width == targetWidth && decoded.height == targetHeight) {
        if (decoded.channels == 3)
            ConvertWhole<3>(decoded, pack, out);
        else
            ConvertWhole<4>(decoded, pack, out);
        return true;
    }
    // Only a picture that can have alpha comes with an alpha byte worth weighting by.
    if (alpha && decoded.channels == 4) Premultiply(decoded);
    return Resample(decoded, targetWidth, targetHeight, pack, out);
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

bool PictureDecodes(const uint8_t* data, size_t size) {
    std::shared_ptr<platform::ImageDecoder> decoder = platform::CreateImageDecoder();
    if (!decoder) return false;
    platform::EncodedImage image;
    if (!platform::OpenImageBytes(*decoder, data, size, image)) return false;
    platform::DecodedImage pixels;
    return platform::DecodeImage(*decoder, image, 1, 1, pixels);
}

}  // namespace qmv::graphics
