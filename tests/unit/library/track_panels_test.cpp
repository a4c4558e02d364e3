// The track-list cache behind both panels and the panels themselves: lengths in whole
// seconds, N modulo 256, the cache deciding the rows, the panels' sizes and text.
#include <gtest/gtest.h>

#include "album_fixture.h"
#include "library/tag_cache.h"
#include "library/track_panels.h"
#include "playback/transport.h"
#include "screens/layout.h"

using namespace qmv;
using namespace qmv::library;

namespace {

class TrackPanelsTest : public test::AlbumTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the screen size and the panels
        // live inside its lifetime.
        AlbumTest::SetUp();
        app::ScreenWidth = 480;
        app::ScreenHeight = 800;
    }
    void TearDown() override {
        // The screen size and both panels are globals that outlive a test, so they are reset here
        // to keep one test's drawing out of the next.
        app::ScreenWidth = app::ScreenHeight = 0;
        graphics::ReleaseSurface(AlbumTrackPanel, true);
        graphics::ReleaseSurface(FlipTrackPanel, true);
        AlbumTest::TearDown();
    }
    static TrackList Sorted(std::u16string_view folder) {
        TrackList tracks;
        // Listing alone promises no order to the tests; sorting by path is what makes row 0 the
        // file 1.mp3.
        ListFolderTracks(folder, tracks);
        SortPaths(tracks);
        return tracks;
    }
    // Whether any pixel of the panel's rectangle is light (text drawn in white).
    static bool HasLightPixel(const graphics::Surface& s, int x0, int y0, int x1, int y1) {
        // The rectangle is clipped to the surface and its right and bottom edges are exclusive, so
        // callers may pass coordinates beyond the panel.
        for (int y = std::max(0, y0); y < std::min(s.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(s.width, x1); ++x)
                if (test::Unpack565(s.pixels[size_t(y) * size_t(s.width) + size_t(x)]).g > 128) return true;
        return false;
    }
    const int k = 1 << screens::ScaleShift;
};

TEST_F(TrackPanelsTest, LengthIsStoredInWholeSecondsAndShownAsMinutes) {
    PutTrack("Music/A/1.mp3", "Short", "", "", {}, 2293);  // 2293 x 1152 / 44100 = 59.898 s
    Put("Music/A/2.mp3", test::Mp3Audio(0) );               // a length that comes out 0
    std::vector<TrackListRecord> rows;
    // False means the rows were made from the tracks themselves; the second look below returns
    // true because qmv2.tag answers it.
    EXPECT_FALSE(LoadTrackListRows(u"\\Music\\A", Sorted(u"\\Music\\A"), rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].seconds, 59u);
    EXPECT_EQ(playback::FormatMinutesSeconds(int32_t(rows[0].seconds)), u"0:59");
    EXPECT_EQ(rows[1].title, u"2");  // no tags: the file name
    test::Bytes file = Get("Music/A/qmv2.tag");
    EXPECT_EQ(file, EncodeTrackListCache(rows));
    // The seconds of the first record follow N (1 byte), the number and title length (2 bytes) and
    // "Short" with its terminator (6 units, 12 bytes).
    EXPECT_EQ(test::Bytes(file.begin() + 1 + 2 + 12, file.begin() + 1 + 2 + 12 + 4), (test::Bytes{0, 0, 0, 59}));

    // The next look reads the cache, whatever the folder holds by then.
    Put("Music/A/3.mp3", test::Mp3Audio(100));
    std::vector<TrackListRecord> again;
    EXPECT_TRUE(LoadTrackListRows(u"\\Music\\A", Sorted(u"\\Music\\A"), again));
    EXPECT_EQ(again.size(), 2u);
}

TEST_F(TrackPanelsTest, ThreeHundredTracksAreStoredAsN44) {
    const test::Bytes audio = test::Mp3Audio(10);
    // Starting at 1000 gives every name four digits, so path order is also numeric order and the
    // first title is "1000".
    for (int i = 0; i < 300; ++i) Put("Music/Big/" + std::to_string(1000 + i) + ".mp3", audio);
    std::vector<TrackListRecord> rows;
    LoadTrackListRows(u"\\Music\\Big", Sorted(u"\\Music\\Big"), rows);
    EXPECT_EQ(rows.size(), 300u);
    // Index 255 is the 256th track, and 256 does not fit in the number byte, so it wraps to 0.
    EXPECT_EQ(rows[255].number, 0);
    test::Bytes file = Get("Music/Big/qmv2.tag");
    EXPECT_EQ(file[0], 44);
    std::vector<TrackListRecord> read;
    // The first look returned all 300 rows, but this one goes through the cache, where N is 44,
    // and so yields only 44.
    EXPECT_TRUE(LoadTrackListRows(u"\\Music\\Big", Sorted(u"\\Music\\Big"), read));
    EXPECT_EQ(read.size(), 44u);
    EXPECT_EQ(read[0].title, u"1000");
}

TEST_F(TrackPanelsTest, AlbumTrackPanelHasARowPerTrackWithItsText) {
    PutTrack("Music/A/1.mp3", "First title", "", "", {}, 2293);
    PutTrack("Music/A/2.mp3", "Second", "", "", {}, 0);  // 78 ms: 0 seconds
    PlayQueue.push_back({u"\\Music\\A\\1.mp3", 0});
    // The pointer refers to the entry inside the queue, so it can be set only after the push.
    CurrentQueueEntry = &PlayQueue.back();
    AlbumTrackList = Sorted(u"\\Music\\A");
    DrawAlbumTrackPanel();
    const int h = 28 * k;
    EXPECT_EQ(AlbumTrackPanel.width, 480);
    EXPECT_EQ(AlbumTrackPanel.height, 2 * h);
    // Titles are looked for between 35 and 33 scaled pixels from the left and right edges, times
    // in the last 31, so the two checks do not overlap.
    EXPECT_TRUE(HasLightPixel(AlbumTrackPanel, 35 * k, 8 * k, 480 - 33 * k, 8 * k + h)) << "the first title";
    EXPECT_TRUE(HasLightPixel(AlbumTrackPanel, 480 - 31 * k, 8 * k, 480, 8 * k + h)) << "its time";
    EXPECT_FALSE(HasLightPixel(AlbumTrackPanel, 480 - 31 * k, 8 * k + h, 480, 2 * h)) << "no time for 0 seconds";
    EXPECT_TRUE(Exists("Music/A/qmv2.tag"));
}

TEST_F(TrackPanelsTest, FlipTrackPanelSizeScrollRangeAndRebuild) {
    for (int i = 1; i <= 3; ++i) PutTrack("Music/A/" + std::to_string(i) + ".mp3", "T", "Artist", "Album");
    Put("Music/A/cover.jpg", test::EncodeJpeg(40, 40, 0, 250, 0));
    BuildTable({"Music/A"});
    ASSERT_TRUE(LoadAlbumEntry(AlbumTable[1]));
    CurrentAlbumIndex = 0;
    DrawFlipTrackPanel(AlbumTable[1]);
    const int h = 28 * k;
    EXPECT_EQ(FlipTrackList.size(), 3u);
    EXPECT_EQ(FlipTrackPanel.width, 96 - 20 * k);
    // Three tracks give a panel five rows high; the two further rows leave room for the artist and
    // album text checked below.
    EXPECT_EQ(FlipTrackPanel.height, 5 * h);
    // Three rows fit the screen: no scrolling.
    EXPECT_EQ(FlipPanelLowest, 0);
    EXPECT_EQ(FlipPanelElasticLow, -200);
    EXPECT_EQ(FlipPanelElasticHigh, 200);
    // The cover at the top right, one and a half rows.
    int side = h * 3 / 2;
    // This samples the middle of the cover, half its side in from the top and right edges, each
    // shifted by one pixel.
    const auto corner = test::Unpack565(FlipTrackPanel.pixels[size_t(1 + side / 2) * size_t(FlipTrackPanel.width) +
                                                             size_t(FlipTrackPanel.width - 1 - side / 2)]);
    // The cover was encoded with green 250; the margin allows for losses from JPEG and from 565
    // colour.
    EXPECT_GT(corner.g, 200);
    EXPECT_TRUE(HasLightPixel(FlipTrackPanel, 3 * k, 5 * k, 40 * k, 2 * h)) << "artist and album";

    // Built for this album already: the list is not read again.
    FlipTrackList.clear();
    DrawFlipTrackPanel(AlbumTable[1]);
    EXPECT_TRUE(FlipTrackList.empty());
}

TEST_F(TrackPanelsTest, ManyTracksMakeThePanelScroll) {
    const test::Bytes audio = test::Mp3Audio(10);
    for (int i = 0; i < 40; ++i) Put("Music/L/" + std::to_string(100 + i) + ".mp3", audio);
    BuildTable({"Music/L"});
    CurrentAlbumIndex = 0;
    DrawFlipTrackPanel(AlbumTable[1]);
    const int h = 28 * k;
    // Each track moves the lowest position up by one row. If k were 1, 40 rows of 28 would give
    // 400 - 1120 - 5 = -725, and the elastic limit would be -925.
    EXPECT_EQ(FlipPanelLowest, 400 - 40 * h - 5);
    EXPECT_EQ(FlipPanelElasticLow, FlipPanelLowest - 200);
}

}  // namespace
