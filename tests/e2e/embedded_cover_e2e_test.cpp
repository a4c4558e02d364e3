// The real program restoring a track whose tag holds the album's only picture: what it keeps
// as the folder's "folder.jpg" when the picture frame or the picture itself is damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"
#include "unit/library/id3_bytes.h"

using namespace qmv::test;
using namespace qmv::test::bytes;
using namespace std::chrono_literals;

namespace {

// MPEG-1 layer III frames at 128 kbit/s, 44100 Hz, silent: enough for the readers.
Bytes Mp3Frames() {
    Bytes out(8 * 417, 0);
    for (size_t at = 0; at < out.size(); at += 417) {
        out[at] = 0xFF;
        out[at + 1] = 0xFB;
        out[at + 2] = 0x90;
    }
    return out;
}

// The picture's size in its start-of-frame segment replaced by `width` x `height`.
Bytes WithJpegSize(Bytes jpeg, int width, int height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no start-of-frame segment";
    return jpeg;
}

class EmbeddedCover : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        ffmpeg_ = FindProgram("ffmpeg");
        ASSERT_FALSE(ffmpeg_.empty()) << "ffmpeg is missing (it makes the picture)";
        std::filesystem::create_directories(root / "Music/A");
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        // A picture as a real encoder writes it: its header has 00 00 pairs and a comment
        // segment (FF FE) a few bytes in.
        const std::string made = home / "made.jpg";
        ASSERT_EQ(RunFfmpeg(ffmpeg_, {"-f", "lavfi", "-i", "color=c=0x30c060:s=120x90", "-frames:v", "1", made}, {}), 0);
        std::ifstream in(made, std::ios::binary);
        jpeg_ = Bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(jpeg_.size(), 200u);
        ASSERT_NE(std::search(jpeg_.begin(), jpeg_.end(), ZeroPair.begin(), ZeroPair.end()), jpeg_.end());
        WriteHive("\"LastFolder\"=\"\\\\Music\"\n"
                  "\"LastMusic\"=\"\\\\Music\\\\A\\\\1.mp3\"\n"
                  "\"LastPaused\"=hex(4):01\n"
                  "\"DebugOn\"=hex(4):01\n");
    }

    // Starts the program on the library, waits until it has restored the track and shown its
    // cover, and closes it again. "CurrentAlbum" as it was while the track was shown.
    std::string RunOnce() {
        std::filesystem::remove(LogPath());
        Child program = Spawn(QMV_BINARY, {}, environment);
        std::string album = "(not shown)";
        for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
            if (Shown()) {
                album = CurrentAlbum();
                if (album != "(none)") break;
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(Ctl({"close"}), 0);
        EXPECT_EQ(WaitForExit(program, 20s), std::optional<int>(0));
        return album;
    }
    bool Shown() const { return LoggedStartingWith("Album Pic: "); }

    void PutTrack(const Bytes& apic) {
        const Bytes tag = Tag(3, Frame23("TIT2", B({0}) + S("One")) + Frame23("APIC", apic));
        const Bytes file = tag + Mp3Frames();
        std::ofstream(root / "Music/A/1.mp3", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    std::optional<Bytes> FolderPicture() {
        std::ifstream in(root / "Music/A/folder.jpg", std::ios::binary);
        if (!in) return std::nullopt;
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string CurrentAlbum() const {
        const std::string album = Setting("CurrentAlbum");
        return album.empty() ? "(none)" : album;
    }

    static inline const Bytes ZeroPair = B({0, 0});
    std::string ffmpeg_;
    Bytes jpeg_;
};

TEST_F(EmbeddedCover, DescriptionWithoutItsTerminatorStillGivesTheWholePicture) {
    // A UTF-16 description whose closing 00 00 is missing: the first 00 00 is in the picture.
    PutTrack(B({1}) + S("image/jpeg") + B({0, 3, 0xFF, 0xFE, 'C', 0, 'o', 0, 'v', 0}) + jpeg_);
    EXPECT_EQ(RunOnce(), R"("\\Music\\A\\folder.jpg")");
    EXPECT_EQ(FolderPicture(), jpeg_);
}

TEST_F(EmbeddedCover, PictureThatDoesNotDecodeNeverBecomesTheFolderPicture) {
    struct Case {
        const char* what;
        Bytes picture;
    };
    const Case cases[] = {
        {"cut short", Bytes(jpeg_.begin(), jpeg_.begin() + std::ptrdiff_t(jpeg_.size() / 2))},
        {"65500 x 65500", WithJpegSize(jpeg_, 65500, 65500)},
        {"signature and noise", B({0xFF, 0xD8, 0xFF}) + Bytes(300, 0x5A)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(root / "Music/A/folder.jpg");
        PutTrack(B({0}) + S("image/jpeg") + B({0, 3}) + S("Cover") + B({0}) + c.picture);
        for (int start = 0; start < 2; ++start) {
            EXPECT_EQ(RunOnce(), R"("")") << "the default cover, start " << start;
            EXPECT_EQ(FolderPicture(), std::nullopt) << "start " << start;
        }
        // The extracted picture is the tag's, whole: only the copy was refused.
        std::ifstream extracted(home / "qmv.bmp", std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(extracted), {}), c.picture);
    }
}

}  // namespace
