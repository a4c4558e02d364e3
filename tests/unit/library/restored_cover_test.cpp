// The now-playing cover of a track restored at start-up: its picture, reflection and small
// copy, and "CurrentAlbum" as another process reads it from the hive file.
#include <gtest/gtest.h>

#include "album_fixture.h"
#include "library/album_art.h"
#include "support/process.h"
#include "unit/playback/playback_fixture.h"

using namespace qmv;
using namespace qmv::library;
using test::operator+;

namespace {

class RestoredCover : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseRecordingPlayer();
        NowPlayingCoverSizes = {96, 33, nullptr};
    }
    void TearDown() override {
        NowPlayingCoverSizes = {};
        PlaybackTest::TearDown();
    }
    void PutBytes(const std::string& relative, const test::Bytes& bytes) {
        std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
        std::ofstream(Host(relative), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               std::streamsize(bytes.size()));
    }
    test::Bytes Get(const std::string& relative) {
        std::ifstream in(Host(relative), std::ios::binary);
        return test::Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string HiveLine() {
        std::string output;
        test::RunToEnd("/bin/grep", {"CurrentAlbum", platform::HiveFilePath(platform::Hive::CurrentUser)}, {}, &output);
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }
};

TEST_F(RestoredCover, EmbeddedCoverReflectionAndCurrentAlbum) {
    const test::Bytes green = test::EncodeJpeg(60, 30, 0, 240, 0);
    MakeFile("Music/A/1 One.mp3");
    PutBytes("Music/B/2 Two.mp3", test::Id3v23(test::TextFrame("TIT2", "Two") + test::PictureFrame(green)) +
                                       test::Mp3Audio(100));
    ScanMusic();
    config::LastMusic = u"\\Music\\B\\2 Two.mp3";
    config::LastPaused = 1;
    RestoreLastTrack();

    EXPECT_TRUE(CoverFound);
    EXPECT_EQ(NowPlayingCover.width, 96);
    EXPECT_EQ(NowPlayingCover.height, 48);
    EXPECT_GT(test::Unpack565(NowPlayingCover.pixels[48 * 24 + 24]).g, 200);
    EXPECT_EQ(NowPlayingReflection.width, 96);
    EXPECT_EQ(NowPlayingReflection.height, 24);  // the lower half, mirrored
    EXPECT_EQ(NowPlayingReflection.pixels[0], NowPlayingCover.pixels[47 * 96]);
    EXPECT_EQ(SmallCover.width, 33);
    // Extracted while the track was started, kept as the album's "folder.jpg", and that is
    // the cover the screen then found and published.
    EXPECT_EQ(Get("Music/B/folder.jpg"), green);
    EXPECT_EQ(HiveLine(), R"("CurrentAlbum"="\\Music\\B\\folder.jpg")");
    EXPECT_EQ(StoredString(u"CurrentAlbum"), u"\\Music\\B\\folder.jpg");
}

}  // namespace
