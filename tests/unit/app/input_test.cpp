// Touch and key input driven through its handlers, with a tick count the test sets, a
// recording player and a five-track library of two albums.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/input.h"
#include "device/power.h"
#include "library/list_screens.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/scroll_views.h"
#include "unit/playback/playback_fixture.h"

using namespace qmv;
using app::Point;

namespace {

// The portrait screen the tests run on. H reappears in the expected scroll limits: a list's end
// rests at half the height (320) and a pull past either end is held at a quarter (160).
constexpr int W = 480, H = 640;

// The handlers keep their state in globals of app, library, screens and device, so the fixture
// puts the ones it touches into a known state before a test and clears the input state, layout and
// screen bounds after it. Tests send packed pointer messages or key codes, advance now_ by hand,
// then read those globals and the recording player's log.
class Input : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        app::ResetInputState();
        // No now-playing layout: its screen's press handler finds nothing under the finger
        // unless a test places the bars.
        screens::ResetNowPlaying();
        screens::Layout = {};
        screens::TopBarHeight = 0;
        // The lambda reads now_ at each call, so a test passes time just by adding to it.
        platform::SetTickSource([this] { return now_; });
        app::ScreenWidth = W;
        app::ScreenHeight = H;
        // With both orientations equal, points and arrow keys reach the handlers unturned. Tests
        // that need a turn set these two themselves.
        app::DisplayOrientation = app::DrawOrientation = 0;
        app::ScreenMode = 1;
        // All four bounds come from the width: 480 / 3 gives 160 and 320 on both axes.
        app::LeftThird = W / 3;
        app::RightThirdStart = W - W / 3;
        app::TopThird = W / 3;
        app::BottomThirdStart = W - W / 3;
        device::BacklightToggle = false;
        device::BacklightOff = false;
    }
    // Clears what the tests leave in the globals before the base class tears down its part. The
    // album action is included because one test installs its own lambda there.
    void TearDown() override {
        app::ResetInputState();
        app::LeaveAlbumFlipAction = nullptr;
        screens::ResetNowPlaying();
        screens::Layout = {};
        app::ScreenWidth = app::ScreenHeight = 0;
        app::LeftThird = app::RightThirdStart = app::TopThird = app::BottomThirdStart = 0;
        PlaybackTest::TearDown();
    }

    // A two-album queue (A: 0..2, B: 3..4) playing at `index`.
    void StartLibraryAt(int32_t index) {
        // The recording player goes in before the library is built and the queue started, so the
        // calls land in log_.
        UseRecordingPlayer();
        BuildLibrary({"A/1.mp3", "A/2.mp3", "A/3.mp3", "B/1.mp3", "B/2.mp3"});
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(library::PlayQueueCount, 5);
        playback::StartQueueAt(index);
        ASSERT_EQ(playback::CurrentTrackIndex, index);
        // Drops the calls made by starting the queue, so a test that expects an empty log sees
        // only what its own input caused.
        log_.calls.clear();
    }

    // Builds the message parameter with y in the high 16 bits and x in the low 16: (100, 20)
    // becomes 20 × 65536 + 100 = 1310820. The masks matter for negative values, whose sign bits in
    // x would otherwise overwrite y.
    static intptr_t Pack(int x, int y) {
        return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
    }
    void Press(int x, int y) { app::OnPointerMessage(platform::msg::ButtonDown, Pack(x, y)); }
    void Move(int x, int y) { app::OnPointerMessage(platform::msg::MouseMove, Pack(x, y)); }
    void Release(int x, int y) { app::OnPointerMessage(platform::msg::ButtonUp, Pack(x, y)); }

    // A drag of `moves` moves of (dx, dy) pixels, one every `spacingMs`, starting at (x, y).
    void Drag(int x, int y, int dx, int dy, int moves, uint32_t spacingMs) {
        // The finger stays down when Drag returns, and no time passes after the last move. The
        // caller adds the release delay to now_ and then calls Release.
        Press(x, y);
        for (int i = 1; i <= moves; ++i) {
            // The clock advances before the move, so even the first move has a time span to
            // measure its speed over.
            now_ += spacingMs;
            Move(x + i * dx, y + i * dy);
        }
    }

    // The music list made long: 40 rows of 40 pixels.
    static void LongList() {
        // Position 0 shows the top of the list; scrolling towards the end makes ListClipY
        // negative, down to ListClipLowest, here 320 - 1600 = -1280.
        library::ListClipY = 0;
        library::ListClipLowest = app::LowestScrollPosition(40, 40, H, 0);
        ASSERT_EQ(library::ListClipLowest, H / 2 - 1600);
    }

    // Runs kinetic steps until the list stops moving; the distance of each step.
    static std::vector<int32_t> RunKinetic(int limit = 200) {
        // Steps are recorded as positive when the list moves towards its end, the same sign
        // MotionY.travel has for a finger moving up.
        std::vector<int32_t> steps;
        for (int i = 0; i < limit; ++i) {
            int32_t before = library::ListClipY;
            app::KineticStep();
            // The first tick without movement ends the run and is not recorded. The limit keeps a
            // list that never settles from hanging the test.
            if (library::ListClipY == before) break;
            steps.push_back(before - library::ListClipY);
        }
        return steps;
    }

    // Matches the whole recorded string and says nothing about its place among the other calls.
    bool Called(const std::string& call) const {
        return std::find(log_.calls.begin(), log_.calls.end(), call) != log_.calls.end();
    }

    // Milliseconds handed out as the tick count. Each test runs on a fresh fixture object, so it
    // starts at 100000 again.
    uint32_t now_ = 100000;
};

TEST_F(Input, PointsTurnIntoTheDrawingOrientation) {
    // The orientations are 0, 1 and 4; an equal pair or a 2 on either side leaves the point alone.
    // For (10, 20), the pair 0,1 gives x = 480 - 20 = 460 and y = 10, while 0,4 gives x = 20 and y
    // = 640 - 10 = 630. The pair 4,0 turns like 0,1 and 1,0 like 0,4; between 1 and 4 it is a half
    // turn, giving (470, 620).
    struct Case { int actual, drawing; Point out; };
    const Point in{10, 20};
    for (auto c : {Case{0, 0, {10, 20}}, Case{0, 1, {W - 20, 10}}, Case{0, 4, {20, H - 10}},
                   Case{1, 0, {20, H - 10}}, Case{1, 1, {10, 20}}, Case{1, 4, {W - 10, H - 20}},
                   Case{4, 0, {W - 20, 10}}, Case{4, 1, {W - 10, H - 20}}, Case{4, 4, {10, 20}},
                   Case{2, 0, {10, 20}}, Case{0, 2, {10, 20}}, Case{2, 4, {10, 20}}}) {
        Point p = app::TransformPoint(in, c.actual, c.drawing, W, H);
        EXPECT_EQ(p, c.out) << c.actual << "," << c.drawing << " gave " << p.x << "," << p.y;
    }
    // The messages go through the same transform, the point unpacked from its halves.
    app::DisplayOrientation = 0;
    app::DrawOrientation = 1;
    Press(10, 20);
    EXPECT_EQ(app::PointerX, W - 20);
    EXPECT_EQ(app::PointerY, 10);
    // The stored press position is turned as well, so later moves are compared with it in the same
    // coordinates.
    EXPECT_EQ(app::PressX, W - 20);
    Release(10, 20);
}

TEST_F(Input, ArrowKeysTurnWithThePointsAndOtherKeysDoNot) {
    // Codes 37 to 40 are Left, Up, Right and Down, and a turn shifts them round that ring. The
    // pair 0,1 adds one, with 40 wrapping to 37; 0,4 takes one away, with 37 wrapping to 40;
    // between 1 and 4 the shift is two. An orientation of 2 shifts nothing, as with the points.
    struct Case { int actual, drawing; uint32_t left, up, right, down; };
    for (auto c : {Case{0, 1, 38, 39, 40, 37}, Case{4, 0, 38, 39, 40, 37}, Case{0, 4, 40, 37, 38, 39},
                   Case{1, 0, 40, 37, 38, 39}, Case{1, 4, 39, 40, 37, 38}, Case{4, 1, 39, 40, 37, 38},
                   Case{0, 0, 37, 38, 39, 40}, Case{1, 1, 37, 38, 39, 40}, Case{2, 1, 37, 38, 39, 40}}) {
        SCOPED_TRACE(testing::Message() << c.actual << "," << c.drawing);
        EXPECT_EQ(app::RotateArrowKey(37, c.actual, c.drawing), c.left);
        EXPECT_EQ(app::RotateArrowKey(38, c.actual, c.drawing), c.up);
        EXPECT_EQ(app::RotateArrowKey(39, c.actual, c.drawing), c.right);
        EXPECT_EQ(app::RotateArrowKey(40, c.actual, c.drawing), c.down);
        // 36 and 41 sit right beside the arrow range, so they catch a range check that is one too
        // wide at either end.
        for (uint32_t other : {13u, 36u, 41u, 112u, 195u}) EXPECT_EQ(app::RotateArrowKey(other, c.actual, c.drawing), other);
    }
}

TEST_F(Input, AFlickKeepsTheListMovingWithStepsShrinkingByATenth) {
    LongList();
    // 5 pixels up every 20 ms: 250 px/s, travel 25 px over 100 ms.
    Drag(100, 400, 0, -5, 5, 20);
    // A finger moving up lowers ListClipY, while the travel below is counted as positive.
    EXPECT_EQ(library::ListClipY, -25);
    EXPECT_DOUBLE_EQ(app::MotionY.travel, 25.0);
    EXPECT_EQ(app::MotionY.travelTime, 100);
    EXPECT_DOUBLE_EQ(app::MotionY.speed, 250.0);
    now_ += 10;
    Release(100, 375);
    EXPECT_TRUE(app::FlingActive[0]);

    // The expected steps are worked out apart from the handler: each is travel × 150 / travel
    // time, truncated, and the travel loses a tenth per tick. 25 × 150 / 100 = 37.5 gives 37, then
    // 22.5 gives 33.75 and so 33. After 35 steps the result falls below one pixel. The steps add
    // up to less than 375 pixels, so the list stays clear of its end at -1280.
    std::vector<int32_t> expected;
    for (double travel = 25.0;; travel *= 0.9) {
        auto step = static_cast<int32_t>(std::trunc(travel * 150.0 / 100.0));
        if (step == 0) break;
        expected.push_back(step);
    }
    ASSERT_EQ(expected.front(), 37);
    std::vector<int32_t> steps = RunKinetic();
    EXPECT_EQ(steps, expected);
    for (size_t i = 1; i < steps.size(); ++i) {
        EXPECT_LE(steps[i], steps[i - 1]);
        // Truncation can take almost a pixel off either step, hence the tolerance of one: 33
        // follows 37, where 0.9 × 37 is 33.3.
        EXPECT_NEAR(steps[i], steps[i - 1] * 0.9, 1.0) << "step " << i;
    }
    // Coming to rest also clears the travel and its time, so the further tick below has nothing
    // left to move.
    EXPECT_FALSE(app::FlingActive[0]);
    EXPECT_EQ(app::MotionY.travel, 0.0);
    EXPECT_EQ(app::MotionY.travelTime, 0);
    int32_t rest = library::ListClipY;
    app::KineticStep();
    EXPECT_EQ(library::ListClipY, rest);
}

TEST_F(Input, SlowOrLateReleasesStopAtOnce) {
    // The release may come up to and including 150 ms after the last move, and the last move must
    // have been fast enough: 5 pixels in 20 ms is 250 px/s and flings, 1 pixel in 20 ms does not.
    struct Case { int pixelsPerMove; uint32_t releaseAfterMs; bool flings; };
    for (auto c : {Case{5, 10, true}, Case{5, 150, true}, Case{5, 151, false}, Case{5, 200, false},
                   Case{1, 10, false},    // 50 px/s: below the threshold
                   Case{-5, 10, true}}) {  // downwards from the middle of the list
        SCOPED_TRACE(testing::Message() << c.pixelsPerMove << " px, release after " << c.releaseAfterMs);
        // Clears the motion left by the previous case, which may have been stopped in the middle
        // of a fling.
        app::ResetInputState();
        LongList();
        // Starting at -600 leaves room both ways, so neither the drag nor the first kinetic step
        // meets an end of the list.
        library::ListClipY = -600;
        Drag(100, 400, 0, -c.pixelsPerMove, 5, 20);
        int32_t atRelease = library::ListClipY;
        EXPECT_EQ(atRelease, -600 - 5 * c.pixelsPerMove);
        now_ += c.releaseAfterMs;
        Release(100, 400 - 5 * c.pixelsPerMove);
        EXPECT_EQ(app::FlingActive[0], c.flings);
        // One tick is enough to tell the cases apart: a fling moves the list on, a refused one
        // leaves it where the finger did and clears the travel.
        app::KineticStep();
        if (c.flings) {
            EXPECT_NE(library::ListClipY, atRelease);
        } else {
            EXPECT_EQ(library::ListClipY, atRelease);
            EXPECT_EQ(app::MotionY.travel, 0.0);
            EXPECT_EQ(app::MotionY.travelTime, 0);
        }
    }
}

TEST_F(Input, AReversalRestartsTheTravel) {
    LongList();
    library::ListClipY = -600;
    Press(200, 400);
    // Each row holds the finger's new position, the time since the last move, and the travel and
    // time expected on each axis afterwards. Travel is positive for up and left. A move against
    // the current direction restarts that axis with its own distance and time: 10 pixels down
    // after 30 up gives -10 over 10 ms. An axis that stands still is not a reversal: in the last
    // row x keeps -15 and its time grows from 50 to 70.
    struct Step { int x, y; uint32_t ms; double travelY; int32_t timeY; double travelX; int32_t timeX; };
    const Step steps[] = {
        {200, 390, 20, 10, 20, 0, 20},     // up
        {190, 370, 30, 30, 50, 10, 50},    // up and left
        {195, 380, 10, -10, 10, -5, 10},   // down and right: both travels start again
        {205, 395, 40, -25, 50, -15, 50},  // on down and right
        {205, 395, 0, -25, 50, -15, 50},   // no movement, no time: nothing changes
        {205, 385, 20, 10, 20, -15, 70},   // up again
    };
    for (const Step& s : steps) {
        now_ += s.ms;
        Move(s.x, s.y);
        SCOPED_TRACE(testing::Message() << "to " << s.x << "," << s.y);
        EXPECT_DOUBLE_EQ(app::MotionY.travel, s.travelY);
        EXPECT_EQ(app::MotionY.travelTime, s.timeY);
        EXPECT_DOUBLE_EQ(app::MotionX.travel, s.travelX);
        EXPECT_EQ(app::MotionX.travelTime, s.timeX);
    }
    // The speeds of the last two moves: 10 px in 20 ms now, nothing measured before it.
    EXPECT_DOUBLE_EQ(app::MotionY.speed, 500.0);
    EXPECT_DOUBLE_EQ(app::MotionY.previousSpeed, 0.0);
    Release(205, 385);
}

TEST_F(Input, LowestScrollPositionByRowCount) {
    // A list fits, giving 0, while it has fewer than height / rowHeight - 3 rows: 640 / 40 - 3 =
    // 13, so 12 rows fit and 13 do not. Otherwise the result is half the height less all the rows
    // less the margin: 320 - 1600 - 5 = -1285. A row height of 0 gives 0. One row of 300 would
    // give 320 - 300 = 20, a position above 0, so it counts as fitting.
    struct Case { int32_t rows, rowHeight, height, margin, lowest; };
    for (auto c : {Case{10, 40, 640, 0, 0},          // fits: fewer than 16 - 3 rows
                   Case{12, 40, 640, 0, 0}, Case{13, 40, 640, 0, 320 - 520}, Case{40, 40, 640, 0, -1280},
                   Case{40, 40, 640, 5, -1285}, Case{5, 0, 640, 0, 0},
                   Case{1, 300, 640, 0, 0}}) {  // the rule would put the end below the top: fits
        EXPECT_EQ(app::LowestScrollPosition(c.rows, c.rowHeight, c.height, c.margin), c.lowest)
            << c.rows << " rows of " << c.rowHeight;
    }
}

TEST_F(Input, PullsPastEitherEndAreHeldAtAQuarterAndPulledBack) {
    // Within the limit the list follows the finger fully: -20 plus ten moves of 6 is 40. Beyond it
    // the pull is cut off: thirty moves of 10 from 0 would reach 300 but are held at 640 / 4 =
    // 160. The other two cases mirror this below the lowest position.
    struct Case { int32_t start; int dy; int moves; int32_t held; bool top; };
    const int32_t lowest = H / 2 - 1600;
    for (auto c : {Case{0, 10, 30, H / 4, true}, Case{-20, 6, 10, 40, true},
                   Case{lowest, -10, 30, lowest - H / 4, false}, Case{lowest + 20, -6, 10, lowest - 40, false}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.start << " by " << c.dy);
        app::ResetInputState();
        LongList();
        library::ListClipY = c.start;
        Drag(100, 300, 0, c.dy, c.moves, 20);
        EXPECT_EQ(library::ListClipY, c.held);
        EXPECT_TRUE(app::Bouncing[0]);
        now_ += 300;  // long after the last move: no fling, only the pull back
        Release(100, 300);
        // FlingActive is set for the pull back too, although the release came too late for a
        // fling. The loop below relies on it to know when the list has settled.
        EXPECT_TRUE(app::FlingActive[0]);
        int32_t previous = library::ListClipY;
        int ticks = 0;
        for (; ticks < 200 && app::FlingActive[0]; ++ticks) {
            app::KineticStep();
            // On each tick the list may only move towards the end it was pulled past, and must not
            // cross it, so it may not swing through into the list and return.
            if (c.top) {
                EXPECT_LE(library::ListClipY, previous);
                EXPECT_GE(library::ListClipY, 0);
            } else {
                EXPECT_GE(library::ListClipY, previous);
                EXPECT_LE(library::ListClipY, lowest);
            }
            previous = library::ListClipY;
        }
        // Shows that the loop ended because the list settled, not because the tick limit ran out.
        EXPECT_LT(ticks, 200);
        EXPECT_EQ(library::ListClipY, c.top ? 0 : lowest) << "stops exactly at the end";
        EXPECT_FALSE(app::Bouncing[0]);
        app::KineticStep();
        EXPECT_EQ(library::ListClipY, c.top ? 0 : lowest);
    }
}

TEST_F(Input, AFlingThatOvershootsAnEndComesBackAndStopsAtIt) {
    LongList();
    library::ListClipY = -200;
    Drag(100, 200, 0, 20, 5, 10);  // fast downwards: the list moves towards its top
    EXPECT_EQ(library::ListClipY, -100);
    EXPECT_FALSE(app::Bouncing[0]);
    now_ += 10;
    Release(100, 300);
    // Travel is 100 pixels over 50 ms, so by the flick's rule the first step would be 300 pixels,
    // taking the list from -100 to 200. The position must still not pass 160, so the
    // quarter-screen limit holds for a fling as well as for a finger.
    ASSERT_TRUE(app::FlingActive[0]);
    int32_t highest = library::ListClipY;
    for (int i = 0; i < 300 && app::FlingActive[0]; ++i) {
        app::KineticStep();
        // Keeps the furthest point reached. Without it the final position of 0 would not tell an
        // overshoot that came back from a list that merely stopped at its top.
        highest = std::max(highest, library::ListClipY);
        EXPECT_LE(library::ListClipY, H / 4);
    }
    EXPECT_GT(highest, 0) << "the fling carried the list past its top";
    EXPECT_EQ(library::ListClipY, 0);
    EXPECT_FALSE(app::Bouncing[0]);
    EXPECT_FALSE(app::FlingActive[0]);
}

TEST_F(Input, AListThatFitsDoesNotScroll) {
    library::ListClipY = 0;
    // Five rows of 40 pixels fit, so the lowest position is 0, the same as the top. Such a list
    // does not even give way to the pull a long list allows past its ends.
    library::ListClipLowest = app::LowestScrollPosition(5, 40, H, 0);
    Drag(100, 400, 0, -20, 5, 10);
    EXPECT_EQ(library::ListClipY, 0);
    EXPECT_FALSE(app::Bouncing[0]);
    now_ += 10;
    Release(100, 300);
    // The steps themselves are not checked; this only gives a wrongly started fling the chance to
    // move the list.
    RunKinetic();
    EXPECT_EQ(library::ListClipY, 0);
}

TEST_F(Input, TheTrackListIsDraggedOnlyInItsViewAfterItsPressBeganADrag) {
    app::ScreenMode = 2;
    // Thirty rows of 40 with a margin of 5 give 320 - 1200 - 5 = -885, so the 30 pixels dragged
    // below stay well inside the range.
    screens::TrackListLowest = app::LowestScrollPosition(30, 40, H, 5);
    struct Case { bool listShown, gesture; int32_t after; };
    // Both conditions are needed: the list must be shown and the press must have begun a gesture.
    // The other two cases leave out one each.
    for (auto c : {Case{true, true, -30}, Case{true, false, 0}, Case{false, true, 0}}) {
        screens::TrackListScroll = 0;
        screens::TrackListShown = c.listShown;
        Press(100, 300);
        // With the empty layout the press begins no gesture by itself, so the test begins it.
        // Leaving this out is the second case.
        if (c.gesture) app::BeginTouchGesture(100, 300);
        for (int i = 1; i <= 3; ++i) {
            // 10 pixels in 300 ms is about 33 px/s, under the 50 px/s that is already too slow to
            // fling.
            now_ += 300;  // slow: no swipe and no fling
            Move(100, 300 - 10 * i);
        }
        EXPECT_EQ(screens::TrackListScroll, c.after) << c.listShown << c.gesture;
        Release(100, 270);
        app::KineticStep();
        EXPECT_EQ(screens::TrackListScroll, c.after);
    }
}

TEST_F(Input, TheTapSquareIsTenUnitsOnBothAxes) {
    // The square reaches this many pixels from the press in each direction, its edge included.
    // Leaving it on one axis is enough to end the tap, as the last case shows.
    const int square = screens::Units(10);
    struct Case { int dx, dy; bool tap; };
    for (auto c : {Case{square, 0, true}, Case{0, -square, true}, Case{square + 1, 0, false},
                   Case{0, square + 1, false}, Case{-square - 1, square, false}}) {
        Press(200, 300);
        now_ += 40;
        Move(200 + c.dx, 300 + c.dy);
        EXPECT_EQ(app::TapCandidate, c.tap) << c.dx << "," << c.dy;
        now_ += 40;
        Move(200, 300);  // coming back does not make it a tap again
        EXPECT_EQ(app::TapCandidate, c.tap);
        Release(200, 300);
        // The release clears the candidate even when the touch was a tap.
        EXPECT_FALSE(app::TapCandidate);
        EXPECT_FALSE(app::PointerDown);
    }
}

TEST_F(Input, DoubleTapOnTheNowPlayingScreen) {
    app::ScreenMode = 2;
    // gapMs runs from one NowPlayingTap call to the next, and heldMs is how long the second press
    // is down. 500 ms still pairs and 600 does not; Units(40) apart still pairs and one pixel more
    // does not; a second press held 30 ms counts and one held 20 does not.
    struct Case { uint32_t gapMs; int dx; uint32_t heldMs; bool doubleTap; };
    const int reach = screens::Units(40);
    for (auto c : {Case{200, 10, 30, true}, Case{500, reach, 30, true}, Case{600, 10, 30, false},
                   Case{200, reach + 1, 30, false}, Case{200, 10, 20, false}}) {
        // Forgets the tap remembered by the previous case, which could otherwise pair with this
        // case's first one.
        app::ResetInputState();
        Press(100, 20);
        now_ += 30;
        EXPECT_FALSE(app::NowPlayingTap(100, 20)) << "a first tap is only remembered";
        Release(100, 20);
        // The hold is taken out of the gap and added back after the press: for 200 and 30, 170 ms
        // pass before it and 30 during it, so the second tap falls exactly 200 ms after the first.
        now_ += c.gapMs - c.heldMs;
        Press(100 + c.dx, 20);
        now_ += c.heldMs;
        EXPECT_EQ(app::NowPlayingTap(100 + c.dx, 20), c.doubleTap) << c.gapMs << " ms, " << c.dx << " px";
        Release(100 + c.dx, 20);
        if (c.doubleTap) {
            EXPECT_FALSE(app::LastTapValid) << "a third tap starts a new pair";
        }
    }
}

TEST_F(Input, SidewaysSwipesAcrossTheInformationBandChangeTheAlbumOnce) {
    StartLibraryAt(0);
    app::ScreenMode = 2;
    screens::TopPanelHeight = screens::Units(43);
    screens::Layout.bottomBarTop = H - screens::Units(80);
    const int y = screens::Units(60);  // inside the band: above 2 × 43 + 16 units
    const int step = screens::Units(30);
    struct Case { int from; int dx; int32_t track; };
    // A swipe to the left goes from album A to the first track of B, which is 3; a swipe to the
    // right goes from B back to 0. At half the step the finger covers 75 units and the track
    // stays.
    for (auto c : {Case{0, -step, 3}, Case{3, step, 0}, Case{0, -step / 2, 0}}) {
        log_.urls.clear();
        // Each case begins where the one before should have ended, so this restarts the queue only
        // after a failure.
        if (playback::CurrentTrackIndex != c.from) playback::StartQueueAt(c.from);
        Press(W / 2, y);
        // Five moves take the finger 150 units (or 75) sideways; only one album change.
        for (int i = 1; i <= 5; ++i) {
            now_ += 20;
            Move(W / 2 + i * c.dx, y);
        }
        EXPECT_EQ(playback::CurrentTrackIndex, c.track) << "from " << c.from << " by " << c.dx;
        Release(W / 2 + 5 * c.dx, y);
    }
    // Below the band, or in the top bar, a sideways swipe does nothing.
    for (int yy : {2 * screens::Units(43) + screens::Units(16) + 5, screens::Units(50)}) {
        Press(W / 2, yy);
        for (int i = 1; i <= 5; ++i) {
            now_ += 20;
            Move(W / 2 - i * step, yy);
        }
        EXPECT_EQ(playback::CurrentTrackIndex, 0) << "at y " << yy;
        Release(W / 2 - 5 * step, yy);
    }
}

TEST_F(Input, SwipesAlongTheAlbumRowsEdgesLeaveIt) {
    // Static, so the lambda can count without capturing anything. The assignment below is needed
    // as well because the initialiser runs only once per process.
    static int leaves = 0;
    leaves = 0;
    app::LeaveAlbumFlipAction = [] { ++leaves; };
    app::ScreenMode = 3;
    const int step = screens::Units(30);
    // The direction that leaves depends on both the edge and the orientation. At x 20 it is down
    // for orientation 4 and up for 1; at x W - 20 the two swap. In the middle, with orientation 0,
    // neither direction leaves.
    struct Case { int x; int drawing; int dy; bool leaves; };
    // dy > 0: the finger moves up. Along the edge of the drawing orientation the swipe that
    // leaves goes down; along the other edge it goes up.
    for (auto c : {Case{20, 4, -step, true}, Case{20, 4, step, false}, Case{20, 1, step, true},
                   Case{20, 1, -step, false}, Case{W - 20, 1, -step, true}, Case{W - 20, 1, step, false},
                   Case{W - 20, 4, step, true},
                   Case{W / 2, 0, step, false}, Case{W / 2, 0, -step, false}}) {
        app::DisplayOrientation = app::DrawOrientation = c.drawing;  // points arrive unturned
        leaves = 0;
        Press(c.x, H / 2);
        app::BeginTouchGesture(c.x, H / 2);
        for (int i = 1; i <= 5; ++i) {
            now_ += 20;
            Move(c.x, H / 2 - i * c.dy);
        }
        // All five moves belong to one gesture and may run the action only once.
        EXPECT_EQ(leaves, c.leaves ? 1 : 0) << "x " << c.x << " drawing " << c.drawing << " dy " << c.dy;
        Release(c.x, H / 2);
    }
    app::DisplayOrientation = app::DrawOrientation = 0;
}

TEST_F(Input, TheAlbumRowFollowsTheFingerAndSpinsOn) {
    app::ScreenMode = 3;
    Press(300, 300);
    app::BeginTouchGesture(300, 300);
    for (int i = 1; i <= 4; ++i) {
        now_ += 10;
        Move(300 + 10 * i, 300);
    }
    EXPECT_FLOAT_EQ(app::FlipDragOffset, 40.0f) << "grows while the finger moves right";
    now_ += 10;
    Release(340, 300);
    // Travel -40 over 40 ms: steps of trunc(-40 × 90 / 40) = -90, then the travel halves.
    float offset = app::FlipDragOffset;
    std::vector<float> expected;
    // The finger moved right, so the travel is negative, and subtracting the negative steps pushes
    // the offset further right.
    double travel = -40;
    for (int i = 0; i < 10; ++i) {
        // Each tick first shrinks the offset by a fifth, or to 0 once it is within 0.6, and only
        // then adds the step. The order shows in the numbers: 40 becomes 32 and then 122; the next
        // tick gives 97.6 + 45 = 142.6.
        offset = std::fabs(offset) > 0.6f ? offset * 0.8f : 0.0f;
        auto s = static_cast<int32_t>(std::trunc(travel * 90 / 40));
        if (s != 0) {
            offset -= static_cast<float>(s);
            travel /= 2;
        }
        expected.push_back(offset);
    }
    for (int i = 0; i < 10; ++i) {
        app::KineticStep();
        EXPECT_FLOAT_EQ(app::FlipDragOffset, expected[static_cast<size_t>(i)]) << "tick " << i;
    }
    // The halving travel gives steps of 90, 45, 22, 11, 5, 2 and 1, then less than one pixel. Ten
    // ticks are therefore enough for the spin to end and the travel to be cleared.
    EXPECT_EQ(app::MotionX.travel, 0.0);
    // A slow drag released late does not spin.
    app::FlipDragOffset = 0;
    Press(300, 300);
    app::BeginTouchGesture(300, 300);
    now_ += 100;
    Move(310, 300);
    now_ += 600;
    Release(310, 300);
    EXPECT_EQ(app::MotionX.travel, 0.0);
}

TEST_F(Input, VolumeKeysStepThePlayersVolumeAndSaveOnRelease) {
    StartLibraryAt(0);
    struct Case { int32_t before; uint32_t key; int32_t after; };
    // Up adds 6 and Down takes away 4, kept within 0 and 100: 97 goes to 100 and 2 to 0. Keys 117
    // and 118 act like Up and Down.
    for (auto c : {Case{97, 38, 100}, Case{50, 38, 56}, Case{50, 117, 56}, Case{2, 40, 0}, Case{50, 40, 46},
                   Case{50, 118, 46}, Case{100, 38, 100}}) {
        log_.volume = c.before;
        // A value no key can produce, so the check below proves that the key press wrote the
        // setting, even where the volume was already at 100 and did not change.
        config::MusicVolume = -1;
        app::OnKeyDown(c.key);
        EXPECT_EQ(log_.volume, c.after) << c.before << " key " << c.key;
        EXPECT_EQ(config::MusicVolume, c.after);
        app::OnKeyUp(c.key);
        // The stored setting is read after the release, which is when it has to be saved.
        EXPECT_EQ(StoredNumber(u"MusicVolume"), c.after);
    }
    // Turned: with the display at 0 and drawing at 1, the key marked Left is Up.
    app::DrawOrientation = 1;
    log_.volume = 50;
    // The pair 0,1 turns 37 into 38, so this key raises the volume by 6 instead of acting as Left.
    app::OnKeyDown(37);
    EXPECT_EQ(log_.volume, 56);
    app::DrawOrientation = 0;
}

TEST_F(Input, RightHeldOnTheInformationPanelSeeksAheadOnRelease) {
    StartLibraryAt(0);
    app::ScreenMode = 2;
    // The arrows seek only with the information panel shown and the track list hidden. Other
    // combinations change the track, as the next test checks.
    screens::InfoPanelShown = true;
    screens::TrackListShown = false;
    // Each press or repeat moves the target 5 seconds on from the previous target, not from the
    // playing position: 60 gives 65, 70, 75. The last case is a single press, which seeks as well.
    struct Case { uint32_t key; std::vector<int32_t> targets; };
    for (const Case& c : {Case{39, {65, 70, 75}}, Case{37, {55, 50, 45}}, Case{39, {65}}}) {
        playback::TrackDurationSeconds = 180;
        playback::PositionSeconds = 60;
        log_.calls.clear();
        for (int32_t target : c.targets) {
            now_ += 500;  // held: the key repeats
            app::OnKeyDown(c.key);
            EXPECT_EQ(playback::SeekTargetSeconds, target);
            EXPECT_TRUE(playback::SeekInProgress);
        }
        EXPECT_EQ(app::SeekRepeatCount, static_cast<int32_t>(c.targets.size()));
        // Holding the key moves only the target. The player gets the seek at the release, and the
        // position then takes the last target.
        EXPECT_TRUE(log_.calls.empty()) << "nothing is sent to the player while the key is held";
        now_ += 100;
        app::OnKeyUp(c.key);
        EXPECT_TRUE(Called("seek " + std::to_string(c.targets.back()))) << c.key;
        EXPECT_EQ(playback::PositionSeconds, c.targets.back());
        EXPECT_FALSE(playback::SeekInProgress);
        EXPECT_EQ(app::SeekRepeatCount, 0);
        EXPECT_EQ(playback::CurrentTrackIndex, 0) << "seeking does not change the track";
    }
    // Near the end the target stops at the duration.
    playback::PositionSeconds = 178;
    app::OnKeyDown(39);
    // 178 + 5 would be 183, past the 180 seconds set in the loop above.
    EXPECT_EQ(playback::SeekTargetSeconds, 180);
    app::OnKeyUp(39);
}

TEST_F(Input, ArrowsChangeTheTrackWhenThePanelIsNotShown) {
    StartLibraryAt(1);
    app::ScreenMode = 2;
    // With the panel and the list both shown the arrows still change the track, so the panel alone
    // does not decide it.
    struct Case { bool panel, list; uint32_t key; int32_t track; };
    for (auto c : {Case{false, false, 39, 2}, Case{false, false, 37, 0}, Case{true, true, 39, 2},
                   Case{false, true, 37, 0}}) {
        // The previous case moved away from track 1, so each case starts the queue again.
        playback::StartQueueAt(1);
        screens::InfoPanelShown = c.panel;
        screens::TrackListShown = c.list;
        app::OnKeyDown(c.key);
        EXPECT_FALSE(playback::SeekInProgress);
        app::OnKeyUp(c.key);
        EXPECT_EQ(playback::CurrentTrackIndex, c.track) << c.panel << c.list << " key " << c.key;
    }
}

TEST_F(Input, EnterF1AndF2ActOnlyOnThePlayerScreens) {
    StartLibraryAt(3);
    // Modes 2 and 3 respond. Enter pauses track 3 where it is; 112 goes to track 0 and plays; 113
    // goes to track 0 and leaves it paused. In the other modes listed, 200 among them, track 3
    // plays on.
    struct Case { uint8_t mode; uint32_t key; int32_t track; bool paused; };
    for (auto c : {Case{2, 13, 3, true}, Case{3, 13, 3, true}, Case{2, 112, 0, false}, Case{3, 112, 0, false},
                   Case{2, 113, 0, true}, Case{3, 113, 0, true}, Case{0, 13, 3, false}, Case{1, 13, 3, false},
                   Case{0, 112, 3, false}, Case{1, 113, 3, false}, Case{4, 13, 3, false}, Case{200, 112, 3, false}}) {
        // The queue is started under the same mode for each case, so only the key presses run
        // under the mode being tested.
        app::ScreenMode = 2;
        playback::StartQueueAt(3);
        // Starting the queue has to lift the pause left by the previous case, or the paused column
        // would prove nothing.
        ASSERT_FALSE(playback::PlaybackPaused);
        app::ScreenMode = c.mode;
        app::OnKeyDown(c.key);
        app::OnKeyUp(c.key);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " key " << c.key);
        EXPECT_EQ(playback::CurrentTrackIndex, c.track);
        EXPECT_EQ(playback::PlaybackPaused, c.paused);
    }
    // While the focus guard holds, a release does nothing.
    app::ScreenMode = 2;
    app::FocusGuard = true;
    app::OnKeyUp(13);
    EXPECT_FALSE(playback::PlaybackPaused);
    app::FocusGuard = false;
}

TEST_F(Input, SpaceAndTheMediaKeysWorkOnEveryScreen) {
    StartLibraryAt(1);
    // 32 and 179 toggle the pause. 178 pauses, and pressed while paused it stays paused, so it is
    // no toggle. 176 and 177 go one track on and back. Mode 4 ignores even the space key, and 65
    // stands for a key with no function.
    struct Case { uint8_t mode; uint32_t key; bool pausedBefore; int32_t track; bool paused; };
    for (auto c : {Case{1, 32, false, 1, true}, Case{0, 32, true, 1, false}, Case{2, 179, false, 1, true},
                   Case{3, 179, true, 1, false}, Case{1, 178, false, 1, true}, Case{1, 178, true, 1, true},
                   Case{0, 176, false, 2, false}, Case{1, 177, false, 0, false}, Case{4, 32, false, 1, false},
                   Case{2, 65, false, 1, false}}) {
        app::ScreenMode = 2;
        playback::StartQueueAt(1);
        if (c.pausedBefore) playback::TogglePause();
        app::ScreenMode = c.mode;
        app::OnKeyDown(c.key);
        app::OnKeyUp(c.key);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " key " << c.key << " paused " << c.pausedBefore);
        EXPECT_EQ(playback::CurrentTrackIndex, c.track);
        EXPECT_EQ(playback::PlaybackPaused, c.paused);
    }
    // The media volume keys step and save like the phone's.
    for (auto [key, after] : {std::pair<uint32_t, int32_t>{175, 56}, {174, 46}}) {
        // Set again for each key, so both start from 50: up gives 56, down 46.
        log_.volume = 50;
        app::OnKeyDown(key);
        EXPECT_EQ(log_.volume, after) << key;
        app::OnKeyUp(key);
        EXPECT_EQ(StoredNumber(u"MusicVolume"), after);
    }
}

TEST_F(Input, TheExitKeyArmsTheExitTimer) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        // Disarms the timer armed for the previous mode, so the check below can only see this key
        // press.
        platform::KillTimer(app::MainWindow, app::timer::ExitKey);
        app::ScreenMode = mode;
        // Puts a finger down first, so that there is a drag for the exit key to drop.
        Press(100, 100);
        app::OnKeyDown(114);
        EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::ExitKey)) << int(mode);
        EXPECT_FALSE(app::PointerDown) << "the drag is dropped";
    }
}

TEST_F(Input, TheBacklightKeyTogglesAndOtherKeysClearTheToggle) {
    app::ScreenMode = 2;
    app::OnKeyUp(195);
    EXPECT_TRUE(device::BacklightToggle);
    app::OnKeyUp(195);
    EXPECT_FALSE(device::BacklightToggle);
    // A third press leaves the toggle on for the second half of the test.
    app::OnKeyUp(195);
    // Another key while the backlight is still reported off keeps the toggle; once on, clears it.
    device::BacklightOff = true;
    app::OnKeyUp(65);
    EXPECT_TRUE(device::BacklightToggle);
    device::BacklightOff = false;
    app::OnKeyUp(65);
    EXPECT_FALSE(device::BacklightToggle);
}

TEST_F(Input, WithoutAScreenTouchesKeysAndTicksDoNothing) {
    StartLibraryAt(0);
    LongList();
    // Away from both ends, so a drag or a kinetic step in either direction would show.
    library::ListClipY = -300;
    app::ScreenMode = 4;
    log_.volume = 50;
    config::MusicVolume = 50;
    Drag(100, 400, 0, -20, 5, 10);
    EXPECT_EQ(library::ListClipY, -300);
    EXPECT_FALSE(app::PointerDown);
    Release(100, 300);
    // The drag was refused and left no motion, so some is planted by hand. Without it the kinetic
    // step would have nothing to move on any screen, and the check would prove nothing about mode
    // 4.
    app::MotionY.travel = 100;
    app::MotionY.travelTime = 50;
    app::KineticStep();
    EXPECT_EQ(library::ListClipY, -300);
    // These keys act on at least one other screen in the tests above: volume, pause, track or
    // seek, album, exit and backlight. The checks after the loop cover what each could have
    // changed.
    for (uint32_t key : {38u, 40u, 13u, 37u, 39u, 112u, 113u, 114u, 195u}) {
        app::OnKeyDown(key);
        app::OnKeyUp(key);
    }
    EXPECT_EQ(log_.volume, 50);
    EXPECT_EQ(config::MusicVolume, 50);
    EXPECT_FALSE(playback::PlaybackPaused);
    EXPECT_EQ(playback::CurrentTrackIndex, 0);
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::ExitKey));
    EXPECT_FALSE(device::BacklightToggle);
}

}  // namespace
