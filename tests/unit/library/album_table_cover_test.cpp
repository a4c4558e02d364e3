// Record 0 of the album table: the default cover, CoverSize wide with its proportions kept,
// or a CoverSize square with its ratios for the OpenGL renderer; from the picture the skin
// handed over, or from the skin file gfx\pmusic.png itself.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "graphics/surface.h"
#include "library/album_list.h"
#include "library_fixture.h"

using namespace qmv;
using namespace qmv::library;

namespace {

constexpr uint16_t Red565 = 0xF800;
constexpr uint16_t Blue565 = 0x001F;

// A picture whose left half is red and right half blue.
graphics::Surface TwoColourPicture(int32_t width, int32_t height) {
    graphics::Surface picture;
    EXPECT_TRUE(graphics::SizeSurface(picture, width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) picture.pixels[size_t(y) * size_t(width) + size_t(x)] = x < width / 2 ? Red565 : Blue565;
    return picture;
}

uint16_t PixelAt(const graphics::Surface& s, int32_t x, int32_t y) { return s.pixels[size_t(y) * size_t(s.width) + size_t(x)]; }

class AlbumTableCoverTest : public test::LibraryTest {
protected:
    void TearDown() override {
        AlbumTableCover = {};
        LibraryTest::TearDown();
    }
};

TEST(FillDefaultCover, SizesAndRatios) {
    struct Case {
        int32_t width, height, coverSize;
        bool openGl;
        int32_t coverWidth, coverHeight;
        float widthRatio, heightRatio;
    };
    const Case cases[] = {
        {100, 50, 128, false, 128, 64, 0.0f, 0.0f},   // CoverSize wide, proportions kept
        {50, 100, 128, false, 128, 256, 0.0f, 0.0f},  // a tall picture grows taller than the square
        {300, 300, 96, false, 96, 96, 0.0f, 0.0f},
        {100, 50, 128, true, 128, 128, 1.0f, 0.5f},   // OpenGL: a square, ratios short / long
        {50, 100, 128, true, 128, 128, 0.5f, 1.0f},
        {80, 80, 128, true, 128, 128, 1.0f, 1.0f},
        {1000, 1, 128, false, 128, 1, 0.0f, 0.0f},    // never less than one row
    };
    for (const Case& c : cases) {
        AlbumEntry record;
        graphics::Surface picture = TwoColourPicture(c.width, c.height);
        EXPECT_TRUE(FillDefaultCover(record, picture, c.coverSize, c.openGl)) << c.width << "x" << c.height;
        EXPECT_EQ(record.cover.width, c.coverWidth) << c.width << "x" << c.height << " gl " << c.openGl;
        EXPECT_EQ(record.cover.height, c.coverHeight) << c.width << "x" << c.height << " gl " << c.openGl;
        EXPECT_FLOAT_EQ(record.widthRatio, c.widthRatio) << c.width << "x" << c.height << " gl " << c.openGl;
        EXPECT_FLOAT_EQ(record.heightRatio, c.heightRatio) << c.width << "x" << c.height << " gl " << c.openGl;
        // The picture is scaled, not cropped: red on the left, blue on the right.
        if (record.cover.width > 2) {
            EXPECT_EQ(PixelAt(record.cover, 0, 0), Red565);
            EXPECT_EQ(PixelAt(record.cover, record.cover.width - 1, record.cover.height - 1), Blue565);
        }
    }
}

TEST(FillDefaultCover, NothingToShow) {
    AlbumEntry record;
    graphics::Surface none;
    EXPECT_FALSE(FillDefaultCover(record, none, 128, false));
    EXPECT_EQ(record.cover.width, 0);
    // For the renderer the ratios still describe a full square.
    EXPECT_FALSE(FillDefaultCover(record, none, 128, true));
    EXPECT_FLOAT_EQ(record.widthRatio, 1.0f);
    EXPECT_FLOAT_EQ(record.heightRatio, 1.0f);
    graphics::Surface picture = TwoColourPicture(10, 10);
    EXPECT_FALSE(FillDefaultCover(record, picture, 0, false));
    EXPECT_EQ(record.cover.width, 0);
}

TEST_F(AlbumTableCoverTest, RecordZeroHoldsTheDefaultCoverAndNoOtherRecordDoes) {
    graphics::Surface picture = TwoColourPicture(200, 100);
    AlbumTableCover = {&picture, 128, false};
    AlbumFolderList = {u"\\Music\\A", u"\\Music\\B", u"\\Music\\C"};
    AlbumCount = 3;
    BuildAlbumTable();
    ASSERT_EQ(AlbumTableSize, 6);
    EXPECT_EQ(AlbumTable[0].cover.width, 128);
    EXPECT_EQ(AlbumTable[0].cover.height, 64);
    EXPECT_EQ(AlbumTable[0].folder[0], u'\0');
    for (int32_t i = 1; i < AlbumTableSize; ++i) EXPECT_EQ(AlbumTable[i].cover.width, 0) << i;

    // Rebuilt for the renderer: a square with its ratios.
    AlbumTableCover.openGl = true;
    BuildAlbumTable();
    EXPECT_EQ(AlbumTable[0].cover.width, 128);
    EXPECT_EQ(AlbumTable[0].cover.height, 128);
    EXPECT_FLOAT_EQ(AlbumTable[0].widthRatio, 1.0f);
    EXPECT_FLOAT_EQ(AlbumTable[0].heightRatio, 0.5f);
}

// Writes an RGB PNG, red on the left half and blue on the right.
bool WritePng(const std::string& path, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

TEST_F(AlbumTableCoverTest, WithoutAPictureFromTheSkinTheSkinFileIsLoaded) {
    std::filesystem::create_directories(base_ / "home/gfx");
    ASSERT_TRUE(WritePng(base_ / "home/gfx/pmusic.png", 64, 48));
    AlbumTableCover = {nullptr, 96, false};
    BuildAlbumTable();
    ASSERT_EQ(AlbumTableSize, 6);
    EXPECT_EQ(AlbumTable[0].cover.width, 96);
    EXPECT_EQ(AlbumTable[0].cover.height, 72);
    EXPECT_EQ(PixelAt(AlbumTable[0].cover, 0, 0), Red565);
    EXPECT_EQ(PixelAt(AlbumTable[0].cover, 95, 71), Blue565);

    // No skin file: record 0 stays empty and the table is still built.
    std::filesystem::remove(base_ / "home/gfx/pmusic.png");
    BuildAlbumTable();
    EXPECT_TRUE(AlbumTableBuilt);
    EXPECT_EQ(AlbumTable[0].cover.width, 0);
}

}  // namespace
