// The start-up values, the cover position, the layout pass's positions, the turn rule, the
// skin loading and the announcement to the "Tarnix" window.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/scale.h"
#include "library/album_art.h"
#include "library/track_panels.h"
#include "screens/layout.h"
#include "unit/screens/screens_fixture.h"

namespace qmv::screens {
namespace {

// The fourth and fifth rows differ only in the full-screen flag and expect identical results,
// which pins down that a square screen ignores it. On 480 x 640 the same flag lifts the 420 limit
// to the full 480 width. The cover size is normally the now-playing cover less 78 units, so 420 -
// 156 = 264; the row with album layout 2 and the renderer expects 256 and a taller top bar
// instead.
TEST(StartupValuesFor, Table) {
    struct Case {
        int width, height, shift;
        uint8_t albumLayout;
        bool fullScreen, renderer;
        int topBar, cover, small, infoFont, coverSize;
        bool fullScreenAfter;
    };
    const Case cases[] = {
        // 480 x 640 at k = 2: min(640 - 220, 480) = 420.
        {480, 640, 1, 0, false, false, 100, 420, 66, 26, 420 - 156, false},
        {480, 640, 1, 0, true, false, 100, 480, 66, 26, 480 - 156, true},
        {480, 640, 1, 2, false, true, 120, 420, 66, 26, 256, false},
        // Square 240 x 240 at k = 1: 240 - 30, and FullScreenAlbum is off for the run.
        {240, 240, 0, 0, true, false, 50, 210, 33, 13, 210 - 78, false},
        {240, 240, 0, 0, false, false, 50, 210, 33, 13, 210 - 78, false},
        // A wide screen: the longer side less 110 units, but never more than the shorter side.
        {800, 480, 1, 0, false, false, 100, 480, 66, 26, 480 - 156, false},
        {240, 320, 0, 1, false, false, 50, 210, 33, 13, 210 - 78, false},
    };
    for (const Case& c : cases) {
        StartupValues v = StartupValuesFor(c.width, c.height, c.shift, c.albumLayout, c.fullScreen, c.renderer);
        // The loop uses EXPECT checks, so one bad row does not hide the rest; the trace adds the
        // screen size and shift to every failure message.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " shift " << c.shift);
        EXPECT_EQ(v.topBarHeight, c.topBar);
        EXPECT_EQ(v.nowPlayingCoverSize, c.cover);
        EXPECT_EQ(v.smallCoverSize, c.small);
        EXPECT_EQ(v.infoFontHeight, c.infoFont);
        // These three heights depend on the shift alone, not on the screen's sides.
        EXPECT_EQ(v.titleFontHeight, 15 << c.shift);
        EXPECT_EQ(v.listFontHeight, 14 << c.shift);
        EXPECT_EQ(v.rowHeight, 28 << c.shift);
        EXPECT_EQ(v.coverSize, c.coverSize);
        // Twenty units plus half the cover size: the first row gives 40 + 264 / 2 = 172. A 480 x
        // 800 screen at shift 1 has a cover size of 324, hence the 202 used by the album-flip
        // offset tests.
        EXPECT_EQ(v.flipCentreOffset, (20 << c.shift) + c.coverSize / 2);
        EXPECT_EQ(v.fullScreenAlbum, c.fullScreenAfter);
    }
}

// Orientations are the codes 0, 1, 2 and 4, where 1 and 4 are the two sideways ones. The sides
// change places only when exactly one of the two codes is sideways, so 1 to 4 keeps them although
// the code changes.
TEST(ExchangesWidthAndHeight, OnlyAQuarterTurnAgainstAHalfOrNone) {
    struct Case {
        int from, to;
        bool exchanges;
    };
    for (auto [from, to, exchanges] : {Case{0, 1, true}, {1, 4, false}, {0, 2, false}, {4, 0, true}, {2, 1, true},
                                       {1, 1, false}, {4, 2, true}})
        EXPECT_EQ(ExchangesWidthAndHeight(from, to), exchanges) << from << " -> " << to;
}

// Layout 0 puts the cover under three text lines, 3 * 26 + 40 = 118, whatever the soft-key flag.
// Layout 1 with the flag set starts from P instead, and 86 + 32 is also 118. Otherwise the cover
// rests on the bottom bar at 800 - 420 - 100 = 280. A cover of 790 would come out at -90 there and
// is held at 0.
TEST(CoverYFor, ByAlbumLayout) {
    struct Case {
        uint8_t albumLayout;
        bool noSoftKey;
        int coverHeight, y;
    };
    // k = 2, information font 26, P = 86, H = 800, T = 100.
    for (auto [layout, noSoftKey, coverHeight, y] :
         {Case{0, false, 420, 3 * 26 + 40}, {0, true, 420, 3 * 26 + 40}, {1, true, 420, 86 + 32},
          {1, false, 420, 800 - 420 - 100}, {2, false, 420, 800 - 420 - 100}, {1, false, 790, 0}})
        EXPECT_EQ(CoverYFor(layout, noSoftKey, 1, 26, 86, 800, coverHeight, 100), y)
            << int(layout) << " " << noSoftKey << " " << coverHeight;
}

TEST(PositionsFor, FromThePictureSizesAt480x640) {
    SkinPictures skin;
    // Only the pictures' sizes matter here, so blank surfaces stand in for a loaded skin. A failed
    // assertion leaves just this lambda, not the whole test.
    auto size = [](graphics::Surface& s, int w, int h) { ASSERT_TRUE(graphics::SizeSurface(s, w, h)); };
    size(skin.play, 80, 70);
    size(skin.previous, 60, 70);
    size(skin.next, 60, 70);
    size(skin.volumeOff, 300, 12);
    size(skin.volumeKnob, 30, 30);
    size(skin.progressOff, 200, 10);
    size(skin.flipPlay, 50, 40);
    size(skin.flipInfo, 44, 40);
    // Frame widths are set by hand because nothing here runs the skin loading that divides them
    // out of the strips.
    skin.bottomButtonWidth = 120;
    skin.shuffleFrameWidth = 50;
    LayoutPositions p = PositionsFor(skin, 480, 640, 1, 100, 86);
    EXPECT_EQ(p.bottomBarTop, 540);
    EXPECT_EQ(p.buttonRowY, 552);
    EXPECT_EQ(p.leftButtonX, 20);
    EXPECT_EQ(p.centreButtonX, 180);
    EXPECT_EQ(p.rightButtonX, 480 - 120 - 20);
    EXPECT_EQ(p.firstQuestionX, 60);
    EXPECT_EQ(p.secondQuestionX, 480 - 60 - 120);
    EXPECT_EQ(p.playX, 200);
    EXPECT_EQ(p.previousX, 90);
    // Mirrors the previous button: 90 + 60 = 150 from the right edge, so both buttons stand 90 in
    // from their sides.
    EXPECT_EQ(p.nextX, 480 - 150);
    EXPECT_EQ(p.volumeX, 90);
    EXPECT_EQ(p.volumeY, 540 + 72);
    // The knob is taller than the bar, so the centring term is negative: 612 - 9 = 603.
    EXPECT_EQ(p.volumeKnobY, 612 + (12 - 30) / 2);
    EXPECT_EQ(p.progressX, 140);
    // The shuffle frame runs one unit, 2 pixels, past the right edge.
    EXPECT_EQ(p.shuffleX, 480 + 2 - 50);
    EXPECT_EQ(p.flipPlayX, 12);
    EXPECT_EQ(p.flipPlayY, 640 - 12 - 40);
    EXPECT_EQ(p.flipInfoX, 480 - 12 - 44);
    EXPECT_EQ(p.statusCentre, 240);
    EXPECT_EQ(p.batteryIconX, 480 - 42);
    EXPECT_EQ(p.batteryGaugeX, 480 - 36);
    EXPECT_EQ(p.flipBaseline, 640 - 86);
    EXPECT_EQ(p.creditY, 640 - 26);
}

class SkinLayout : public test::NowPlayingTest {};

// The body loads nothing itself; it checks the state left by the fixture's set-up.
TEST_F(SkinLayout, LoadsEveryPictureAndDerivesTheStripsAndFrames) {
    const int k = Units(1);
    EXPECT_EQ(Skin.topBarStrip.width, 1);
    EXPECT_EQ(Skin.topBarStrip.height, TopBarHeight);
    EXPECT_EQ(Skin.bottomBarStrip.height, 80 * k);
    EXPECT_GT(Skin.creditLine.width, 0);
    // Each strip holds its frames side by side, so a frame's width is the strip's width divided by
    // the number of frames.
    EXPECT_EQ(Skin.repeatFrameWidth, Skin.repeat.width / 4);
    EXPECT_EQ(Skin.shuffleFrameWidth, Skin.shuffle.width / 2);
    EXPECT_EQ(Skin.bottomButtonWidth, Skin.bottomButton.width / 3);
    EXPECT_EQ(Skin.connectionIconWidth, Skin.connectionIcons.width / 7);
    EXPECT_EQ(Skin.cornerHalfWidth, Skin.cornerButtons.width / 2);
    for (const graphics::Surface* s : {&Skin.play, &Skin.pause, &Skin.next, &Skin.previous, &Skin.pressed,
                                       &Skin.repeat, &Skin.shuffle, &Skin.volumeKnob, &Skin.volumeOn, &Skin.volumeOff,
                                       &Skin.progressKnob, &Skin.progressOn, &Skin.progressOff, &Skin.statusSymbols,
                                       &Skin.trackPanelBackground, &Skin.listBackground, &Skin.flipPressed})
        EXPECT_GT(s->width, 0);
    // pmusic.png is square: fitted into both squares.
    EXPECT_EQ(Skin.defaultCover.width, NowPlayingCoverSize);
    EXPECT_EQ(Skin.smallDefaultCover.width, SmallCoverSize);
    EXPECT_EQ(PictureFile, platform::ProgramFolder() + u"\\qmv.bmp");
    EXPECT_EQ(HighlightColour, graphics::MakeColour(31, 153, 255));
}

TEST_F(SkinLayout, APassAfterAQuarterTurnExchangesTheSidesAndMovesTheControlBar) {
    const int k = Units(1);
    EXPECT_EQ(Layout.bottomBarTop, 800 - TopBarHeight);
    // Setting the orientation does not move anything by itself; the sides are exchanged by the
    // pass that follows, so it has to be set first.
    app::DrawOrientation = 1;
    LayoutPass();
    EXPECT_EQ(app::ScreenWidth, 800);
    EXPECT_EQ(app::ScreenHeight, 480);
    EXPECT_EQ(Layout.bottomBarTop, 480 - TopBarHeight);
    EXPECT_EQ(Layout.playX, (800 - Skin.play.width) / 2);
    // The elapsed time is aligned by its right edge, six units before the progress bar, so its
    // left edge shifts with the text's width.
    EXPECT_EQ(Layout.elapsedX, Layout.progressX - 6 * k - Texts.elapsed.width);
    app::DrawOrientation = 4;  // a half turn from 1: the sides stay
    LayoutPass();
    EXPECT_EQ(app::ScreenWidth, 800);
}

TEST_F(SkinLayout, TheDefaultCoverSitsCentredUnderTheTextsAndMissingPicturesDrawNothing) {
    EXPECT_FALSE(library::CoverFound);
    EXPECT_EQ(Layout.coverX, (480 - Skin.defaultCover.width) / 2);
    // This is the layout 0 rule from the CoverYFor table, with 20 units below the three text
    // lines.
    EXPECT_EQ(Layout.coverY, 3 * InfoFontHeight + Units(20));
    EXPECT_EQ(Layout.reflectionY, Layout.coverY + Skin.defaultCover.height);
    EXPECT_EQ(library::NowPlayingReflection.height, Skin.defaultCover.height / 2);
}

TEST_F(SkinLayout, AMissingSkinLeavesEmptyPicturesAndZeroFrameWidths) {
    // The paths have to be re-read after the variable changes and before the skin is loaded, or
    // the load would still use the earlier folder.
    SetEnv("QMV_HOME", base_ / "home");
    platform::ResetPathsFromEnvironment();
    LoadSkin();
    EXPECT_EQ(Skin.play.width, 0);
    // A frame width derived from an empty picture is 0, and the layout and drawing calls below
    // have to cope with that.
    EXPECT_EQ(Skin.repeatFrameWidth, 0);
    EXPECT_EQ(Skin.bottomButtonWidth, 0);
    ComputeLayouts();
    ComposeNowPlaying();  // draws what there is, nothing crashes
    DrawBottomBar(0);
}

// Kept at namespace scope because the window procedure below is a lambda without captures and can
// reach only such variables.
std::vector<std::pair<uint32_t, platform::WParam>> TarnixMessages;

TEST_F(SkinLayout, AnnouncesTheMainWindowToTarnix) {
    TarnixMessages.clear();
    ASSERT_TRUE(platform::RegisterWindowClass(u"TarnixTest", [](platform::WindowHandle w, uint32_t m,
                                                                platform::WParam wp, platform::LParam lp) -> intptr_t {
        // Only the announcement is recorded; other messages, such as those of the window's
        // creation, would upset the count of one.
        if (m == 32818) TarnixMessages.emplace_back(m, wp);
        return platform::DefaultWindowProcedure(w, m, wp, lp);
    }));
    // The window has to exist before LoadSkin runs, since that call makes the announcement. The
    // test pumps no messages itself, so delivery must be complete when LoadSkin returns.
    ASSERT_NE(platform::CreateWindow(u"TarnixTest", u"Tarnix", {}), 0u);
    LoadSkin();
    ASSERT_EQ(TarnixMessages.size(), 1u);
    EXPECT_EQ(TarnixMessages[0].second, static_cast<platform::WParam>(app::MainWindow));
}

}  // namespace
}  // namespace qmv::screens
