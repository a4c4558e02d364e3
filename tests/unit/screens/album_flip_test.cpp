// The album-flip view: its slots, the offset rules and the settle, steps at the ends of the
// list, taps on the cover, the panel and its tracks, following the player, and the caches
// the cover worker writes while the view is shown.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "app/frame_pacing.h"
#include "unit/screens/album_flip_fixture.h"

namespace qmv::screens {
namespace {

using test::AlbumFlipTest;

TEST(AssignSlots, Table) {
    struct Case {
        int32_t count, record;
        std::array<int32_t, 7> slots;
    };
    const std::vector<Case> cases = {
        {1, 1, {0, 0, 0, 1, 0, 0, 0}},   {10, 1, {0, 0, 0, 1, 2, 3, 4}},  {10, 2, {0, 0, 1, 2, 3, 4, 5}},
        {10, 3, {0, 1, 2, 3, 4, 5, 6}},  {10, 5, {2, 3, 4, 5, 6, 7, 8}},  {10, 9, {6, 7, 8, 9, 10, 0, 0}},
        {10, 10, {7, 8, 9, 10, 0, 0, 0}}, {10, 0, {0, 0, 0, 1, 2, 3, 4}}, {10, 25, {7, 8, 9, 10, 0, 0, 0}},
        {3, 2, {0, 0, 1, 2, 3, 0, 0}},   {0, 4, {0, 0, 0, 0, 0, 0, 0}},
    };
    const int32_t before = library::AlbumCount;
    for (const Case& c : cases) {
        library::AlbumCount = c.count;
        AssignSlots(c.record);
        std::array<int32_t, 7> slots{};
        std::copy(std::begin(AlbumFlip.slots), std::end(AlbumFlip.slots), slots.begin());
        EXPECT_EQ(slots, c.slots) << c.record << " of " << c.count;
    }
    library::AlbumCount = before;
    ResetAlbumFlip();
}

// An offset and whether a finger is down, and what the decision must be: the step, whether
// it is fast, and the offset left after it.
struct OffsetCase {
    float offset;
    bool touching;
    int step;
    bool fast;
    float after;
};

OffsetDecision ExpectDecision(const OffsetCase& c, bool openGl, int centreOffset) {
    const OffsetDecision d = DecideOffset(c.offset, c.touching, openGl, centreOffset);
    EXPECT_EQ(d.step, c.step) << c.offset;
    EXPECT_EQ(d.fast, c.fast) << c.offset;
    EXPECT_FLOAT_EQ(d.offset, c.after) << c.offset;
    return d;
}

TEST(DecideOffset, OpenGlCountsRowUnitsOfTenPixels) {
    using Case = OffsetCase;
    // A 100-pixel drag to the right is past 80: a fast step back, and 20 of it stays.
    for (auto c : {Case{100, true, -1, true, 20}, {100, false, -1, true, 0}, {-100, true, 1, true, -20},
                   {50, true, -1, false, 0}, {-31, true, 1, false, 0}, {30, true, 0, false, 30}, {-30, false, 0, false, -30},
                   {0, false, 0, false, 0}, {81, true, -1, true, 1}}) {
        const OffsetDecision d = ExpectDecision(c, true, 0);
        EXPECT_FLOAT_EQ(d.drawn, c.step != 0 ? 0.0f : c.offset * 0.1f) << c.offset;
    }
}

TEST(DecideOffset, SoftwareStepsAtAQuarterAndJumpsAtHalfTheCentreOffset) {
    const int F = 202;  // the 480 x 800 screen's centre offset
    using Case = OffsetCase;
    for (auto c : {Case{50, true, 0, false, 50}, {51, true, -1, false, 0}, {101, true, -1, false, 0},
                   {102, true, -1, true, 1}, {-150, true, 1, true, -49}, {-150, false, 1, true, 0},
                   {-8, true, 0, false, -8}}) {
        ExpectDecision(c, false, F);
    }
}

TEST_F(AlbumFlipTest, TheDoubleTapOnTheNowPlayingScreenEntersTheViewOnThePlayingAlbum) {
    MakeAlbums(4);
    playback::NextAlbum();  // album B plays
    const int y = TopBarHeight / 2, x = 200;
    Tap(x, y);
    now_ += 200;
    Tap(x + 10, y + 10);
    ASSERT_EQ(app::ScreenMode, AlbumFlipScreen);
    EXPECT_EQ(AlbumFlip.shown, 2);
    EXPECT_EQ(AlbumFlip.viewOrientation, 0);
    EXPECT_FALSE(OverlayShown);
    EXPECT_EQ(StatusBarWanted, 1);
    EXPECT_EQ(library::AlbumTable[2].state.load(), library::AlbumLoadedOnUiThread) << "the shown album is loaded at once";
    EXPECT_EQ(AlbumFlip.neighbourSteps, 0) << "the neighbours wait for their timer";
}

TEST_F(AlbumFlipTest, WithOneAlbumEveryPositionButTheMiddleIsEmptyAndStepsDoNothing) {
    MakeAlbums(1);
    Enter();
    EXPECT_EQ(AlbumFlip.shown, 1);
    for (int p = -3; p <= 3; ++p) EXPECT_EQ(SlotRecord(p), p == 0 ? 1 : 0) << p;
    StepNext(false);
    StepPrevious(false);
    EXPECT_EQ(AlbumFlip.shown, 1);
    // A long drag either way steps nowhere and leaves nothing behind once released.
    app::FlipDragOffset = -300.0f;
    Frame();
    EXPECT_EQ(AlbumFlip.shown, 1);
    app::FlipDragOffset = 300.0f;
    Frame();
    EXPECT_EQ(AlbumFlip.shown, 1);
    EXPECT_EQ(app::FlipDragOffset, 0.0f);
}

TEST_F(AlbumFlipTest, StepsWaitForTheNeighboursAndStopAtBothEndsOfTheList) {
    MakeAlbums(3);
    EnterAlbumFlip(0);
    StepNext(false);
    EXPECT_EQ(AlbumFlip.shown, 1) << "before the neighbour ticks";
    OnNeighbourTimer();
    StepNext(false);
    EXPECT_EQ(AlbumFlip.shown, 1) << "after one tick";
    OnNeighbourTimer();
    StepPrevious(false);
    EXPECT_EQ(AlbumFlip.shown, 1) << "the first album has nothing before it";
    StepNext(false);
    EXPECT_EQ(AlbumFlip.shown, 2);
    StepNext(true);
    EXPECT_EQ(AlbumFlip.shown, 3);
    StepNext(false);
    EXPECT_EQ(AlbumFlip.shown, 3) << "the last album has nothing after it";
    for (int p = -3; p <= 3; ++p) EXPECT_EQ(SlotRecord(p), p <= 0 && p >= -2 ? 3 + p : 0) << p;
    StepPrevious(false);
    EXPECT_EQ(AlbumFlip.shown, 2);
    EXPECT_EQ(library::ShownAlbumRecord.load(), 2) << "the worker knows which record is shown";
}

TEST_F(AlbumFlipTest, TheNeighbourTicksLoadTheNeighboursThenWakeTheWorkerForTheRest) {
    MakeAlbums(6);
    ASSERT_TRUE(library::StartCoverWorker());
    EnterAlbumFlip(0);
    EXPECT_EQ(Entry(2).state.load(), library::AlbumNotLoaded);
    OnNeighbourTimer();
    EXPECT_TRUE(library::AlbumEntryLoaded(Entry(2))) << "position +1";
    EXPECT_EQ(Entry(3).state.load(), library::AlbumNotLoaded);
    OnNeighbourTimer();
    EXPECT_TRUE(library::AlbumEntryLoaded(Entry(3))) << "position +2";
    EXPECT_EQ(AlbumFlip.neighbourSteps, 2);
    // Position +2 stands F / 2 further out than +1's place.
    const int F = FlipCentreOffset;
    EXPECT_EQ(Entry(3).x - Entry(2).x, F / 2);
    EXPECT_EQ(Entry(2).x, (F - Entry(2).view.width) / 2 + LayoutWidth() - F);
    // The worker's pass loads what is left.
    EXPECT_TRUE(PumpUntil([] { return library::AlbumEntryLoaded(Entry(6)); }, std::chrono::seconds(10)));
    EXPECT_TRUE(library::StopCoverWorker());
}

TEST_F(AlbumFlipTest, ADragOfAQuarterCentreOffsetStepsOnceAndTheRowComesToRest) {
    MakeAlbums(5);
    Enter();
    const int F = FlipCentreOffset;
    // The finger drags the row left across a quarter of F: one step to the next album.
    const int x0 = 400, y = 300;
    PenDown(x0, y);
    for (int dx = 10; dx <= F / 4 + 10; dx += 10) {
        now_ += 16;
        PenMove(x0 - dx, y);
    }
    Frame();
    EXPECT_EQ(AlbumFlip.shown, 2);
    EXPECT_EQ(app::FlipDragOffset, 0.0f) << "a normal step uses the whole drag";
    now_ += 600;  // the finger stops before it lets go: no fling
    PenUp(x0 - F / 4 - 10, y);
    for (int i = 0; i < 5; ++i) {
        Frame();
        app::KineticStep();
    }
    EXPECT_EQ(AlbumFlip.shown, 2);
    EXPECT_EQ(app::FlipDragOffset, 0.0f);
}

TEST_F(AlbumFlipTest, TheOpenGlSettleRunsFromFortyPixelsTickByTick) {
    MakeAlbums(3);
    Enter();
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 2);
    RendererAvailable = true;  // the rules only: no frame is drawn here
    AlbumFlip.stepDirection = SteppedNext;
    FinishStep();
    std::vector<float> offsets{app::FlipDragOffset};
    while (app::FlipDragOffset != 0.0f && offsets.size() < 40) {
        StepAlbumFlip();  // the frame's offset rules: a settle steps nowhere
        EXPECT_EQ(AlbumFlip.shown, 2);
        app::KineticStep();
        offsets.push_back(app::FlipDragOffset);
    }
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_FLOAT_EQ(offsets[0], 40.0f);
    EXPECT_FLOAT_EQ(offsets[1], 32.0f);
    EXPECT_FLOAT_EQ(offsets[2], 25.6f);
    EXPECT_NEAR(offsets[3], 20.48f, 1e-4);
    for (size_t i = 1; i + 1 < offsets.size(); ++i) EXPECT_FLOAT_EQ(offsets[i], offsets[i - 1] * 0.8f) << i;
    EXPECT_LE(std::fabs(offsets[offsets.size() - 2]), 0.6f) << "it stops once within 0.6";
    EXPECT_EQ(offsets.back(), 0.0f);
    EXPECT_EQ(AlbumFlip.stepDirection, NoStep);
    // The other way round it settles from -40.
    AlbumFlip.stepDirection = SteppedPrevious;
    FinishStep();
    EXPECT_FLOAT_EQ(app::FlipDragOffset, -40.0f);
    RendererAvailable = false;
}

TEST_F(AlbumFlipTest, ATapOnTheMiddleCoverTurnsItOverAndATapOutsideTheListTurnsItBack) {
    MakeAlbums(3, 4);
    Enter();
    Frame();
    const library::AlbumEntry& middle = Entry(1);
    const int x = LayoutWidth() / 2, y = middle.y + 40;
    ASSERT_LT(y, LayoutHeight() - Units(50)) << "clear of the bottom band";
    Tap(x, y);
    ASSERT_TRUE(app::FlipPanelShown);
    EXPECT_EQ(library::FlipTrackList.size(), 4u);
    EXPECT_EQ(library::FlipTrackPanel.height, 6 * MusicRowHeight) << "four rows and the two of the header";
    // A tap beside the panel, away from the list's rows.
    const int panelLeft = (LayoutWidth() - library::FlipTrackPanel.width) / 2;
    ASSERT_GT(panelLeft, 4);
    Tap(2, 300);
    EXPECT_FALSE(app::FlipPanelShown);
    EXPECT_EQ(AlbumFlip.shown, 1);
}

TEST_F(AlbumFlipTest, ATapOnATrackOfAnotherAlbumStartsThatTrackFromTheQueue) {
    MakeAlbums(3, 3);
    Enter();
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 2);
    ASSERT_EQ(library::CurrentAlbumIndex, 0) << "album A plays";
    TurnToPanel();
    ASSERT_TRUE(app::FlipPanelShown);
    const int k = Units(1), h = MusicRowHeight;
    const int row = 1;
    const int y = app::FlipPanelY + 16 * k + 2 * h + row * h + h / 2 - 6 * k;
    Tap(LayoutWidth() / 2, y);
    EXPECT_EQ(PlayingPath(), u"\\Music\\Album B\\02 Song.mp3");
    EXPECT_EQ(library::CurrentAlbumIndex, 1);
    EXPECT_EQ(playback::CurrentTrackIndex, 4);
    EXPECT_EQ(playback::AlbumTrackIndex, 1);
    EXPECT_EQ(AlbumFlip.shown, 2) << "the view already shows the album now playing";
    // A tap on a row of the playing album moves the cursor within it.
    Tap(LayoutWidth() / 2, y + h);
    EXPECT_EQ(PlayingPath(), u"\\Music\\Album B\\03 Song.mp3");
}

TEST_F(AlbumFlipTest, TheViewFollowsThePlayerAcrossAlbums) {
    MakeAlbums(8, 2);
    Enter();
    playback::NextAlbum();
    EXPECT_EQ(AlbumFlip.shown, 2);
    playback::NextAlbum();
    playback::NextAlbum();
    EXPECT_EQ(AlbumFlip.shown, 4);
    playback::PreviousAlbum();
    EXPECT_EQ(AlbumFlip.shown, 3);
    for (int p = -3; p <= 3; ++p) EXPECT_EQ(SlotRecord(p), 3 + p > 0 && 3 + p <= 8 ? 3 + p : 0) << p;
    EXPECT_EQ(AlbumFlip.stepDirection, NoStep) << "the settle ran";
    // A track far away: the row jumps there.
    playback::PreviousAlbum();
    playback::PreviousAlbum();
    EXPECT_EQ(AlbumFlip.shown, 1);
    playback::PreviousAlbum();  // wraps to the last album
    EXPECT_EQ(AlbumFlip.shown, 8);
}

TEST_F(AlbumFlipTest, TheInformationButtonTurnsToThePanelAndBack) {
    MakeAlbums(2, 2);
    Enter();
    Frame();
    const int x = LayoutWidth() - Units(6) - Skin.flipInfo.width / 2;
    const int y = LayoutHeight() - Units(6) - Skin.flipInfo.height / 2;
    ASSERT_GT(Skin.flipInfo.width, 0) << "the skin has pinfoaf.png";
    PenDown(x, y);
    EXPECT_TRUE(AlbumFlip.infoPressed);
    now_ += 40;
    PenUp(x, y);
    EXPECT_TRUE(app::FlipPanelShown);
    EXPECT_FALSE(AlbumFlip.infoPressed);
    Tap(x, y);
    EXPECT_FALSE(app::FlipPanelShown);
    // The play button pauses.
    const int px = Units(6) + 4, py = LayoutHeight() - Units(6) - 4;
    Tap(px, py);
    EXPECT_TRUE(playback::PlaybackPaused);
}

TEST_F(AlbumFlipTest, ADoubleTapInTheBottomBandLeavesTheView) {
    MakeAlbums(2);
    Enter();
    const int y = LayoutHeight() - Units(25), x = LayoutWidth() / 2;
    Tap(x, y);
    EXPECT_EQ(app::ScreenMode, AlbumFlipScreen);
    now_ += 150;
    Tap(x + 5, y);
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_TRUE(OverlayShown);
    EXPECT_TRUE(library::CoverWorkerAbort.load());
}

TEST_F(AlbumFlipTest, TurningTheDisplayEntersTheViewInLandscapeAndTurningBackLeavesIt) {
    MakeAlbums(3);
    ASSERT_EQ(app::ScreenMode, 2);
    OnDisplayTurned(0, 1);
    ASSERT_EQ(app::ScreenMode, AlbumFlipScreen);
    EXPECT_EQ(AlbumFlip.viewOrientation, 1);
    EXPECT_EQ(AlbumFlip.sceneAngle, 270);
    EXPECT_EQ(app::DrawOrientation, 1);
    EXPECT_EQ(LayoutWidth(), 800);
    EXPECT_EQ(LayoutHeight(), 480);
    EXPECT_EQ(graphics::MainScreen.viewOrientation, 1);
    OnDisplayTurned(1, 4);  // from one side to the other: still landscape
    EXPECT_EQ(app::ScreenMode, AlbumFlipScreen);
    OnDisplayTurned(1, 0);
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(app::DrawOrientation, 0);
    EXPECT_EQ(LayoutWidth(), 480);
    OnDisplayTurned(0, 4);
    EXPECT_EQ(AlbumFlip.sceneAngle, 90);
    LeaveAlbumFlip();
}

TEST_F(AlbumFlipTest, ARestingRowIsNeitherComposedNorPresented) {
    MakeAlbums(3);
    Enter();
    graphics::MainScreen.presentedFrames = 0;
    app::ResetFramePacing();
    for (int i = 0; i < 12; ++i) app::AnimationTick();  // the fades run their course
    const uint32_t settled = graphics::MainScreen.presentedFrames;
    ASSERT_GT(settled, 0u);
    for (int i = 0; i < 5; ++i) app::AnimationTick();
    EXPECT_EQ(graphics::MainScreen.presentedFrames, settled);
    // A drag moves it: frames again.
    app::FlipDragOffset = 12.0f;
    app::AnimationTick();
    EXPECT_EQ(graphics::MainScreen.presentedFrames, settled + 1);
    // So does a press of a button.
    app::FlipDragOffset = 0.0f;
    app::AnimationTick();
    const uint32_t before = graphics::MainScreen.presentedFrames;
    AlbumFlip.playPressed = true;
    app::AnimationTick();
    EXPECT_EQ(graphics::MainScreen.presentedFrames, before + 1);
}

// The cover worker's pass while the view is shown writes each album's "qmv1.tag".
TEST_F(AlbumFlipTest, TheWorkerPassWritesEachAlbumsTagCacheByteForByte) {
    MakeAlbums(4, 1);
    // Album D's cache was written by hand with other texts: it is believed.
    const std::vector<uint8_t> byHand = {10, 'C', 0, 'a', 0, 'c', 0, 'h', 0, 0, 0, 8, 'O', 0, 'n', 0, 'e', 0, 0, 0};
    {
        std::ofstream out(Host("Music/Album D/qmv1.tag"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(byHand.data()), std::streamsize(byHand.size()));
    }
    ASSERT_TRUE(library::StartCoverWorker());
    Enter();
    ASSERT_TRUE(PumpUntil([] { return library::AlbumEntryLoaded(Entry(4)) && !library::CoverWorkerPassRunning(); },
                          std::chrono::seconds(10)));
    EXPECT_TRUE(library::StopCoverWorker());
    // Untagged tracks: the album is the folder's name, the artist empty.
    const std::vector<uint8_t> albumC = {16, 'A', 0, 'l', 0, 'b', 0, 'u', 0, 'm', 0, ' ', 0, 'C', 0, 0, 0, 2, 0, 0};
    std::ifstream in(Host("Music/Album C/qmv1.tag"), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), albumC);
    EXPECT_EQ(library::FieldText(Entry(4).album), u"Cach");
    EXPECT_EQ(library::FieldText(Entry(4).artist), u"One");
    // Stepping to it shows the cached texts as its labels.
    StepNext(false);
    StepNext(false);
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 4);
    EXPECT_EQ(FlipLabels.renderedFor, 4);
    EXPECT_GT(FlipLabels.album.width, 0);
}

}  // namespace
}  // namespace qmv::screens
