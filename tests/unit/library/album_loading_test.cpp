// Loading album records: tags from qmv1.tag or the first track, the cover from the folder or
// the tags (extracted to the thread's own file and kept as "folder.jpg"), the default cover
// when nothing decodes, the OpenGL mode's ratios, and the records readied for the view.
#include <gtest/gtest.h>

#include "album_fixture.h"
#include "library/album_loading.h"
#include "library/tag_cache.h"

using namespace qmv;
using namespace qmv::library;
using test::Bytes;
using test::operator+;

namespace {

class AlbumLoadingTest : public test::AlbumTest {
protected:
    void SetUp() override {
        AlbumTest::SetUp();
        // Twice as tall as wide, the opposite of red_, so a cover's shape tells which of the two
        // pictures it came from.
        ASSERT_TRUE(graphics::CreateBlankSurface(defaults_, 10, 20, 0x33, false));
        // A plain pointer into the fixture. It has to be set before the table is built, since
        // record 0 is made from it then.
        AlbumTableCover.picture = &defaults_;
    }
    void TearDown() override {
        // Cleared while defaults_ still exists. Left set, the pointer would dangle once the
        // fixture is destroyed, and a later table build would read through it.
        AlbumTableCover.picture = nullptr;
        AlbumTest::TearDown();
    }
    const Bytes red_ = test::EncodeJpeg(80, 40, 250, 0, 0);
    graphics::Surface defaults_;
};

TEST_F(AlbumLoadingTest, CoverJpgAndNoCacheTakeTheFirstTracksTagsAndWriteTheCache) {
    Put("Music/A/cover.jpg", red_);
    // The embedded picture is square and would give a cover as high as wide. The height of 32
    // expected below shows that cover.jpg won: 64 * 40 / 80 = 32.
    PutTrack("Music/A/1.mp3", "One", "Artist", "Album", test::EncodeJpeg(8, 8, 0, 0, 255));
    BuildTable({"Music/A"});
    EXPECT_TRUE(LoadAlbumEntry(AlbumTable[1]));
    EXPECT_EQ(AlbumTable[1].state, AlbumLoadedOnUiThread);
    EXPECT_EQ(test::FieldText(AlbumTable[1].album), u"Album");
    EXPECT_EQ(test::FieldText(AlbumTable[1].artist), u"Artist");
    EXPECT_EQ(Get("Music/A/qmv1.tag"), EncodeAlbumTagCache(u"Album", u"Artist"));
    EXPECT_EQ(AlbumTable[1].cover.width, 64);
    EXPECT_EQ(AlbumTable[1].cover.height, 32);
    EXPECT_FALSE(std::filesystem::exists(HomeFile("qmvaf.bmp"))) << "no picture extracted";
    EXPECT_FALSE(Exists("Music/A/folder.jpg"));
    EXPECT_FALSE(LoadAlbumEntry(AlbumTable[1])) << "loaded once only";
}

TEST_F(AlbumLoadingTest, EmbeddedPictureGoesThroughEachThreadsFileToFolderJpg) {
    struct Case {
        bool worker;
        const char* file;
    };
    for (const Case c : {Case{false, "qmvaf.bmp"}, Case{true, "qmvafbg.bmp"}}) {
        // Removes the folder.jpg and qmv1.tag left by the first round. With them in place the
        // second round would find a folder picture and have nothing to extract.
        std::filesystem::remove_all(Host("Music"));
        PutTrack("Music/A/1.mp3", "One", "Artist", "Album", red_);
        BuildTable({"Music/A"});
        EXPECT_TRUE(c.worker ? LoadAlbumEntryInWorker(AlbumTable[1]) : LoadAlbumEntry(AlbumTable[1]));
        EXPECT_EQ(AlbumTable[1].state, c.worker ? AlbumLoadedByWorker : AlbumLoadedOnUiThread);
        EXPECT_TRUE(std::filesystem::exists(HomeFile(c.file))) << c.file;
        EXPECT_EQ(Get("Music/A/folder.jpg"), red_) << c.file;
        EXPECT_EQ(AlbumTable[1].cover.width, 64);
        std::u16string picture;
        EXPECT_TRUE(FindFolderPicture(u"\\Music\\A", picture));
        EXPECT_EQ(picture, u"\\Music\\A\\folder.jpg") << "the next load finds it";
    }
}

TEST_F(AlbumLoadingTest, CacheWithoutPictureGivesTheDefaultCoverAndNoExtraction) {
    PutTrack("Music/A/1.mp3", "One", "Artist", "Album", red_);
    // Names that differ from the track's show that the cache was read. With a cache present the
    // picture inside the track is left alone, even though the folder has no picture of its own.
    Put("Music/A/qmv1.tag", EncodeAlbumTagCache(u"Cached", u"Someone"));
    BuildTable({"Music/A"});
    LoadAlbumEntry(AlbumTable[1]);
    EXPECT_EQ(test::FieldText(AlbumTable[1].album), u"Cached");
    EXPECT_EQ(test::FieldText(AlbumTable[1].artist), u"Someone");
    EXPECT_EQ(AlbumTable[1].cover.width, AlbumTable[0].cover.width);
    EXPECT_EQ(AlbumTable[1].cover.pixels[0], AlbumTable[0].cover.pixels[0]);
    EXPECT_FALSE(Exists("Music/A/folder.jpg"));
}

TEST_F(AlbumLoadingTest, AlbumWithoutTitleTakesTheFolderName) {
    PutTrack("Music/Best Of/1.mp3", "One", "Artist", "");
    BuildTable({"Music/Best Of"});
    LoadAlbumEntry(AlbumTable[1]);
    EXPECT_EQ(test::FieldText(AlbumTable[1].album), u"Best Of");
    // The fallback name goes into the cache too, so a later load can read it from there.
    EXPECT_EQ(Get("Music/Best Of/qmv1.tag"), EncodeAlbumTagCache(u"Best Of", u"Artist"));
}

TEST_F(AlbumLoadingTest, EmbeddedPictureThatDoesNotDecodeIsNotCopied) {
    // Forty bytes keep the JPEG signature but are too few to decode, so the copy to folder.jpg has
    // to depend on a successful decode.
    PutTrack("Music/A/1.mp3", "One", "", "", Bytes(red_.begin(), red_.begin() + 40));
    BuildTable({"Music/A"});
    LoadAlbumEntry(AlbumTable[1]);
    EXPECT_EQ(AlbumTable[1].cover.height, AlbumTable[0].cover.height);
    EXPECT_FALSE(Exists("Music/A/folder.jpg"));
}

TEST_F(AlbumLoadingTest, OpenGlModeFillsTheSquareAndKeepsTheRatios) {
    // Set before the table is built, because that is when the shape and ratios of record 0 are
    // fixed.
    AlbumTableCover.openGl = true;
    Put("Music/A/cover.jpg", red_);
    Put("Music/B/cover.jpg", test::Text("broken"));
    PutTrack("Music/A/1.mp3", "One", "", "");
    PutTrack("Music/B/1.mp3", "Two", "", "");
    BuildTable({"Music/A", "Music/B"});
    LoadAlbumEntry(AlbumTable[1]);
    EXPECT_EQ(AlbumTable[1].cover.width, 64);
    EXPECT_EQ(AlbumTable[1].cover.height, 64);
    EXPECT_FLOAT_EQ(AlbumTable[1].widthRatio, 1.0f);
    // The 80 by 40 picture is stretched over the 64 square, and the ratio keeps its true shape: 40
    // / 80 = 0.5.
    EXPECT_FLOAT_EQ(AlbumTable[1].heightRatio, 0.5f);
    LoadAlbumEntry(AlbumTable[2]);
    EXPECT_FLOAT_EQ(AlbumTable[2].widthRatio, AlbumTable[0].widthRatio);  // 0.5: the tall default
    EXPECT_FLOAT_EQ(AlbumTable[2].heightRatio, AlbumTable[0].heightRatio);
}

TEST_F(AlbumLoadingTest, PrepareAlbumEntryLoadsAndPlacesTheRecord) {
    app::ScreenWidth = 480;
    app::ScreenHeight = 800;
    int labels = 0;
    // The callback lambda captures nothing, so it reaches the local count through a static
    // pointer.
    static int* counter = nullptr;
    counter = &labels;
    AlbumFlipCallbacks.renderShownLabel = [] { ++*counter; };
    AlbumFlipCallbacks.baseline = [] { return int32_t{700}; };
    Put("Music/A/cover.jpg", red_);
    PutTrack("Music/A/1.mp3", "One", "", "");
    BuildTable({"Music/A"});
    PrepareAlbumEntry(1);
    EXPECT_EQ(AlbumTable[1].state, AlbumLoadedOnUiThread);
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(AlbumTable[1].view.width, 64);
    EXPECT_EQ(AlbumTable[1].x, (480 - 64) / 2);
    // The cover is 32 high and the baseline callback gives 700, so y = 668 puts its bottom edge on
    // the baseline.
    EXPECT_EQ(AlbumTable[1].y, 700 - 32);
    PrepareAlbumEntry(1);
    EXPECT_EQ(labels, 1) << "loaded already: no new label";
    PrepareAlbumEntry(0);  // record 0: the default cover only, never loaded from a folder
    EXPECT_EQ(AlbumTable[0].state, AlbumNotLoaded);
    EXPECT_EQ(AlbumTable[0].view.width, AlbumTable[0].cover.width);
    app::ScreenWidth = app::ScreenHeight = 0;
}

TEST_F(AlbumLoadingTest, FirstTrackAndTitles) {
    MakeFile("Music/A/notes.txt");
    PutTrack("Music/A/Song Name.mp3", "", "", "");
    std::u16string name;
    EXPECT_EQ(FindFirstTrack(u"\\Music\\A", name), 1);
    EXPECT_EQ(name, u"Song Name.mp3");
    MakeFolder("Music/Empty");
    EXPECT_EQ(FindFirstTrack(u"\\Music\\Empty", name), 0);

    // Held from OpenTrack to CloseTrack, because the title is read from whatever track the shared
    // object has open.
    platform::LockGuard lock(MediaInfo->ObjectLock());
    MediaInfo->OpenTrack(u"\\Music\\A\\Song Name.mp3");
    EXPECT_EQ(GetTrackTitle(MediaInfo, u"\\Music\\A\\Song Name.mp3"), 1);
    // The tag's title is empty, so the file name without its extension stands in.
    EXPECT_EQ(TrackTitle, u"Song Name");
    MediaInfo->CloseTrack();
    // Without a media object the result is 0 and the title is emptied, so the name from the call
    // before does not linger.
    EXPECT_EQ(GetTrackTitle(nullptr, u"\\x.mp3"), 0);
    EXPECT_EQ(TrackTitle, u"");
}

}  // namespace
