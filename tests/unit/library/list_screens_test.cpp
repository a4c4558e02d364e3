// The folder browser and the music list: where rows are drawn and where taps land, the row
// cache ring against a freshly filled one, the folder moves of the arrow strip and the back
// button, the quit question, and the slides to the now-playing screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/main_window.h"
#include "graphics/canvas.h"
#include "graphics/scale.h"
#include "library/list_screens.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/layout.h"
#include "screens/scroll_views.h"
#include "screens/status_bar.h"
#include "unit/screens/screens_fixture.h"

namespace qmv::library {
namespace {

using screens::Units;

// The tap's row is y less clipY less 50 units, divided by the 28-unit row height and rounded down,
// so a tap above the first row gives -1 and not 0. At shift 0, y 77 with clipY -30 gives 57 / 28 =
// row 2, and y 60 with clipY 20 gives -10 / 28 = row -1. Shift 1 doubles both the start and the
// height: y 155 gives 55 / 56 = row 0, and 156 gives row 1.
TEST(ListGeometry, TapsCountFromFiftyUnitsWhileRowsAreDrawnFromFortyEight) {
    struct Case {
        int shift;
        int32_t y, clipY, row;
    };
    for (auto [shift, y, clip, row] : {Case{0, 77, 0, 0}, {0, 76, 0, 0}, {0, 78, 0, 1}, {0, 50, 0, 0}, {0, 49, 0, -1},
                                       {0, 77, -28, 1}, {0, 77, -30, 2}, {0, 60, 20, -1}, {0, 78, 20, 0},
                                       {1, 154, 0, 0}, {1, 155, 0, 0}, {1, 156, 0, 1}, {1, 99, 0, -1}})
        EXPECT_EQ(MusicRowAtTap(y, clip, shift), row) << "shift " << shift << " y " << y << " clip " << clip;
}

// The same rounding down as for music rows, with a different start: y 53 with clipY -56 gives 84 /
// 28 = row 3, and y 34 with clipY 10 lies one pixel above row 0, so it gives -1. At shift 1 the
// rows start at 50 and are 56 high, which puts 106 in row 1.
TEST(ListGeometry, FolderRowsCountFromTwentyFiveUnits) {
    struct Case {
        int shift;
        int32_t y, clipY, row;
    };
    for (auto [shift, y, clip, row] : {Case{0, 24, 0, -1}, {0, 25, 0, 0}, {0, 52, 0, 0}, {0, 53, 0, 1},
                                       {0, 35, 10, 0}, {0, 34, 10, -1}, {0, 53, -56, 3}, {1, 49, 0, -1},
                                       {1, 50, 0, 0}, {1, 106, 0, 1}})
        EXPECT_EQ(FolderRowAtTap(y, clip, shift), row) << "shift " << shift << " y " << y << " clip " << clip;
}

// The press is rounded down to its grid cell and the cell's top is turned back into a screen
// position. For y 100 and clipY 14 the grid starts at 34, 66 / 28 is cell 2, and the top is 34 +
// 56 = 90. The height scales with the shift too, and the x limits are passed through unchanged.
TEST(ListGeometry, ThePressedRectangleFollowsTheDrawnRows) {
    struct Case {
        int shift;
        int32_t y, clipY, top;
    };
    // The folder browser's grid from 20k + clipY: a press at 77 darkens 76..104.
    for (auto [shift, y, clip, top] : {Case{0, 60, 0, 48}, {0, 75, 0, 48}, {0, 77, 0, 76}, {0, 77, -10, 66},
                                       {0, 100, 14, 90}, {1, 120, 0, 96}, {1, 160, 0, 152}})
        EXPECT_EQ(PressedRowRect(y, clip, shift, 0, 480), (RowRect{0, top, 480, top + Units(28, shift)}))
            << "shift " << shift << " y " << y << " clip " << clip;
}

// Two steps with different starts are chained here: the tap picks a row counting from 50 units,
// then the rectangle is placed from 48 units. For y 160, clipY -20 and shift 1 the row is (180 -
// 100) / 56 = 1, and its top is 96 - 20 + 56 = 132.
TEST(ListGeometry, AMusicRowIsDarkenedWhereTheTapThatStartsItIsDrawn) {
    struct Case {
        int shift;
        int32_t y, clipY, top;
    };
    // Drawn row 1 begins at 76 (k = 1) or 152 (k = 2), but a tap there up to 78 or 156
    // still starts row 0: the darkened rectangle is row 0's.
    for (auto [shift, y, clip, top] : {Case{0, 60, 0, 48}, {0, 77, 0, 48}, {0, 78, 0, 76}, {0, 77, -10, 66},
                                       {1, 120, 0, 96}, {1, 152, 0, 96}, {1, 155, 0, 96}, {1, 156, 0, 152},
                                       {1, 160, -20, 132}, {1, 135, -20, 76}}) {
        const int32_t row = MusicRowAtTap(y, clip, shift);
        EXPECT_EQ(MusicRowRect(row, clip, shift, 0, 480), (RowRect{0, top, 480, top + Units(28, shift)}))
            << "shift " << shift << " y " << y << " clip " << clip;
    }
}

// Once a list is too long, the lowest offset is half the height less the total height of the rows:
// 20 rows give 160 - 560 = -400. The limit does not grow smoothly from 0. Seven rows would give
// 160 - 196 = -36 by that formula but still count as fitting, while eight jump straight to 160 -
// 224 = -64.
TEST(ListGeometry, AListThatFitsHasNoLowestOffset) {
    struct Case {
        int32_t rows, rowHeight, height, lowest;
    };
    for (auto [rows, h, height, lowest] : {Case{0, 28, 320, 0}, {5, 28, 320, 0}, {7, 28, 320, 0}, {8, 28, 320, -64},
                                           {20, 28, 320, -400}, {100, 56, 800, -5200}, {10, 56, 800, 0}})
        EXPECT_EQ(ListLowestFor(rows, h, height), lowest) << rows << " rows of " << h << " on " << height;
}

TEST(MusicTitleText, FolderAndCount) {
    EXPECT_EQ(MusicTitleText(u"\\Storage Card\\Music", 120), u"\\Storage Card\\Music (120)");
    EXPECT_EQ(MusicTitleText(u"\\", 0), u"\\ (0)");
}

// Messages a window of its own class received, for the close that the quit question posts.
std::vector<uint32_t>& Received() {
    // One vector lives for the whole test program, so messages from earlier use stay in it until a
    // test clears it.
    static std::vector<uint32_t> received;
    return received;
}
// Close and Command end here with 0 and do not reach the default procedure, so a recorded Close
// leaves the window standing and the test has to destroy it itself.
intptr_t RecordingProcedure(platform::WindowHandle w, uint32_t m, platform::WParam wp, platform::LParam lp) {
    if (m == platform::msg::Close || m == platform::msg::Command) {
        Received().push_back(m);
        return 0;
    }
    return platform::DefaultWindowProcedure(w, m, wp, lp);
}

// The fixture works in pixels: k is one unit at the current scale and h one music row, so 48 * k
// is where rows are drawn from. The helpers send pointer messages to the app's own handler and
// move the test's clock now_ by hand, so how long a press lasts is decided by the test and not by
// the speed of the machine.
class ListScreens : public test::NowPlayingTest {
protected:
    void SetUp() override {
        NowPlayingTest::SetUp();
        W = graphics::MainScreen.width;
        H = graphics::MainScreen.height;
        k = Units(1);
        h = screens::MusicRowHeight;
        // Uses the longer side of the screen, so the result does not depend on orientation, and
        // needs h from the line above. A screen of 480 by 800 with rows of 56 gives 800 / 56 - 2 =
        // 12.
        app::ALmaximum = std::max(W, H) / h - 2;
        ResetListScreens();
        app::ResetInputState();
        screens::BottomBarWanted = true;
        screens::BottomBarOpacity = 32;
        // The centre button does nothing while this is false, so a test that wants to reach the
        // now-playing screen through it must set it first.
        playback::TrackStarted = false;
    }
    // Undoes SetUp from the outside in: list, input and scroll state go first, while what the base
    // fixture set up still stands.
    void TearDown() override {
        ResetListScreens();
        app::ResetInputState();
        app::ResetScrollViews();
        NowPlayingTest::TearDown();
    }

    // `count` tracks in albums of ten below \Music, scanned as the music list.
    void MakeMusic(int count, const std::string& folder = "Music") {
        for (int i = 0; i < count; ++i) {
            char name[96];
            // The numbers are padded with zeros so that order by name is also order by number, and
            // a row index can be compared with a track number. Track 37 becomes "Music/Album
            // 03/037 Track number 37.mp3".
            std::snprintf(name, sizeof name, "%s/Album %02d/%03d Track number %d.mp3", folder.c_str(), i / 10, i, i);
            MakeFile(name);
        }
    }
    // Scans the root and switches to the music list directly, without the slide that a tap in the
    // browser causes. When the scan finds no track, the display list is cleared, so rows of an
    // earlier root cannot remain.
    void OpenMusicList(const std::u16string& root) {
        MusicRoot = root;
        BrowseFolder = SavedBrowseFolder = FolderPartOf(root);
        if (RescanLibrary() > 0) BuildDisplayList();
        else ClearDisplayList();
        app::ScreenMode = 1;
    }
    // Puts the browser on a folder with its list at the top. The folder is also written to
    // SavedBrowseFolder, the one the music list's back button is expected to return to.
    void OpenFolderBrowser(const std::u16string& folder) {
        BrowseFolder = SavedBrowseFolder = folder;
        app::ScreenMode = 0;
        BuildFolderList();
        ListClipY = 0;
    }

    // Packs a point as a pointer message carries it, y in the upper 16 bits and x in the lower:
    // (240, 400) becomes 400 * 65536 + 240 = 26214640. Both must be between 0 and 65535, since a
    // negative x would overwrite the bits of y.
    static intptr_t Pack(int x, int y) {
        return static_cast<intptr_t>(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));
    }
    void Down(int x, int y) { app::OnPointerMessage(platform::msg::ButtonDown, Pack(x, y)); }
    // Each move takes 20 on the clock, while Down and Up take no time. A test that presses and
    // releases without TapAt must therefore advance now_ itself.
    void Move(int x, int y) {
        now_ += 20;
        app::OnPointerMessage(platform::msg::MouseMove, Pack(x, y));
    }
    void Up(int x, int y) { app::OnPointerMessage(platform::msg::ButtonUp, Pack(x, y)); }
    // The default of 40 is long enough to count as a tap: 20 is rejected and 26 accepted in
    // OnlyAQuickStillTapCounts.
    void TapAt(int x, int y, uint32_t heldMs = 40) {
        Down(x, y);
        now_ += heldMs;
        Up(x, y);
    }
    // The centre of a bottom-bar button and of a question button.
    int ButtonY() const { return screens::Layout.buttonRowY + screens::Skin.bottomButton.height / 2; }
    int ButtonCentre(int buttonX) const { return buttonX + screens::Skin.bottomButtonWidth / 2; }
    // The centre of folder row r and of music row i (as taps count them).
    int FolderRowY(int r) const { return Units(25) + r * screens::FolderRowHeight + ListClipY + 20; }
    // The index counts from the start of the list, not from the top of the screen, and the current
    // ListClipY is included. Set the offset first and call this afterwards: with ListClipY at -5 *
    // h, row 7 is found two and a half rows below the list's top.
    int MusicTapY(int i) const { return MusicListTopFor(screens::ScaleShift) + i * h + ListClipY + h / 2; }

    // Rows [y0, y1) of the back buffer that hold a pixel darker than mid grey.
    static bool DarkIn(int x0, int y0, int x1, int y1) {
        // The six green bits of a 16-bit pixel stand for its brightness: white gives 63, and
        // anything under 32 counts as dark. Columns are half open like the rows, and an empty
        // rectangle holds nothing dark.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (((Back(x, y) >> 5) & 63) < 32) return true;
        return false;
    }
    // Returns a copy, so the picture stays as it was when the next draw overwrites the back
    // buffer.
    static std::vector<uint16_t> Frame() {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        return std::vector<uint16_t>(c.backBuffer, c.backBuffer + c.pixelCount);
    }
    // Clearing first gives every draw the same background. Otherwise pixels left by the previous
    // frame could hide a row that was not drawn, or make two equal draws look different.
    void DrawListOnWhite(int32_t clipY) {
        graphics::ClearCanvas(0xFF);
        DrawMusicList(clipY);
    }

    int W = 0, H = 0, k = 1, h = 28;
};

TEST_F(ListScreens, RescanSetsTheTitleAndTheLimitsAndStartsAtTheTop) {
    MakeMusic(120);
    // Both offsets start away from 0, so the zeros expected below can come from nothing but the
    // rescan.
    ListClipY = -300;
    SavedMusicClipY = -200;
    OpenMusicList(u"\\Music");
    EXPECT_EQ(LibraryTrackCount, 120);
    EXPECT_EQ(ListClipY, 0);
    EXPECT_EQ(SavedMusicClipY, 0);
    // At this offset the last row ends half a screen below the point where rows start. With H 800
    // and h 56 it is 400 - 6720 = -6320.
    EXPECT_EQ(ListClipLowest, H / 2 - 120 * h);
    EXPECT_GT(MusicTitleSurface.width, 0);
    EXPECT_LE(MusicTitleSurface.width, W - 10);
}

TEST_F(ListScreens, AnEmptyRootShowsNoRowsAndIgnoresTaps) {
    MakeFolder("Empty");
    OpenMusicList(u"\\Empty");
    EXPECT_EQ(LibraryTrackCount, 0);
    EXPECT_EQ(ListClipLowest, 0);
    EXPECT_GT(MusicTitleSurface.width, 0);
    DrawListOnWhite(0);
    EXPECT_FALSE(DarkIn(0, 60 * k, W, H - 60 * k));  // no row text below the top bar
    TapAt(W / 2, MusicTapY(0));
    EXPECT_EQ(app::ScreenMode, 1);
    EXPECT_EQ(playback::CurrentTrackIndex, -1);
}

TEST_F(ListScreens, RowsAreDrawnFromFortyEightUnitsOneRowHeightApart) {
    MakeMusic(30);
    OpenMusicList(u"\\Music");
    DrawListOnWhite(0);
    // Every row's text lies within its own band, and the band boundaries stay white at the
    // left where the text starts.
    for (int i = 0; i < RowCache.size; ++i) {
        const int top = 48 * k + i * h;
        // The cache can hold more rows than fit on the screen, so the check stops at the first row
        // that would be cut off at the bottom.
        if (top + h > H) break;
        EXPECT_TRUE(DarkIn(6 * k, top, W / 2, top + h)) << "row " << i;
        // The top bar reaches down to 52 units and covers the first 4 units of row 0, so the white
        // margin is looked for below it.
        EXPECT_FALSE(DarkIn(0, std::max(top, 52 * k), 6 * k, top + h)) << "row " << i << " starts at 6 units";
    }
    // The top bar covers 16 to 52 units; white above it, the rows' white below 52 units.
    EXPECT_NE(Back(W / 2, 16 * k + 2), 0xFFFF);
    EXPECT_EQ(Back(2, 52 * k + 1), 0xFFFF);
}

TEST_F(ListScreens, ScrolledByPartOfARowTheRowsMoveWithIt) {
    MakeMusic(60);
    OpenMusicList(u"\\Music");
    DrawListOnWhite(0);
    const auto unscrolled = Frame();
    DrawListOnWhite(-10);
    // Row 3 of the unscrolled frame is now 10 pixels higher.
    const int top = 48 * k + 3 * h;
    // Row 3 lies below the top bar both before and after the move, so the fixed pixels of the bar
    // do not enter the comparison. The assertion ends the test at the first difference instead of
    // reporting one for every pixel.
    for (int y = top; y < top + h; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(Back(x, y - 10), unscrolled[static_cast<size_t>(y) * W + x]) << x << "," << y;
}

TEST_F(ListScreens, TheRingDrawsWhatAFreshlyFilledCacheDraws) {
    MakeMusic(200);
    OpenMusicList(u"\\Music");
    // The offset at which the last row of the list is also the last row of the cache. With 200
    // tracks, a cache of 16 rows and h 28 it would be 28 * 184 = 5152. Offsets below -T ask for
    // rows past the end, where the first cached row can no longer follow the scroll.
    const int32_t T = h * (LibraryTrackCount - RowCache.size);
    // Small moves both ways, a jump, the far end and beyond it, the elastic pull at the top.
    for (int32_t c : {0, -3 * h - 7, -h, -h + 1, -20 * h, -19 * h - 5, -T, -T - 30, -T + 2 * h, 40, -5 * h, -2 * h}) {
        DrawListOnWhite(c);
        // This frame comes from a cache that has been through all the earlier offsets. Clearing
        // the filled flag then makes the next draw render every row again, so a row left in the
        // wrong slot shows up as a difference. The first row is compared as well, because both
        // ways must choose the same window of the list.
        const auto incremental = Frame();
        const int32_t first = RowCache.firstRow;
        RowCache.filled = false;
        DrawListOnWhite(c);
        EXPECT_EQ(RowCache.firstRow, first) << c;
        EXPECT_TRUE(Frame() == incremental) << "clip " << c;
        // Drawing records the offset as it was given, even one outside the list's range such as 40
        // or -T - 30.
        EXPECT_EQ(SavedMusicClipY, c);
    }
}

TEST_F(ListScreens, ScrollingLessThanTheRingRendersOnlyTheRowsComingIntoView) {
    MakeMusic(200);
    OpenMusicList(u"\\Music");
    const int n = RowCache.size;
    // The three-row step below must be smaller than the cache, or it would count as a full refill.
    ASSERT_GT(n, 4);
    DrawListOnWhite(0);
    struct Step {
        int32_t clipY;
        uint64_t rendered;
    };
    // Each step counts from the one before. Going from 0 to -3 * h brings three new rows in at the
    // bottom, going back to -h brings two in at the top, and a shift within a row costs nothing.
    // The jump to row 100 shares no row with the old window, so all n are rendered.
    for (auto [clip, rendered] : {Step{-h / 2, 0}, {-3 * h, 3}, {-3 * h - 5, 0}, {-h, 2}, {-100 * h, uint64_t(n)},
                                  {-99 * h, 1}}) {
        const uint64_t before = RowCacheRenders;
        DrawListOnWhite(clip);
        EXPECT_EQ(RowCacheRenders - before, rendered) << "clip " << clip;
    }
}

TEST_F(ListScreens, ATapOnARowStartsThatTrackAndSlidesToNowPlaying) {
    MakeMusic(40);
    OpenMusicList(u"\\Music");
    // A tap 2 units below the top of drawn row 1 still selects row 0.
    const int y = 48 * k + h + 2 * k - 1;
    ASSERT_EQ(MusicRowAtTap(y, 0, screens::ScaleShift), 0);
    const uint32_t presented = graphics::MainScreen.presentedFrames;
    TapAt(W / 2, y);
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_GE(graphics::MainScreen.presentedFrames, presented + 2);  // the slide's frames
    EXPECT_EQ(playback::CurrentTrackIndex, 0);
    EXPECT_TRUE(playback::TrackStarted);
    EXPECT_EQ(PlayQueueRoot, u"\\Music");
    EXPECT_EQ(TappedMusicRect, MusicRowRect(0, 0, screens::ScaleShift, 0, W)) << "the row started, not drawn row 1";
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::Animation));

    // Scrolled by five rows, a tap on the third visible row starts row 7.
    app::ScreenMode = 1;
    ListClipY = -5 * h;
    ASSERT_EQ(MusicTapY(7), MusicListTopFor(screens::ScaleShift) + 2 * h + h / 2);
    TapAt(W / 2, MusicTapY(7));
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(playback::CurrentTrackIndex, 7);
}

TEST_F(ListScreens, OnlyAQuickStillTapCounts) {
    MakeMusic(40);
    OpenMusicList(u"\\Music");
    struct Case {
        const char* what;
        int dx, dy;
        uint32_t heldMs;
    };
    // Each case breaks one condition. The two that move are held for 60, long enough for a tap, so
    // the 11 units alone must be what rejects them, on either axis.
    for (auto [what, dx, dy, held] : {Case{"too short", 0, 0, 20}, {"moved away", 0, 11 * k, 60},
                                      {"moved sideways", 11 * k, 0, 60}}) {
        const int x = W / 2, y = MusicTapY(3);
        Down(x, y);
        now_ += held;
        Up(x + dx, y + dy);
        EXPECT_EQ(app::ScreenMode, 1) << what;
        EXPECT_EQ(playback::CurrentTrackIndex, -1) << what;
    }
    // A drag that comes back to where it began is no tap either.
    Down(W / 2, MusicTapY(3));
    Move(W / 2, MusicTapY(3) - 40 * k);
    Move(W / 2, MusicTapY(3));
    now_ += 200;
    Up(W / 2, MusicTapY(3));
    EXPECT_EQ(playback::CurrentTrackIndex, -1);
    // The tap position is worked out again here because it depends on ListClipY, which the drag
    // may have changed. A hold of 26 is accepted, so the shortest tap lies above 20 and no higher
    // than this.
    TapAt(W / 2, MusicTapY(3), 26);
    EXPECT_EQ(playback::CurrentTrackIndex, 3);
}

TEST_F(ListScreens, AListThatFitsDoesNotScrollALongOneDoes) {
    MakeMusic(4);
    OpenMusicList(u"\\Music");
    EXPECT_EQ(ListClipLowest, 0);
    EXPECT_EQ(screens::ScrollIndicatorHeight, 0) << "a list that fits shows no indicator";
    Down(W / 2, 400);
    for (int y = 380; y >= 200; y -= 20) Move(W / 2, y);
    EXPECT_EQ(ListClipY, 0);
    now_ += 300;
    Up(W / 2, 200);

    // Empties the lists but leaves the four files on disk. The second list gets a root of its own,
    // so the scan does not count them.
    LibraryTest::ClearLibrary();
    MakeMusic(100, "Long");
    OpenMusicList(u"\\Long");
    EXPECT_LT(ListClipLowest, 0);
    EXPECT_EQ(screens::ScrollScale, ListClipLowest - H / 4) << "the indicator's scale b = L - H / 4";
    // With H 800 and 100 rows of 56 the lowest offset is -5200, the scale -5200 - 200 = -5400, and
    // the indicator 640000 / 5400 = 118 pixels high. The minus sign turns the negative quotient
    // into a height.
    EXPECT_EQ(screens::ScrollIndicatorHeight, -(H * H / screens::ScrollScale));
    Down(W / 2, 400);
    for (int y = 380; y >= 200; y -= 20) Move(W / 2, y);
    // Ten moves of 20 pixels each add up to exactly 200: the list follows the finger one for one,
    // and the start of the drag is not swallowed by the tap square.
    EXPECT_EQ(ListClipY, -200);
    now_ += 300;
    Up(W / 2, 200);
}

TEST_F(ListScreens, APressedRowIsDarkenedUntilTheFingerLeavesTheTapSquare) {
    MakeMusic(40);
    OpenMusicList(u"\\Music");
    const int y = MusicTapY(2);
    Down(W / 2, y);
    ASSERT_TRUE(MusicRowPressed);
    // A copy, so that the same area can be examined again after the finger has moved.
    const RowRect r = PressedMusicRect;
    EXPECT_EQ(r, MusicRowRect(MusicRowAtTap(y, 0, screens::ScaleShift), 0, screens::ScaleShift, 0, W));
    DrawListOnWhite(0);
    // The darkening works on pixels already in the back buffer, so it has to come after the list.
    // Drawn first, it would be covered by the rows.
    DrawPressedRows();
    const uint16_t white = 0xFFFF;
    EXPECT_NE(Back(W - 2, (r.y0 + r.y1) / 2), white);  // inside, where no text is
    EXPECT_EQ(Back(W - 2, r.y1 + 1), white);
    EXPECT_EQ(Back(W - 2, r.y0 - 1), white);
    // Eleven units is just outside the tap square. The list may scroll with this move, so the next
    // draw takes the current ListClipY instead of 0.
    Move(W / 2, y - 11 * k);
    DrawListOnWhite(ListClipY);
    DrawPressedRows();
    EXPECT_EQ(Back(W - 2, (r.y0 + r.y1) / 2), white);
    now_ += 300;
    Up(W / 2, y - 11 * k);
    EXPECT_FALSE(MusicRowPressed);
}

// \Music holds A (with the subfolder A1) and B (without); each has one track.
class FolderBrowser : public ListScreens {
protected:
    void SetUp() override {
        ListScreens::SetUp();
        MakeFile("Music/A/A1/one.mp3");
        MakeFile("Music/A/two.mp3");
        MakeFile("Music/B/three.mp3");
        // This second track gives B a row 1, which ChoosingARootIsRememberedOnlyOnceATrackIsTapped
        // taps.
        MakeFile("Music/B/four.mp3");
        OpenFolderBrowser(u"\\Music");
    }
};

TEST_F(FolderBrowser, RowsAreTheFolderThenItsSubfoldersWithArrowsOnThoseThatHaveSome) {
    EXPECT_EQ(FolderRowCount, 3);
    EXPECT_EQ(FolderRowPath(1), u"\\Music\\A");
    EXPECT_EQ(FolderRowPath(2), u"\\Music\\B");
    EXPECT_EQ(ListClipLowest, 0);
    EXPECT_EQ(FolderListSurface.width, W);
    EXPECT_EQ(FolderListSurface.height, H + screens::FolderRowHeight * 5);
    graphics::ClearCanvas(0);
    DrawFolderList();
    // The arrow marker: on row A's strip, not on row B's.
    const graphics::Surface& marker = screens::Skin.subfolderMarker;
    ASSERT_GT(marker.width, 0);
    auto rowTop = [&](int r) { return Units(25) + r * screens::FolderRowHeight; };
    auto differs = [&](int r) {
        const int x0 = W - Units(8) - marker.width, y0 = rowTop(r) + (screens::FolderRowHeight / 2 - marker.height) / 2;
        graphics::Surface plain;
        graphics::ScaleSurface(plain, screens::Skin.listBackground, W, FolderListSurface.height, false);
        for (int y = y0; y < y0 + marker.height; ++y)
            for (int x = x0; x < x0 + marker.width; ++x)
                if (Back(x, y) != plain.pixels[static_cast<size_t>(y + H / 2) * W + x]) return true;
        return false;
    };
    EXPECT_TRUE(differs(1));
    EXPECT_FALSE(differs(2));
    // Text on every row.
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(DarkIn(8 * k, rowTop(r), W / 2, rowTop(r) + screens::FolderRowHeight)) << r;
}

TEST_F(FolderBrowser, TapsOnNamesAndOnTheArrowStrip) {
    struct Case {
        const char* what;
        int row;
        bool strip;
        uint8_t mode;
        const char16_t* browse;
        const char16_t* root;
    };
    const int strip = W - 20 * k, name = W / 3;
    for (auto [what, row, onStrip, mode, browse, root] :
         {Case{"arrow of A enters it", 1, true, 0, u"\\Music\\A", u""},
          {"name of A makes it the root", 1, false, 1, u"\\Music\\A", u"\\Music\\A"},
          {"arrow of B, no subfolders, makes it the root", 2, true, 1, u"\\Music\\B", u"\\Music\\B"},
          {"name of B makes it the root", 2, false, 1, u"\\Music\\B", u"\\Music\\B"},
          {"the folder's own row makes it the root", 0, false, 1, u"\\Music", u"\\Music"},
          {"below the last row nothing", 3, false, 0, u"\\Music", u""}}) {
        // A tap can change the folder, the screen and the root, so every case starts again from
        // \Music with no root chosen.
        OpenFolderBrowser(u"\\Music");
        MusicRoot.clear();
        ListClipY = 0;
        const uint32_t presented = graphics::MainScreen.presentedFrames;
        TapAt(onStrip ? strip : name, FolderRowY(row));
        EXPECT_EQ(app::ScreenMode, mode) << what;
        // Entering a subfolder slides as well, although the screen mode stays 0, so the frame
        // count is what tells an accepted tap from one that hit nothing.
        EXPECT_EQ(graphics::MainScreen.presentedFrames > presented, row < 3) << what << ": slid";
        EXPECT_EQ(BrowseFolder, browse) << what;
        EXPECT_EQ(MusicRoot, root) << what;
        EXPECT_EQ(ListClipY, 0) << what;
        if (mode == 1) {
            EXPECT_EQ(LibraryTrackCount, static_cast<int32_t>(DisplayList.size())) << what;
            EXPECT_GT(LibraryTrackCount, 0) << what;
            // Both lists share ListClipLowest, so switching to the music list must replace the
            // browser's limit with the music list's own.
            EXPECT_EQ(ListClipLowest, MusicListLowest) << what;
        }
        if (row < 3) {
            // The folder shown before the tap is kept even when the tap moved to another one. The
            // music list's back button relies on it.
            EXPECT_EQ(SavedBrowseFolder, u"\\Music") << what;
        }
    }
}

TEST_F(FolderBrowser, APressOnTheArrowStripMarksNoRow) {
    Down(W - 20 * k, FolderRowY(1));
    EXPECT_FALSE(FolderRowPressed);
    now_ += 300;
    // Released 30 units lower, so this is no tap: A is not entered, and the second press still
    // meets the rows of \Music.
    Up(W - 20 * k, FolderRowY(1) + 30 * k);
    Down(W / 3, FolderRowY(1));
    EXPECT_TRUE(FolderRowPressed);
    // The marked area begins 5 units from the left and ends where the subfolder marker begins, so
    // the arrow strip stays undarkened.
    EXPECT_EQ(PressedFolderRect, PressedRowRect(FolderRowY(1), 0, screens::ScaleShift, 5 * k,
                                                W - 8 * k - screens::Skin.subfolderMarker.width));
}

TEST_F(FolderBrowser, TheBackButtonGoesUpAndStaysAtTheTop) {
    const int back = ButtonCentre(screens::Layout.leftButtonX);
    struct Case {
        const char16_t* from;
        const char16_t* to;
    };
    // Each step removes the last part of the path. The device root has no parent and gives itself,
    // and there the button must still come up again and leave a valid list.
    for (auto [from, to] : {Case{u"\\Music\\A\\A1", u"\\Music\\A"}, {u"\\Music\\A", u"\\Music"}, {u"\\Music", u"\\"},
                            {u"\\", u"\\"}}) {
        OpenFolderBrowser(from);
        ListClipY = 0;
        TapAt(back, ButtonY());
        EXPECT_EQ(BrowseFolder, to);
        EXPECT_EQ(app::ScreenMode, 0);
        EXPECT_EQ(ListClipY, 0);
        EXPECT_FALSE(screens::BottomButtonPressed[0]);
        EXPECT_EQ(static_cast<size_t>(FolderRowCount), BrowseList.size());
    }
}

TEST_F(FolderBrowser, TheBackButtonOfTheMusicListReturnsToTheFolderBeforeTheTap) {
    TapAt(W / 3, FolderRowY(2));  // \Music\B becomes the root
    ASSERT_EQ(app::ScreenMode, 1);
    // Choosing B had moved BrowseFolder to \Music\B. Going back restores the saved folder and
    // rebuilds its three rows, while B stays the chosen root.
    TapAt(ButtonCentre(screens::Layout.leftButtonX), ButtonY());
    EXPECT_EQ(app::ScreenMode, 0);
    EXPECT_EQ(BrowseFolder, u"\\Music");
    EXPECT_EQ(FolderRowCount, 3);
    EXPECT_EQ(ListClipY, 0);
    EXPECT_EQ(MusicRoot, u"\\Music\\B");
}

TEST_F(FolderBrowser, ChoosingARootIsRememberedOnlyOnceATrackIsTapped) {
    TapAt(W / 3, FolderRowY(2));
    ASSERT_EQ(MusicRoot, u"\\Music\\B");
    // Compared as different from B, not as missing, since some other folder may be stored already.
    EXPECT_NE(StoredString(u"LastFolder"), std::optional<std::u16string>(u"\\Music\\B"));
    TapAt(W / 2, MusicTapY(1));
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(playback::CurrentTrackIndex, 1);
    EXPECT_EQ(StoredString(u"LastFolder"), std::optional<std::u16string>(u"\\Music\\B"));
    EXPECT_EQ(config::LastFolder, u"\\Music\\B");
}

TEST_F(FolderBrowser, NowPlayingFromTheBrowserTakesBackTheMusicListsScroll) {
    MakeMusic(100, "Long");
    OpenMusicList(u"\\Long");
    const int32_t musicLowest = ListClipLowest;
    // Drawing is what records the music list's offset. Opening the browser then resets ListClipY
    // and replaces the limit, so the values expected at the end must have been saved separately.
    DrawMusicList(-7 * h);
    playback::TrackStarted = true;
    OpenFolderBrowser(u"\\Music");
    ASSERT_NE(ListClipLowest, musicLowest);
    TapAt(ButtonCentre(screens::Layout.centreButtonX), ButtonY());
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(ListClipY, -7 * h);
    EXPECT_EQ(ListClipLowest, musicLowest);
}

TEST_F(ListScreens, TheCentreButtonWaitsForAStartedTrack) {
    MakeMusic(20);
    OpenMusicList(u"\\Music");
    TapAt(ButtonCentre(screens::Layout.centreButtonX), ButtonY());
    EXPECT_EQ(app::ScreenMode, 1);
    playback::TrackStarted = true;
    TapAt(ButtonCentre(screens::Layout.centreButtonX), ButtonY());
    EXPECT_EQ(app::ScreenMode, 2);
}

// The main window is swapped for one that records its messages. OK posts Close instead of acting
// at once, so the messages have to be pumped before Received is read. It is cleared first because
// it outlives a single test, and the original window is put back at the end.
TEST_F(ListScreens, TheQuitQuestionClosesOnOkAndGoesAwayOnCancel) {
    ASSERT_TRUE(platform::RegisterWindowClass(u"QMVListTest", &RecordingProcedure));
    const platform::WindowHandle main = app::MainWindow;
    app::MainWindow = platform::CreateWindow(u"QMVListTest", u"QMV", {});
    ASSERT_NE(app::MainWindow, 0u);
    Received().clear();
    MakeMusic(20);
    OpenMusicList(u"\\Music");
    const int quit = ButtonCentre(screens::Layout.rightButtonX);
    const int ok = ButtonCentre(screens::Layout.firstQuestionX);
    const int cancel = ButtonCentre(screens::Layout.secondQuestionX);

    TapAt(quit, ButtonY());
    ASSERT_TRUE(screens::QuitQuestion);
    TapAt(cancel, ButtonY());
    EXPECT_FALSE(screens::QuitQuestion);

    TapAt(quit, ButtonY());
    ASSERT_TRUE(screens::QuitQuestion);
    // Pressed on Cancel, let go on OK: neither acts; taps on the list do nothing meanwhile.
    Down(cancel, ButtonY());
    now_ += 40;
    // A button acts when press and release fall on the same one. The pump that follows gives a
    // wrongly posted Close the chance to arrive before the list is checked for being empty.
    Up(ok, ButtonY());
    TapAt(W / 2, MusicTapY(1));
    platform::PumpMessages();
    EXPECT_TRUE(screens::QuitQuestion);
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(app::ScreenMode, 1);

    TapAt(ok, ButtonY());
    platform::PumpMessages();
    EXPECT_EQ(Received(), std::vector<uint32_t>{platform::msg::Close});
    platform::DestroyWindow(app::MainWindow);
    app::MainWindow = main;
}

TEST_F(ListScreens, TheTopRightCornerMinimises) {
    MakeMusic(20);
    OpenMusicList(u"\\Music");
    // Five units in from the top and right edges. The window is minimised without leaving the
    // music list.
    TapAt(W - 5 * k, 5 * k);
    EXPECT_TRUE(platform::IsWindowMinimised(app::MainWindow));
    EXPECT_EQ(app::ScreenMode, 1);
}

TEST_F(ListScreens, AComposedMusicListFrame) {
    MakeMusic(60);
    MakeFile("Music/Album 03/Disc 2/one.mp3");  // one folder row with an arrow
    OpenMusicList(u"\\Music");
    playback::TrackStarted = true;
    // The offset is set before the press, because MusicTapY reads it. The finger stays down while
    // the frame is composed, so the darkened row is part of the picture.
    ListClipY = -2 * h - 10;
    Down(W / 2, MusicTapY(3));
    app::ComposeFrame(false);
    SaveFrame("music_list");
    EXPECT_NE(Back(W - 2, (PressedMusicRect.y0 + PressedMusicRect.y1) / 2), 0xFFFF);
    now_ += 300;
    // Let go 30 units lower, so no track starts and no slide begins. The browser and the quit
    // question are then set up by hand, without any taps.
    Up(W / 2, MusicTapY(3) + 30 * k);
    app::ScreenMode = 0;
    BrowseFolder = u"\\Music";
    BuildFolderList();
    ListClipY = 0;
    app::ComposeFrame(false);
    SaveFrame("folder_browser");
    screens::QuitQuestion = true;
    app::ComposeFrame(false);
    SaveFrame("quit_question");
}

}  // namespace
}  // namespace qmv::library
