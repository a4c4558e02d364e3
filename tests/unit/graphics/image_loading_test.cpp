/*
 * Checks how encoded pictures become the 16-bit pixels and the opacity plane of a Surface. Each
 * case encodes its picture in memory with turbojpeg or libpng, writes it below a temporary folder
 * that stands for the device root, and loads it back through LoadPicture by its device path.
 * Expected colours are either exact, for lossless PNG input, or within a tolerance that covers
 * JPEG loss and the bits dropped by packing. The fixture has to set the root variable before the
 * paths are reset, and screen_ lends the loads nothing but its pixel format. The tables of sizes,
 * opacities and decoder scales need no files and call their functions directly.
 */
#include "graphics/image_loading.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/display.h"
#include "platform/image_decoder.h"
#include "platform/paths.h"
#include "support/environment.h"

using namespace qmv::graphics;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::function<void(int x, int y, uint8_t* rgb)>;

// The callback fills one pixel at a time, three bytes in RGB order, or four when cmyk is set. It
// gets a pointer straight into the raw picture, so writing more than that spills into the next
// pixel.
Bytes EncodeJpeg(int width, int height, const Rgb& pixel, int quality = 95, bool cmyk = false) {
    const int channels = cmyk ? 4 : 3;
    std::vector<uint8_t> raw(static_cast<size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixel(x, y, &raw[static_cast<size_t>((y * width + x) * channels)]);
    tjhandle handle = tjInitCompress();
    // A null buffer with size 0 makes turbojpeg allocate the output itself, so it has to be copied
    // out and released with tjFree rather than delete or free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // 4:4:4 keeps the chroma at full resolution, so neighbouring pixels do not share colour and
    // the tolerances in the tests stay small.
    const int rc = tjCompress2(handle, raw.data(), width, width * channels, height, cmyk ? TJPF_CMYK : TJPF_RGB, &out,
                               &size, TJSAMP_444, quality, 0);
    EXPECT_EQ(rc, 0) << tjGetErrorStr2(handle);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// A single colour has no edges for the compression to blur, so what is left after decoding is a
// small rounding error. The colour comes before the size in the arguments.
Bytes Solid(uint8_t r, uint8_t g, uint8_t b, int width, int height) {
    return EncodeJpeg(width, height, [=](int, int, uint8_t* p) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
    });
}

// A PNG written with the classic interface, so that bit depth, colour type, palette and
// transparency are exactly what the case asks for. Rows are given as stored in the file.
struct PngLayout {
    // Width, bit depth and colour type together decide how many bytes libpng reads from each row;
    // a shorter row would be read past its end.
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> palette;
    // May be shorter than the palette: by the PNG rules, entries without a value here are fully
    // opaque.
    std::vector<uint8_t> paletteAlpha;  // tRNS for a palette
    bool interlaced = false;
    // One entry per picture row, height of them. Samples below 8 bits are packed from the high
    // bits down, and 16-bit samples take two bytes, high byte first.
    std::vector<Bytes> rows;
};

// libpng hands the file over in pieces, so each call appends. The pointer is the Bytes object that
// EncodePng registered with png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes EncodePng(const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Without an error handler of its own, libpng reports a failure by jumping back here with a
    // non-zero value. Every png_ call that may fail therefore has to come after this line.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "PNG fixture could not be written";
        return {};
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height), layout.bitDepth,
                 layout.colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes the chunks that
    // precede the picture data.
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
        png_set_tRNS(png, info, layout.paletteAlpha.data(), static_cast<int>(layout.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    // Gives 7 passes for an interlaced picture and 1 otherwise. All full rows are handed over in
    // every pass; libpng picks the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (const Bytes& row : layout.rows) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA PNG.
Bytes Rgba(int width, int height, const std::function<void(int, int, uint8_t*)>& pixel) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colourType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < height; ++y) {
        // Four bytes a pixel, red, green, blue, alpha. The colour is stored as given, not
        // multiplied by alpha, which lets the tests put a colour under a transparent pixel.
        Bytes row(static_cast<size_t>(width) * 4);
        for (int x = 0; x < width; ++x) pixel(x, y, &row[static_cast<size_t>(x) * 4]);
        layout.rows.push_back(row);
    }
    return EncodePng(layout);
}

// Red, green and blue of a 5-6-5 pixel widened back to 8 bits (low bits zero).
struct Channels {
    int r, g, b;
};
// The dropped low bits come back as zero, so full white reads as 248, 252, 248. A comparison with
// an 8-bit value must allow up to 7 for red and blue and up to 3 for green.
Channels Unpack565(uint16_t p) {
    return {(p >> 11) << 3, ((p >> 5) & 0x3F) << 2, (p & 0x1F) << 3};
}

// Gives each test a device root of its own, so files of the same name in different tests do not
// meet.
class ImageLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qmv-images-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The variable must be in place before the paths are reset from the environment, or device
        // paths would not lead to this folder.
        rootEnv_.emplace("QMV_ROOT", root_);
        qmv::platform::ResetPathsFromEnvironment();
        screen_.format = Rgb565;
    }
    void TearDown() override {
        // The reverse of SetUp: the variable's scope ends first, then the paths are read again, so
        // that later tests do not inherit a root that is about to be deleted.
        rootEnv_.reset();
        qmv::platform::ResetPathsFromEnvironment();
        fs::remove_all(root_);
    }

    // Writes the bytes as a file of the device root and returns its device path.
    std::u16string Write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned. An existing file of that name is replaced.
        std::ofstream(root_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Each char is widened on its own, which is right for ASCII names only.
        return u"\\" + std::u16string(name.begin(), name.end());
    }

    // A surface that already holds a 10 x 10 picture, so that a failed load has sizes to clear.
    Surface Loaded() {
        Surface s;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(LoadPicture(s, screen_, Write("before.png", Rgba(10, 10, [](int, int, uint8_t* p) {
                                    p[0] = p[1] = p[2] = p[3] = 255;
                                })),
                                FitNaturalSize, 0, 0));
        return s;
    }

    std::string root_;
    // Optional because the root's name is not known until SetUp has made the folder, and so that
    // TearDown can end it before the paths are reset.
    std::optional<qmv::test::ScopedEnvironment> rootEnv_;
    Screen screen_;
};

TEST(PictureTargetSize, Table) {
    struct Case {
        int32_t w, h;
        int mode;
        int32_t bw, bh, tw, th;
        bool scaled;
    };
    // Mode 4 scales by the smaller of the two ratios of box to picture: 500 x 300 into 200 x 200
    // takes 200/500 = 0.4 and gives 200 x 120. Mode 0 ignores the box and reports that no scaling
    // is needed.
    for (const Case c : {Case{500, 300, 4, 200, 200, 200, 120, true},
                         {100, 100, 4, 200, 200, 200, 200, true},  // enlarged to touch the box
                         {300, 500, 4, 200, 200, 120, 200, true},
                         {1200, 1200, 4, 420, 420, 420, 420, true},
                         {640, 480, 4, 128, 128, 128, 96, true},
                         {3, 2, 4, 100, 100, 100, 67, true},  // 66.67 rounds to nearest
                         {500, 300, 0, 200, 200, 500, 300, false}}) {
        // Starting at 0 makes an output that was never written fail, since no row expects a zero
        // size.
        int32_t tw = 0, th = 0;
        bool scaled = false;
        PictureTargetSize(c.w, c.h, c.mode, c.bw, c.bh, tw, th, scaled);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h << " into " << c.bw << "x" << c.bh;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h << " into " << c.bw << "x" << c.bh;
        EXPECT_EQ(scaled, c.scaled);
    }
}

TEST(AlphaToOpacity, Table) {
    struct Case {
        uint32_t alpha;
        uint8_t opacity;
    };
    // The rows agree with (alpha + 1) / 8 rounded down: 6 gives 0, 7 gives 1, 254 gives 31 and 255
    // gives 32. The scale runs to 32, not 31, so that a fully opaque pixel has a whole 32/32.
    for (const Case c : {Case{0, 0}, {6, 0}, {7, 1}, {127, 16}, {128, 16}, {254, 31}, {255, 32}})
        EXPECT_EQ(AlphaToOpacity(c.alpha), c.opacity) << c.alpha;
}

TEST_F(ImageLoadingTest, JpegFitsInsideTheBoxWithItsColour) {
    Surface s;
    ASSERT_TRUE(LoadPicture(s, screen_, Write("wide.jpg", Solid(200, 100, 50, 500, 300)), FitInsideBox, 200, 200));
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 120);
    EXPECT_EQ(s.alphaSize, 0u);
    EXPECT_NE(s.imagingFactory, nullptr);
    // First, last and middle pixel of the 200 x 120 result. The tolerances are the packing loss, 7
    // for five bits and 3 for six, plus 2 for the JPEG.
    for (const int i : {0, 119 * 200 + 199, 60 * 200 + 100}) {
        const Channels c = Unpack565(s.pixels[i]);
        EXPECT_NEAR(c.r, 200, 9) << i;
        EXPECT_NEAR(c.g, 100, 5) << i;
        EXPECT_NEAR(c.b, 50, 9) << i;
    }
}

TEST_F(ImageLoadingTest, TheDecoderIsMadeOnceAndKeptInTheSurface) {
    Surface s;
    const auto path = Write("a.jpg", Solid(1, 2, 3, 16, 16));
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitNaturalSize, 0, 0));
    // Compared by address: a second load at another size must reuse the decoder, not make a new
    // one.
    const void* decoder = s.imagingFactory.get();
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitInsideBox, 8, 8));
    EXPECT_EQ(s.imagingFactory.get(), decoder);
    DestroySurface(s);
    EXPECT_EQ(s.imagingFactory, nullptr);
}

TEST_F(ImageLoadingTest, PngIsEnlargedToTouchTheBox) {
    Surface s;
    const auto path = Write("small.png", Rgba(100, 100, [](int x, int, uint8_t* p) {
                                p[0] = x < 50 ? 255 : 0;
                                p[1] = 0;
                                p[2] = x < 50 ? 0 : 255;
                                p[3] = 255;
                            }));
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitInsideBox, 200, 200));
    EXPECT_EQ(s.width, 200);
    EXPECT_EQ(s.height, 200);
    // Both samples lie on the outer edges, far from the colour change in the middle, so the
    // enlarging filter cannot mix the two colours there and the comparison can be exact.
    EXPECT_EQ(s.pixels[0], MakeColour(Rgb565, 255, 0, 0));
    EXPECT_EQ(s.pixels[199], MakeColour(Rgb565, 0, 0, 255));
}

// Shrinking averages: one-pixel black and white stripes halved become grey, where picking
// the nearest pixel would give black or white.
TEST_F(ImageLoadingTest, ShrinkingAveragesInsteadOfPicking) {
    Surface s;
    const auto stripes = [](int x, int, uint8_t* p) {
        p[0] = p[1] = p[2] = (x % 2) ? 255 : 0;
        p[3] = 255;
    };
    ASSERT_TRUE(LoadPicture(s, screen_, Write("stripes.png", Rgba(400, 100, stripes)), FitInsideBox, 200, 200));
    ASSERT_EQ(s.width, 200);
    ASSERT_EQ(s.height, 50);
    // Each target pixel covers one black and one white column, on average 127.5. Packed and
    // widened again that reads as 120 or 128 in red and 124 or 128 in green, while picking would
    // give 0 or at least 248. ASSERT stops at the first miss instead of reporting up to 10000.
    for (int i = 0; i < 200 * 50; ++i) {
        const Channels c = Unpack565(s.pixels[i]);
        ASSERT_NEAR(c.r, 128, 8) << i;
        ASSERT_NEAR(c.g, 128, 4) << i;
    }
    // The same through a JPEG's DCT scale: 1600 wide with 2-pixel stripes into 200.
    const auto jpegStripes = [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = (x / 2 % 2) ? 255 : 0; };
    // The scale is 200/1600 = 1/8, so each target pixel covers eight columns, four black and four
    // white, and again averages to 127.5. Quality 100 keeps the compression from shifting that
    // mean.
    ASSERT_TRUE(LoadPicture(s, screen_, Write("stripes.jpg", EncodeJpeg(1600, 160, jpegStripes, 100)), FitInsideBox,
                            200, 200));
    ASSERT_EQ(s.width, 200);
    ASSERT_EQ(s.height, 20);
    for (int i = 0; i < 200 * 20; ++i) ASSERT_NEAR(Unpack565(s.pixels[i]).g, 128, 16) << i;
}

TEST_F(ImageLoadingTest, PngAlphaBecomesOpacities) {
    Surface s;
    const auto path = Write("alpha.png", Rgba(4, 2, [](int x, int y, uint8_t* p) {
                                p[0] = 255;
                                p[1] = 128;
                                p[2] = 0;
                                // The second row is half transparent throughout; the first is
                                // transparent in its left two pixels and opaque in its right two.
                                // By the opacity table these become 16, 0 and 32.
                                p[3] = y == 1 ? 127 : (x < 2 ? 0 : 255);
                            }));
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitNaturalSize, 0, 0));
    ASSERT_EQ(s.width, 4);
    ASSERT_EQ(s.height, 2);
    ASSERT_GE(s.alphaSize, 8u);
    const uint8_t expected[8] = {0, 0, 32, 32, 16, 16, 16, 16};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.alpha[i], expected[i]) << i;
    // Pixel 2 is the first opaque one, so its colour must arrive unchanged by the alpha.
    EXPECT_EQ(s.pixels[2], MakeColour(Rgb565, 255, 128, 0));

    // Scaled with alpha: transparent black around an opaque white centre must not darken it.
    const auto ring = [](int x, int y, uint8_t* p) {
        // An opaque white square of 18 x 18. Reduced from 32 to 20, each target pixel covers 1.6
        // source pixels, so the square's edges fall inside target pixels.
        const bool inside = x >= 7 && x < 25 && y >= 7 && y < 25;
        p[0] = p[1] = p[2] = inside ? 255 : 0;
        p[3] = inside ? 255 : 0;
    };
    ASSERT_TRUE(LoadPicture(s, screen_, Write("ring.png", Rgba(32, 32, ring)), FitInsideBox, 20, 20));
    ASSERT_EQ(s.width, 20);
    ASSERT_GE(s.alphaSize, 400u);
    EXPECT_EQ(s.alpha[0], 0);
    // Target pixel (10, 10) covers source 16 to 17.6 both ways, wholly inside the square.
    EXPECT_EQ(s.alpha[10 * 20 + 10], 32);
    // Target row 4 averages source rows 6.4 to 8, of which 7 to 8 show: 5/8 opaque, and white.
    EXPECT_NEAR(s.alpha[4 * 20 + 10], 20, 1);
    // A plain average would count the hidden black and give a grey of about 0.625 * 255 = 159.
    // Weighting each colour by its alpha leaves white, and the partial cover shows in the opacity
    // alone.
    EXPECT_EQ(s.pixels[4 * 20 + 10], MakeColour(Rgb565, 255, 255, 255));
}

TEST_F(ImageLoadingTest, MissingFileLeavesAnEmptySurface) {
    Surface s = Loaded();
    // A path without a file is a failure; no path at all is something else and captures the back
    // buffer.
    EXPECT_FALSE(LoadPicture(s, screen_, u"\\no such cover.jpg", FitInsideBox, 200, 200));
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.alphaSize, 0u);
    EXPECT_NE(s.pixels, nullptr);  // the buffer is kept for the next load
}

// Every damaged file is tried three ways: on a surface that already holds a picture, as bytes in
// memory, and on one long-lived surface that must load a good picture straight afterwards.
TEST_F(ImageLoadingTest, BrokenFilesFailCleanly) {
    const Bytes jpeg = Solid(10, 200, 30, 64, 48);
    const Bytes png = Rgba(64, 48, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 5);
        p[2] = static_cast<uint8_t>(x ^ y);
        p[3] = 200;
    });
    auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    // XOR with a non-zero value is certain to change the byte. The vector is taken by value, so
    // the original stays intact for the other cases.
    auto flip = [](Bytes b, size_t at) {
        b[at] ^= 0x5A;
        return b;
    };
    // The frame header of a baseline JPEG from turbojpeg starts after SOI and the JFIF and
    // quantisation segments; corrupting its marker breaks the header.
    size_t sof = 0;
    // Looks for FF C0, the baseline frame marker. From there the header holds two length bytes,
    // one precision byte, then height at +5 and +6 and width at +7 and +8, high byte first.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    Bytes badSof = jpeg;
    badSof[sof + 5] = 0;  // height 0
    badSof[sof + 6] = 0;
    // Changes the declared size and nothing else; the coded data is still that of 64 x 48.
    auto sized = [&](int width, int height) {
        Bytes b = jpeg;
        b[sof + 5] = static_cast<uint8_t>(height >> 8), b[sof + 6] = static_cast<uint8_t>(height);
        b[sof + 7] = static_cast<uint8_t>(width >> 8), b[sof + 8] = static_cast<uint8_t>(width);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The PNG offsets follow the file layout: 8 bytes of signature, then a header chunk of 25,
    // which ends at 33. Byte 17 is in the header's width field. The file ends with a 4-byte CRC of
    // the picture data and a 12-byte end chunk, so 20 from the end is still picture data and its
    // CRC no longer matches.
    const Case cases[] = {
        {"empty", {}},
        {"jpeg-signature-only", cut(jpeg, 3)},
        {"jpeg-half", cut(jpeg, jpeg.size() / 2)},
        {"jpeg-without-end", cut(jpeg, jpeg.size() - 40)},
        {"jpeg-zero-height", badSof},
        {"jpeg-65500-square", sized(65500, 65500)},
        {"jpeg-one-column-over-the-limit", sized(8193, 8192)},
        {"png-signature-only", cut(png, 8)},
        {"png-header-only", cut(png, 33)},
        {"png-half", cut(png, png.size() / 2)},
        {"png-bad-data-crc", flip(png, png.size() - 20)},
        {"png-bad-header", flip(png, 17)},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    const std::u16string good = Write("good.jpg", jpeg);
    // Lives through the whole loop, so any state a broken picture leaves in its decoder would show
    // in the good load that follows.
    Surface kept;
    for (const Case& c : cases) {
        Surface s = Loaded();
        EXPECT_FALSE(LoadPicture(s, screen_, Write(std::string(c.name) + ".bin", c.bytes), FitInsideBox, 32, 32))
            << c.name;
        EXPECT_EQ(s.width, 0) << c.name;
        EXPECT_EQ(s.height, 0) << c.name;
        EXPECT_EQ(s.alphaSize, 0u) << c.name;
        EXPECT_FALSE(PictureDecodes(c.bytes.data(), c.bytes.size())) << c.name;
        // A surface keeps its decoder: a broken picture must not spoil it for the next one.
        EXPECT_FALSE(LoadPicture(kept, screen_, Write(std::string(c.name) + ".bin", c.bytes), FitInsideBox, 32, 32))
            << c.name;
        EXPECT_TRUE(LoadPicture(kept, screen_, good, FitInsideBox, 32, 32)) << "after " << c.name;
    }
    // The undamaged originals decode, so the failures above come from the damage and not from the
    // fixtures.
    EXPECT_TRUE(PictureDecodes(jpeg.data(), jpeg.size()));
    EXPECT_TRUE(PictureDecodes(png.data(), png.size()));
}

TEST_F(ImageLoadingTest, FormatComesFromTheContentNotTheName) {
    Surface s;
    // JPEG data under a bitmap's name, and further down PNG data under a JPEG's name; both must
    // load by their first bytes.
    ASSERT_TRUE(LoadPicture(s, screen_, Write("qmv.bmp", Solid(0, 0, 255, 40, 30)), FitNaturalSize, 0, 0));
    EXPECT_EQ(s.width, 40);
    EXPECT_EQ(s.height, 30);
    EXPECT_NEAR(Unpack565(s.pixels[0]).b, 255, 9);
    const Bytes png = Rgba(3, 3, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 255; });
    ASSERT_TRUE(LoadPicture(s, screen_, Write("cover.jpg", png), FitNaturalSize, 0, 0));
    EXPECT_EQ(s.width, 3);
}

// Stray bytes between segments are a warning of the decoder, not a broken picture; covers
// written by careless taggers have them.
TEST_F(ImageLoadingTest, JpegWithStrayBytesBetweenSegmentsStillLoads) {
    Bytes jpeg = Solid(0, 255, 0, 32, 32);
    size_t dht = 0;
    // FF C4 introduces a Huffman table segment. Inserting just before it puts the stray bytes
    // between two segments instead of inside one, where they would corrupt its contents.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
            dht = i;
            break;
        }
    ASSERT_NE(dht, 0u);
    // Neither byte is FF, so the decoder cannot take them for a marker and has to skip ahead to
    // the real one.
    jpeg.insert(jpeg.begin() + static_cast<long>(dht), {0x12, 0x34});
    Surface s;
    ASSERT_TRUE(LoadPicture(s, screen_, Write("stray.jpg", jpeg), FitNaturalSize, 0, 0));
    EXPECT_EQ(s.width, 32);
    EXPECT_NEAR(Unpack565(s.pixels[0]).g, 255, 5);
}

TEST_F(ImageLoadingTest, PngKindsComeOutWithTheirColours) {
    struct Case {
        const char* name;
        PngLayout layout;
        std::vector<uint16_t> pixels;  // 5-6-5, row by row
        std::vector<uint8_t> opacities;  // empty: no alpha plane
    };
    PngLayout palette;
    palette.width = 4;
    palette.bitDepth = 2;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    palette.rows = {{0b00011011}};  // indices 0 1 2 3
    // Two alpha values for four entries: index 0 becomes transparent, 1 is opaque by its value, 2
    // and 3 are opaque by default. Hence the opacities 0, 32, 32, 32.
    PngLayout transparentPalette = palette;
    transparentPalette.paletteAlpha = {0, 255};

    PngLayout grey;
    grey.width = 3;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    grey.rows = {{0x00, 0x80, 0xFF}};
    PngLayout grey1;
    grey1.width = 8;
    grey1.bitDepth = 1;
    grey1.colourType = PNG_COLOR_TYPE_GRAY;
    // One bit a pixel, highest bit first: pixels 0 and 2 are white, the rest black.
    grey1.rows = {{0b10100000}};
    PngLayout rgb16;
    rgb16.width = 2;
    rgb16.bitDepth = 16;
    // Both bytes of each sample are equal, so the 8-bit value is the same whether the low byte is
    // dropped or rounded in.
    rgb16.rows = {{0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x00, 0x00, 0x40, 0x40, 0xFF, 0xFF}};
    PngLayout greyAlpha16;
    greyAlpha16.width = 2;
    greyAlpha16.bitDepth = 16;
    greyAlpha16.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Pairs of grey and alpha. The second pixel is fully transparent, yet its grey 0x20 is still
    // expected in the pixels.
    greyAlpha16.rows = {{0xC0, 0xC0, 0xFF, 0xFF, 0x20, 0x20, 0x00, 0x00}};
    PngLayout interlaced;
    // At 9 x 9 all seven interlace passes contain pixels, and the picture reaches one pixel beyond
    // the 8 x 8 interlace pattern. The gradient differs in both directions, so a misplaced pixel
    // shows.
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlaced = true;
    for (int y = 0; y < 9; ++y) {
        Bytes row;
        for (int x = 0; x < 9; ++x) row.insert(row.end(), {static_cast<uint8_t>(x * 28), static_cast<uint8_t>(y * 28), 0});
        interlaced.rows.push_back(row);
    }
    std::vector<uint16_t> interlacedPixels;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) interlacedPixels.push_back(MakeColour(Rgb565, x * 28, y * 28, 0));

    const auto c = [](int r, int g, int b) { return MakeColour(Rgb565, r, g, b); };
    const Case cases[] = {
        {"palette", palette, {c(255, 0, 0), c(0, 255, 0), c(0, 0, 255), c(255, 255, 255)}, {}},
        {"palette-trns", transparentPalette, {c(255, 0, 0), c(0, 255, 0), c(0, 0, 255), c(255, 255, 255)}, {0, 32, 32, 32}},
        {"grey", grey, {c(0, 0, 0), c(0x80, 0x80, 0x80), c(255, 255, 255)}, {}},
        {"grey1", grey1, {c(255, 255, 255), 0, c(255, 255, 255), 0, 0, 0, 0, 0}, {}},
        {"rgb16", rgb16, {c(255, 0x80, 0), c(0, 0x40, 255)}, {}},
        {"grey-alpha16", greyAlpha16, {c(0xC0, 0xC0, 0xC0), c(0x20, 0x20, 0x20)}, {32, 0}},
        {"interlaced", interlaced, interlacedPixels, {}},
    };
    for (const Case& k : cases) {
        Surface s;
        ASSERT_TRUE(LoadPicture(s, screen_, Write(std::string(k.name) + ".png", EncodePng(k.layout)), FitNaturalSize, 0, 0))
            << k.name;
        ASSERT_EQ(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), k.pixels.size()) << k.name;
        for (size_t i = 0; i < k.pixels.size(); ++i) EXPECT_EQ(s.pixels[i], k.pixels[i]) << k.name << " pixel " << i;
        // Kinds without transparency must leave no alpha plane at all, not one filled with 32.
        if (k.opacities.empty()) {
            EXPECT_EQ(s.alphaSize, 0u) << k.name;
        } else {
            ASSERT_NE(s.alphaSize, 0u) << k.name;
            for (size_t i = 0; i < k.opacities.size(); ++i) EXPECT_EQ(s.alpha[i], k.opacities[i]) << k.name << " " << i;
        }
    }
}

TEST_F(ImageLoadingTest, PixelsFollowTheScreenFormat) {
    const auto path = Write("red.png", Rgba(2, 1, [](int x, int, uint8_t* p) {
                                p[0] = x ? 0 : 255;
                                p[1] = x ? 255 : 0;
                                p[2] = 0;
                                p[3] = 255;
                            }));
    Surface s;
    // The format is read from the screen at each load, so the same file gives different pixels:
    // full green is 31 << 5 = 0x03E0 with five bits and 63 << 5 = 0x07E0 with six.
    screen_.format = Rgb555;
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitNaturalSize, 0, 0));
    EXPECT_EQ(s.pixels[0], 0x7C00);
    EXPECT_EQ(s.pixels[1], 0x03E0);
    screen_.format = Rgb565;
    ASSERT_TRUE(LoadPicture(s, screen_, path, FitNaturalSize, 0, 0));
    EXPECT_EQ(s.pixels[0], 0xF800);
    EXPECT_EQ(s.pixels[1], 0x07E0);
}

TEST_F(ImageLoadingTest, CmykJpegLoads) {
    // Inverted CMYK as Adobe writes it: 255 is no ink, so (255, 0, 255, 255) is magenta... of
    // the samples as stored; the decoder gives them back unchanged.
    const Bytes jpeg = EncodeJpeg(
        16, 16,
        [](int, int, uint8_t* p) {
            p[0] = 255;
            p[1] = 0;
            p[2] = 255;
            p[3] = 255;
        },
        100, true);
    Surface s;
    ASSERT_TRUE(LoadPicture(s, screen_, Write("cmyk.jpg", jpeg), FitNaturalSize, 0, 0));
    const Channels c = Unpack565(s.pixels[8 * 16 + 8]);
    // Matches each ink sample multiplied by the fourth and divided by 255: 255 * 255 / 255 = 255
    // for red and blue, 0 for green.
    EXPECT_NEAR(c.r, 255, 9);
    EXPECT_NEAR(c.g, 0, 9);
    EXPECT_NEAR(c.b, 255, 9);
}

TEST_F(ImageLoadingTest, NoPathCapturesTheBackBuffer) {
    // Uses the shared MainScreen, because a capture needs a back buffer and screen_ has none.
    ASSERT_TRUE(AllocateBackBuffer(MainScreen, 8, 4));
    for (uint32_t i = 0; i < MainScreen.canvas.pixelCount; ++i)
        MainScreen.canvas.backBuffer[i] = static_cast<uint16_t>(i * 7 + 1);
    Surface s;
    // The box of 2 x 2 and the fit mode have no effect on a capture: the surface takes the full 8
    // x 4 of the back buffer.
    EXPECT_TRUE(LoadPicture(s, MainScreen, std::nullopt, FitInsideBox, 2, 2));
    EXPECT_EQ(s.width, 8);
    EXPECT_EQ(s.height, 4);
    EXPECT_EQ(s.pixels[31], 31 * 7 + 1);
    // Releases the shared screen's buffer so that it does not reach a later test.
    CloseDisplay(MainScreen);
}

// The decoder's own size choice: the smallest DCT scale that still covers the target.
TEST(ImageDecoder, JpegDecodesAtTheSmallestSufficientScale) {
    const Bytes jpeg = Solid(90, 90, 90, 1200, 1200);
    auto decoder = qmv::platform::CreateImageDecoder();
    ASSERT_NE(decoder, nullptr);
    qmv::platform::EncodedImage image;
    ASSERT_TRUE(qmv::platform::OpenImageBytes(*decoder, jpeg.data(), jpeg.size(), image));
    EXPECT_EQ(image.width, 1200);
    EXPECT_FALSE(image.hasAlpha);
    struct Case {
        int32_t target, decoded;
    };
    // The scales are eighths, up to 16/8. For 420 the choice is 3/8 of 1200 = 450, since 2/8 = 300
    // would be too small; 1300 needs 9/8 = 1350. A target of 5000 is out of reach and gets the
    // largest, 2400, so a caller must still scale to the final size.
    for (const Case c : {Case{420, 450}, {128, 150}, {150, 150}, {600, 600}, {1200, 1200}, {1300, 1350}, {5000, 2400}}) {
        qmv::platform::DecodedImage out;
        // The image is opened once and decoded for every row, so a decode must not use it up.
        ASSERT_TRUE(qmv::platform::DecodeImage(*decoder, image, c.target, c.target, out)) << c.target;
        EXPECT_EQ(out.width, c.decoded) << c.target;
        EXPECT_EQ(out.height, c.decoded) << c.target;
    }
}

}  // namespace
