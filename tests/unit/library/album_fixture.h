// Album folders for the cover and cache tests: MP3 files with ID3v2.3 tags built byte by
// byte (text frames, an embedded picture, a Xing frame count for the length), JPEG
// pictures encoded in the test, and a device root with the album table's layout values set.
#pragma once

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "graphics/surface.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "library/media_info.h"
#include "library/track_panels.h"
#include "library_fixture.h"
#include "platform/files.h"

namespace qmv::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes BigEndian32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// One ID3v2.3 frame: id, 4-byte size, two flag bytes, body.
inline Bytes Frame23(std::string_view id, const Bytes& body) {
    return Text(id) + BigEndian32(uint32_t(body.size())) + Bytes{0, 0} + body;
}
inline Bytes TextFrame(std::string_view id, std::string_view latin1) { return Frame23(id, Bytes{0} + Text(latin1)); }
inline Bytes PictureFrame(const Bytes& jpeg) {
    return Frame23("APIC", Bytes{0} + Text("image/jpeg") + Bytes{0, 3, 0} + jpeg);
}
// The tag around the frames, its size in the four 7-bit bytes.
inline Bytes Id3v23(const Bytes& frames) {
    uint32_t v = uint32_t(frames.size());
    return Text("ID3") + Bytes{3, 0, 0, uint8_t(v >> 21 & 0x7F), uint8_t(v >> 14 & 0x7F), uint8_t(v >> 7 & 0x7F),
                               uint8_t(v & 0x7F)} + frames;
}

// MPEG-1 layer III at 128 kbit/s, 44100 Hz: three frames of 417 bytes, the first with a Xing
// header saying the stream has `frames` frames of 1152 samples.
inline Bytes Mp3Audio(uint32_t frames) {
    Bytes out;
    for (int i = 0; i < 3; ++i) {
        Bytes frame = BigEndian32(0xFFFB9000u);
        if (i == 0) frame = frame + Bytes(32, 0) + Text("Xing") + BigEndian32(0x0F) + BigEndian32(frames) + BigEndian32(123456);
        frame.resize(417, 0);
        out = out + frame;
    }
    return out;
}

// A solid-colour JPEG.
inline Bytes EncodeJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> raw(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < raw.size(); i += 3) {
        raw[i] = r;
        raw[i + 1] = g;
        raw[i + 2] = b;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, raw.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_444, 90, 0), 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// The 5-6-5 pixel's red, green and blue at 8 bits.
struct Rgb8 {
    int r, g, b;
};
inline Rgb8 Unpack565(uint16_t p) { return {(p >> 11) * 255 / 31, (p >> 5 & 63) * 255 / 63, (p & 31) * 255 / 31}; }

inline std::u16string Device(std::string_view relative) {
    std::u16string out = u"\\";
    for (char c : relative) out.push_back(c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c)));
    return out;
}

inline std::u16string FieldText(const char16_t* field) { return std::u16string(field); }

class AlbumTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        library::AlbumTableCover = {nullptr, 64, false};
        library::NowPlayingCoverSizes = {96, 33, nullptr};
        library::AlbumFlipCallbacks = {};
        library::ResetFlipTrackPanel();
        ASSERT_TRUE(library::CreateMediaInfoService());
    }
    void TearDown() override {
        library::CloseMediaInfoService();
        library::AlbumTableCover = {};
        library::NowPlayingCoverSizes = {};
        LibraryTest::TearDown();
    }

    void Put(const std::string& relative, const Bytes& bytes) const {
        std::filesystem::path path = Host(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes Get(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Host(relative)); }
    // A file of the program folder (QMV_HOME), outside the device root.
    std::string HomeFile(const std::string& name) const { return base_ / ("home/" + name); }

    // A tagged track: title, artist, album (each left out when empty), an embedded JPEG
    // when given, and a length of `frames` MPEG frames.
    void PutTrack(const std::string& relative, std::string_view title, std::string_view artist, std::string_view album,
                  const Bytes& picture = {}, uint32_t frames = 100) const {
        Bytes frames23;
        if (!title.empty()) frames23 = frames23 + TextFrame("TIT2", title);
        if (!artist.empty()) frames23 = frames23 + TextFrame("TPE1", artist);
        if (!album.empty()) frames23 = frames23 + TextFrame("TALB", album);
        if (!picture.empty()) frames23 = frames23 + PictureFrame(picture);
        Put(relative, (frames23.empty() ? Bytes{} : Id3v23(frames23)) + Mp3Audio(frames));
    }

    // The album table for the given folders (device paths with forward slashes).
    void BuildTable(const std::vector<std::string>& folders) {
        library::AlbumFolderList.clear();
        for (const std::string& folder : folders) library::AlbumFolderList.push_back(Device(folder));
        library::AlbumCount = int32_t(folders.size());
        library::BuildAlbumTable();
    }
};

}  // namespace qmv::test
