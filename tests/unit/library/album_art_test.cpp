// The album-art lookup: which picture file of a folder is the cover, the embedded picture
// taken out of the tags and kept as "folder.jpg", the now-playing cover pictures and the
// "CurrentAlbum" value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "album_fixture.h"
#include "library/album_art.h"
#include "support/process.h"

using namespace qmv;
using namespace qmv::library;
using test::operator+;
using test::Bytes;

namespace {

class AlbumArtTest : public test::AlbumTest {
protected:
    // GetNowPlayingTags the way the transport calls it: one sequence on the open track.
    int NowPlayingTags(const std::u16string& track, TagInfo& info) {
        // The lock is held from opening to closing, so no other user of the same lock can switch
        // the open track between the two calls.
        platform::LockGuard lock(MediaInfo->ObjectLock());
        MediaInfo->OpenTrack(track);
        int known = GetNowPlayingTags(MediaInfo, track, info);
        MediaInfo->CloseTrack();
        return known;
    }
    // "CurrentAlbum" as the hive file holds it, read by another process.
    std::string CurrentAlbumLine() {
        std::string output;
        // grep exits with 0 when a line matched, so a value missing from the hive file fails here
        // instead of coming back as an empty string.
        EXPECT_EQ(test::RunToEnd("/bin/grep", {"CurrentAlbum", platform::HiveFilePath(platform::Hive::CurrentUser)}, {},
                                 &output),
                  0);
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        return output;
    }
    // Reads the middle pixel, which tells the solid red and blue pictures apart without comparing
    // whole covers. The index takes rows to be exactly width pixels long.
    static test::Rgb8 Centre(const graphics::Surface& s) {
        return test::Unpack565(s.pixels[size_t(s.height / 2) * size_t(s.width) + size_t(s.width / 2)]);
    }

    // The two differ in colour to show which picture was used, and in shape so that the cover's
    // size can be checked too.
    const Bytes red_ = test::EncodeJpeg(40, 40, 250, 0, 0);
    const Bytes blue_ = test::EncodeJpeg(40, 20, 0, 0, 250);
};

TEST_F(AlbumArtTest, PictureFilesInTheirOrder) {
    struct Case {
        std::vector<std::string> files;
        std::u16string found;  // empty: none
    };
    // The first three rows each leave out the name that won before, which gives the order
    // folder.jpg, cover.jpg, Large, Small. The last row holds near misses: AlbumArt_Large.jpg has
    // one underscore where albumart__large.JPG has the two that are needed.
    const Case cases[] = {
        {{"folder.jpg", "cover.jpg", "AlbumArt_{1}_Large.jpg"}, u"\\M\\folder.jpg"},
        {{"cover.jpg", "AlbumArt_{1}_Large.jpg"}, u"\\M\\cover.jpg"},
        {{"AlbumArt_{1}_Small.jpg", "AlbumArt_{1}_Large.jpg"}, u"\\M\\AlbumArt_{1}_Large.jpg"},
        {{"AlbumArt_x_Small.jpg"}, u"\\M\\AlbumArt_x_Small.jpg"},
        {{"albumart__large.JPG"}, u"\\M\\albumart__large.JPG"},  // letters in either case; the star may be empty
        // The two fixed names in any letter case, found under the name the lookup asked for.
        {{"Folder.jpg", "cover.jpg"}, u"\\M\\folder.jpg"},
        {{"COVER.JPG", "AlbumArt_{1}_Large.jpg"}, u"\\M\\cover.jpg"},
        {{"AlbumArt_Large.jpg", "AlbumArtLarge.jpg", "Large.jpg", "x.mp3"}, u""},
    };
    for (const Case& c : cases) {
        // Without this the files of the previous case would still be there and could win.
        std::filesystem::remove_all(Host("M"));
        for (const std::string& name : c.files) MakeFile("M/" + name);
        std::u16string path;
        EXPECT_EQ(FindFolderPicture(u"\\M", path), !c.found.empty()) << c.files[0];
        if (!c.found.empty()) {
            EXPECT_EQ(path, c.found);
        }
    }
}

TEST_F(AlbumArtTest, RootFolderPicturePaths) {
    // The files appear from the weakest name to the strongest, so each lookup has to prefer the
    // newcomer. The root's path already ends in a backslash, and the result must not have a second
    // one.
    MakeFile("AlbumArt_a_Small.jpg");
    std::u16string path;
    ASSERT_EQ(FindAlbumArtFile(u"\\", path), 1);
    EXPECT_EQ(path, u"\\AlbumArt_a_Small.jpg");
    MakeFile("cover.jpg");
    ASSERT_TRUE(FindFolderPicture(u"\\", path));
    EXPECT_EQ(path, u"\\cover.jpg");
    MakeFile("folder.jpg");
    ASSERT_TRUE(FindFolderPicture(u"\\", path));
    EXPECT_EQ(path, u"\\folder.jpg");
}

TEST_F(AlbumArtTest, EmbeddedPictureIsExtractedCopiedAndFoundFromThenOn) {
    PutTrack("Music/A/1.mp3", "One", "Artist", "Album", red_);
    TagInfo info;
    EXPECT_EQ(NowPlayingTags(u"\\Music\\A\\1.mp3", info), 1);
    EXPECT_EQ(info.title, u"One");
    EXPECT_EQ(info.picture, PictureKind::Jpeg);
    // Equal bytes mean that the picture was copied as it stood in the tag, not decoded and encoded
    // again.
    EXPECT_EQ(Get("Music/A/folder.jpg"), red_);
    // The extracted picture is JPEG data whatever the .bmp in its name says.
    std::ifstream kept(HomeFile("qmv.bmp"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(kept), {}), red_);

    // From now on the folder has its picture: nothing is extracted any more.
    std::filesystem::remove(HomeFile("qmv.bmp"));
    TagInfo again;
    EXPECT_EQ(NowPlayingTags(u"\\Music\\A\\1.mp3", again), 1);
    EXPECT_EQ(again.picture, PictureKind::None);
    // The file was deleted above, so its absence shows that the second call did not extract again.
    EXPECT_FALSE(std::filesystem::exists(HomeFile("qmv.bmp")));
    EXPECT_TRUE(LoadNowPlayingPicture(u"\\Music\\A"));
    EXPECT_TRUE(CoverFound);
    // The hive file writes each backslash of a value twice, hence the doubled ones in this raw
    // string.
    EXPECT_EQ(CurrentAlbumLine(), R"("CurrentAlbum"="\\Music\\A\\folder.jpg")");
}

TEST_F(AlbumArtTest, AlwaysLoadEmbedShowsTheEmbeddedPictureAndLeavesFolderJpg) {
    config::AlwaysLoadEmbedAlbumPic = 1;
    Put("Music/A/folder.jpg", red_);
    PutTrack("Music/A/1.mp3", "One", "", "", blue_);
    TagInfo info;
    NowPlayingTags(u"\\Music\\A\\1.mp3", info);
    EXPECT_TRUE(LoadNowPlayingPicture(u"\\Music\\A"));
    EXPECT_TRUE(CoverFound);
    EXPECT_GT(Centre(NowPlayingCover).b, 200) << "the embedded blue picture";
    // The 40 by 20 picture is scaled to the fixture's cover size of 96 with its shape kept: 96 *
    // 20 / 40 = 48.
    EXPECT_EQ(NowPlayingCover.width, 96);
    EXPECT_EQ(NowPlayingCover.height, 48);
    EXPECT_EQ(Get("Music/A/folder.jpg"), red_);
    EXPECT_NE(CurrentAlbumLine().find("qmv.bmp"), std::string::npos);
}

TEST_F(AlbumArtTest, TrackWithoutTagsIsTitledByItsFileName) {
    Put("Music/A/My Song.mp3", test::Mp3Audio(10));
    TagInfo info;
    EXPECT_EQ(NowPlayingTags(u"\\Music\\A\\My Song.mp3", info), 0);
    EXPECT_EQ(info.title, u"My Song");
    EXPECT_FALSE(Exists("Music/A/folder.jpg"));
    // Without a media info service the call still returns, and reports no tags.
    EXPECT_EQ(GetNowPlayingTags(nullptr, u"\\Music\\A\\My Song.mp3", info), 0);
}

TEST_F(AlbumArtTest, PictureThatDoesNotDecodeGivesTheDefaultCover) {
    graphics::Surface defaults;
    ASSERT_TRUE(graphics::CreateBlankSurface(defaults, 20, 10, 0x55, false));
    NowPlayingCoverSizes.defaultCover = &defaults;
    Put("Music/A/folder.jpg", test::Text("not a picture"));
    // An old value is stored first, so the empty one expected below proves that the failed load
    // cleared it.
    SaveCurrentAlbum(u"\\old.jpg");
    EXPECT_FALSE(LoadNowPlayingPicture(u"\\Music\\A"));
    EXPECT_FALSE(CoverFound);
    // The default cover gets a reflection too, of the same width and half the height: 20 by 10
    // gives 20 by 5.
    EXPECT_EQ(NowPlayingReflection.width, 20);
    EXPECT_EQ(NowPlayingReflection.height, 5);
    EXPECT_EQ(CurrentAlbumLine(), R"("CurrentAlbum"="")");
}

// The picture's size in its start-of-frame segment replaced by `width` x `height`.
Bytes WithJpegSize(Bytes jpeg, int width, int height) {
    // The search begins after the two-byte start marker, and the bound keeps i + 8, the last byte
    // written, inside the data.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // FF C0 opens a baseline frame header. Two length bytes and one precision byte follow, so
        // the height is at i + 5 and the width at i + 7, high byte first: 8193 is stored as 20 01
        // in hex.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no start-of-frame segment";
    return jpeg;
}

TEST_F(AlbumArtTest, EmbeddedPictureThatDoesNotDecodeNeverBecomesTheFolderPicture) {
    graphics::Surface defaults;
    ASSERT_TRUE(graphics::CreateBlankSurface(defaults, 20, 10, 0x55, false));
    NowPlayingCoverSizes.defaultCover = &defaults;
    struct Case {
        const char* what;
        Bytes picture;
    };
    // The two resized pictures keep good image data under a false size. 65500 x 65500 is
    // 4290250000 pixels, more than a signed 32-bit integer holds, and 8193 x 8192 is one column
    // more than 8192 x 8192.
    const Case cases[] = {
        {"cut in its header", Bytes(red_.begin(), red_.begin() + 200)},
        {"cut before its end", Bytes(red_.begin(), red_.end() - 8)},
        {"65500 x 65500", WithJpegSize(red_, 65500, 65500)},
        {"just over the pixel limit", WithJpegSize(red_, 8193, 8192)},
        {"signature and noise", Bytes{0xFF, 0xD8, 0xFF} + Bytes(300, 0x5A)},
        {"png signature and noise", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} + Bytes(100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutTrack("Music/A/1.mp3", "One", "", "", c.picture);
        // The second play meets the same state as the first: no folder.jpg was left behind, so the
        // picture is extracted and turned down again.
        for (int play = 0; play < 2; ++play) {
            TagInfo info;
            NowPlayingTags(u"\\Music\\A\\1.mp3", info);
            EXPECT_NE(info.picture, PictureKind::None) << "extracted";
            EXPECT_FALSE(Exists("Music/A/folder.jpg")) << "play " << play;
            EXPECT_FALSE(LoadNowPlayingPicture(u"\\Music\\A"));
            EXPECT_FALSE(CoverFound);
            EXPECT_EQ(NowPlayingReflection.width, 20) << "the default cover";
        }
        // Calling the copy directly shows that it turns down such a picture itself, whoever asks
        // for it.
        EXPECT_FALSE(CopyToFolderPicture(NowPlayingPictureFile(), u"\\Music\\A"));
        EXPECT_FALSE(Exists("Music/A/folder.jpg"));
    }
    // The same picture whole is kept, and is the cover from then on.
    PutTrack("Music/A/1.mp3", "One", "", "", red_);
    TagInfo info;
    NowPlayingTags(u"\\Music\\A\\1.mp3", info);
    EXPECT_EQ(Get("Music/A/folder.jpg"), red_);
    EXPECT_TRUE(LoadNowPlayingPicture(u"\\Music\\A"));
}

TEST_F(AlbumArtTest, DescriptionWithoutItsTerminatorStillGivesTheWholePicture) {
    // The encoder's header has 00 00 pairs a few bytes in: a UTF-16 description that lacks
    // its own 00 00 must not end there.
    const Bytes pair{0, 0};
    // Guards the premise: without a 00 00 pair inside the picture, a wrong search for the
    // terminator would go unnoticed.
    ASSERT_NE(std::search(red_.begin(), red_.end(), pair.begin(), pair.end()), red_.end());
    // Encoding 1 is UTF-16. After the type and its zero come picture kind 3, the byte order mark
    // FF FE and "Co", and then the picture follows at once. PictureFrame cannot be used, as it
    // writes a terminated description.
    const Bytes apic = Bytes{1} + test::Text("image/jpeg") + Bytes{0, 3, 0xFF, 0xFE, 'C', 0, 'o', 0} + red_;
    Put("Music/A/1.mp3", test::Id3v23(test::TextFrame("TIT2", "One") + test::Frame23("APIC", apic)) +
                             test::Mp3Audio(10));
    TagInfo info;
    NowPlayingTags(u"\\Music\\A\\1.mp3", info);
    EXPECT_EQ(info.picture, PictureKind::Jpeg);
    EXPECT_EQ(Get("Music/A/folder.jpg"), red_);
    EXPECT_TRUE(LoadNowPlayingPicture(u"\\Music\\A"));
    EXPECT_TRUE(CoverFound);
}

TEST_F(AlbumArtTest, FolderJpgIsNeverReplacedEvenWhenTwoThreadsRace) {
    Put("Music/A/folder.jpg", red_);
    Put("home-a.bmp", blue_);
    EXPECT_FALSE(CopyToFolderPicture(u"\\home-a.bmp", u"\\Music\\A"));
    EXPECT_EQ(Get("Music/A/folder.jpg"), red_);

    // Whole pictures with a long tail after their end of image, which decoders ignore.
    Bytes big1 = red_, big2 = blue_;
    // The different tails make a file put together from both copies equal to neither, and the
    // length gives the two writers time to overlap.
    big1.resize(300000, 0x11);
    big2.resize(300000, 0x22);
    Put("one.bmp", big1);
    Put("two.bmp", big2);
    for (int round = 0; round < 20; ++round) {
        std::filesystem::remove(Host("Music/B/folder.jpg"));
        std::filesystem::create_directories(Host("Music/B"));
        // Both threads add to this count, so it has to be atomic.
        std::atomic<int> copied{0};
        std::thread other([&] { copied += CopyToFolderPicture(u"\\one.bmp", u"\\Music\\B") ? 1 : 0; });
        copied += CopyToFolderPicture(u"\\two.bmp", u"\\Music\\B") ? 1 : 0;
        // The join comes before the checks, so both copies have finished when the count and the
        // file are read.
        other.join();
        EXPECT_EQ(copied, 1);
        Bytes result = Get("Music/B/folder.jpg");
        EXPECT_TRUE(result == big1 || result == big2) << "one whole picture, never a mixture";
    }
}

TEST_F(AlbumArtTest, FolderPictureInAnotherLetterCaseIsTheCoverAndNoSecondIsMade) {
    Put("Music/A/Folder.jpg", blue_);
    PutTrack("Music/A/1.mp3", "One", "", "", red_);
    TagInfo info;
    EXPECT_EQ(NowPlayingTags(u"\\Music\\A\\1.mp3", info), 1);
    EXPECT_TRUE(LoadNowPlayingPicture(u"\\Music\\A"));
    EXPECT_TRUE(CoverFound);
    EXPECT_GT(Centre(NowPlayingCover).b, 200) << "Folder.jpg, not the embedded red picture";

    // Even when the embedded picture is taken out (the setting says always), the copy is not
    // made beside a name that differs only in case.
    config::AlwaysLoadEmbedAlbumPic = 1;
    NowPlayingTags(u"\\Music\\A\\1.mp3", info);
    EXPECT_FALSE(CopyToFolderPicture(NowPlayingPictureFile(), u"\\Music\\A"));
    std::vector<std::string> names;
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    for (const auto& entry : std::filesystem::directory_iterator(Host("Music/A"))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.mp3", "Folder.jpg"}));
    EXPECT_EQ(Get("Music/A/Folder.jpg"), blue_);
}

}  // namespace
