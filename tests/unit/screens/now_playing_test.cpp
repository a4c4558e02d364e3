// The now-playing screen: its fades, bars, taps and drags, and what a composed frame shows.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/scale.h"
#include "library/album_art.h"
#include "library/track_panels.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/scroll_views.h"
#include "unit/screens/screens_fixture.h"

namespace qmv::screens {
namespace {

using test::NowPlayingTest;

// The fill is bar * position / duration in whole pixels, held between 0 and the bar's width. 150 *
// 1 / 3 gives 50, a position of 250 in 180 seconds stops at 200, and -5 gives 0. A duration of 0
// must give 0 instead of a division by zero.
TEST(ProgressFillWidth, Table) {
    struct Case {
        int bar;
        int32_t position, duration;
        int width;
    };
    for (auto [bar, position, duration, width] :
         {Case{200, 90, 180, 100}, {200, 0, 180, 0}, {200, 180, 180, 200}, {200, 90, 0, 0}, {200, 250, 180, 200},
          {200, -5, 180, 0}, {150, 1, 3, 50}, {0, 90, 180, 0}})
        EXPECT_EQ(ProgressFillWidth(bar, position, duration), width) << position << "/" << duration << " on " << bar;
}

// The volume is a percentage of the bar, rounded down: 240 * 33 / 100 is 79.2 and gives 79. Values
// outside 0 to 100 are held to the bar's ends, so 120 fills all 100 pixels and -3 fills none.
TEST(VolumeFillWidth, Table) {
    struct Case {
        int bar;
        int32_t volume;
        int width;
    };
    for (auto [bar, volume, width] : {Case{100, 80, 80}, {100, 0, 0}, {100, 100, 100}, {240, 50, 120}, {240, 33, 79},
                                      {100, 120, 100}, {100, -3, 0}})
        EXPECT_EQ(VolumeFillWidth(bar, volume), width) << volume << " on " << bar;
}

// Puts the screen into one known state: a 200 x 200 cover with its reflection, a track of 180
// seconds standing at 90, and its texts rendered. The expected numbers in the tests below are
// derived from these values.
class NowPlaying : public NowPlayingTest {
protected:
    void SetUp() override {
        // The base has to run first: it opens the 480 x 800 screen, loads the skin and computes
        // the layout, and its OpenScreen calls ResetNowPlaying, which must not come after the
        // state set up here.
        NowPlayingTest::SetUp();
        // A 200 x 200 cover of distinct colours: red growing to the right, blue downwards.
        ASSERT_TRUE(graphics::SizeSurface(library::NowPlayingCover, 200, 200));
        // Red and blue run from 40 to 239, so no channel overflows a byte and a pixel taken from
        // the wrong row or column usually shows as a wrong colour.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                library::NowPlayingCover.pixels[y * 200 + x] = graphics::MakeColour(40 + x, 60, 40 + y);
        library::CoverFound = true;  // as the album-art lookup leaves it
        // The reflection is made from the cover's pixels, so it comes after the loop that paints
        // them and before the pair is published.
        graphics::ReflectSurface(library::NowPlayingReflection, library::NowPlayingCover, 0);
        PublishNowPlayingCover();
        // Position 90 of 180 puts the progress fill at exactly half of its bar, which the knob
        // test relies on.
        playback::TrackDurationSeconds = 180;
        playback::PositionSeconds = 90;
        RenderTrackTexts(u"Night Drive", u"The Test Artists", u"Generated Album");
        playback::UpdateTimeTexts(90);
    }
};

// Each composed frame moves InfoFade by 5 towards its end, 30 when the panel is shown and 0 when
// it is hidden. Six frames cover the way, and the seventh proves that the value stays at its end
// instead of running past it.
TEST_F(NowPlaying, TheInformationPanelFadesInAndOutOverSixFrames) {
    InfoPanelShown = true;
    std::vector<int> fades;
    for (int i = 0; i < 7; ++i) {
        ComposeNowPlaying();
        fades.push_back(InfoFade);
    }
    EXPECT_EQ(fades, (std::vector<int>{5, 10, 15, 20, 25, 30, 30}));
    InfoPanelShown = false;
    fades.clear();
    for (int i = 0; i < 7; ++i) {
        ComposeNowPlaying();
        fades.push_back(InfoFade);
    }
    EXPECT_EQ(fades, (std::vector<int>{25, 20, 15, 10, 5, 0, 0}));
}

TEST_F(NowPlaying, AComposedFrameShowsCoverReflectionAndControlBarWhereTheLayoutSays) {
    ComposeNowPlaying();
    SaveFrame("now_playing_cover");
    const graphics::PixelFormat& f = graphics::MainScreen.format;
    const int x0 = Layout.coverX, y0 = Layout.coverY;
    // The cover is centred: 280 pixels are left over, so it starts at x = 140.
    EXPECT_EQ(x0, (480 - 200) / 2);
    EXPECT_EQ(y0, 3 * InfoFontHeight + Units(20));
    // The cover is copied pixel for pixel where the top panel does not reach.
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}, {120, 77}})
        EXPECT_EQ(Back(x0 + x, y0 + y), library::NowPlayingCover.pixels[y * 200 + x]) << x << "," << y;
    // Columns 139 and 340 are the first ones outside the cover. They are 0 because the fixture's
    // ComposeNowPlaying clears the canvas before it draws.
    EXPECT_EQ(Back(x0 - 1, y0 + 100), 0) << "black left of the cover";
    EXPECT_EQ(Back(x0 + 200, y0 + 100), 0) << "black right of the cover";
    // The reflection: the cover's bottom rows upside down, blended at 20 of 32 over black.
    for (auto [x, row] : {std::pair{0, 0}, {150, 0}, {33, 40}, {199, 99}}) {
        // Row 0 of the reflection comes from cover row 199 and row 99 from cover row 100, so only
        // the lower half of the cover is mirrored.
        const uint16_t source = library::NowPlayingCover.pixels[(199 - row) * 200 + x];
        EXPECT_EQ(Back(x0 + x, y0 + 200 + row), graphics::BlendPixel(0, source, 20, f)) << x << "," << row;
    }
    // The reflection takes rows 200 to 299 below the cover's top, so row 300 is the first one that
    // must be black again.
    EXPECT_EQ(Back(x0 + 100, y0 + 300), 0) << "the reflection is half the cover";

    // The control bar: the bar background across the bottom, the buttons on it.
    const int top = Layout.bottomBarTop;
    EXPECT_EQ(top, 800 - TopBarHeight);
    // Adds the channels of an RGB565 pixel on a common scale: green has 6 bits and is halved, so
    // each channel gives 0 to 31 and white gives 93. Above 60 is therefore clearly light, and
    // below 40 is less than half of white.
    auto bright = [&](int x, int y) {
        const uint16_t p = Back(x, y);
        return ((p >> 11) & 31) + ((p >> 5) & 63) / 2 + (p & 31);
    };
    // Searches the whole rectangle of a button's picture, because a single sample point could fall
    // on a transparent part of it and read the bar background. One light pixel is enough.
    auto anyBright = [&](int x0b, int y0b, const graphics::Surface& s) {
        for (int y = y0b; y < y0b + s.height; ++y)
            for (int x = x0b; x < x0b + s.width; ++x)
                if (bright(x, y) > 60) return true;
        return false;
    };
    EXPECT_TRUE(anyBright(Layout.playX, top, Skin.pause)) << "the pause button while playing";
    EXPECT_TRUE(anyBright(Layout.previousX, top, Skin.previous));
    EXPECT_TRUE(anyBright(Layout.nextX, top, Skin.next));
    // Samples just inside the left end of the volume bar at half its height, where any non-black
    // pixel will do.
    EXPECT_GT(bright(Layout.volumeX + 2, Layout.volumeY + Skin.volumeOff.height / 2), 0) << "the volume bar";
    // Between the buttons only the dim bar background shows: darker than the buttons' glyphs.
    EXPECT_LT(bright(Layout.previousX + Skin.previous.width + 2, top + 4), 40);
    // Nothing is drawn between the reflection and the control bar.
    EXPECT_EQ(Back(5, top - 2), 0);
}

// The frame as the program composes it, from the kept picture of the cover and its
// reflection when it can, against the same frame composed from a cleared screen. Both
// step the fades, so the second starts from the fades the first started from.
class KeptStillLayer : public NowPlaying {
protected:
    // Returns a copy, since the next composition overwrites the same back buffer and the two
    // frames have to be compared afterwards.
    static std::vector<uint16_t> BackBuffer() {
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        return {c.backBuffer, c.backBuffer + c.pixelCount};
    }
    // Counts the unequal pixels, so that a failure reports one number. Buffers of different sizes
    // give the larger size, which makes them count as different without reading past the shorter
    // one.
    static size_t PixelsDiffering(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
        return n;
    }
    // Composes the same frame twice, first the program's way and then with the fixture's clear and
    // full draw, and expects equal pixels. Both start from the same fades, so one call moves the
    // fades on by a single step although it draws two frames. Call it once after every change of
    // state: what one call leaves behind is the starting point of the next.
    void ExpectTheFrameComposedFromNothing(const char* after) {
        const int info = InfoFade, overlay = OverlayFade;
        // The fill is not black, so an area that the program's composition fails to draw keeps it
        // and shows up as a difference from the cleared frame.
        graphics::ClearCanvas(0x5A);  // whatever the last frame left
        // The qualified name is needed: without screens:: the call would find the fixture's static
        // method of the same name, and the test would compare that one with itself.
        screens::ComposeNowPlaying();
        const std::vector<uint16_t> kept = BackBuffer();
        // The first composition has already stepped both fades. Without putting them back, the
        // second frame would be one step further and differ during any fade.
        InfoFade = info, OverlayFade = overlay;
        ComposeNowPlaying();
        EXPECT_EQ(PixelsDiffering(kept, BackBuffer()), 0u) << "after " << after;
    }
    // Repaints the cover in place at its present size, with green falling to the right instead of
    // red rising as in SetUp, and rebuilds the reflection from it. It does not publish the result;
    // the caller has to do that.
    static void PaintCover(int shade) {
        graphics::Surface& cover = library::NowPlayingCover;
        for (int y = 0; y < cover.height; ++y)
            for (int x = 0; x < cover.width; ++x)
                cover.pixels[y * cover.width + x] = graphics::MakeColour(shade, 255 - x, y);
        graphics::ReflectSurface(library::NowPlayingReflection, cover, 0);
    }
};

// The cases build on each other: each one changes something after a frame has been composed, so a
// picture kept from the earlier state would be caught. Reordering them changes which transition is
// tested.
TEST_F(KeptStillLayer, EveryFrameIsTheOneComposedFromAClearedScreen) {
    ExpectTheFrameComposedFromNothing("the first frame");
    ExpectTheFrameComposedFromNothing("a frame with nothing changed");

    // A new cover loaded into the same buffer at the same size.
    const uint16_t* buffer = library::NowPlayingCover.pixels.get();
    // Only the pixels change here. The buffer's address and the cover's size stay the same, so
    // neither of them can reveal that a new cover has arrived before it is published.
    PaintCover(200);
    PublishNowPlayingCover();
    // If the buffer had moved, the case would no longer test a cover changed in place, so the test
    // stops here.
    ASSERT_EQ(library::NowPlayingCover.pixels.get(), buffer);
    ExpectTheFrameComposedFromNothing("a new cover in the same buffer");
    // Checks the colour itself, because two frames that both showed the old cover would still be
    // equal. PaintCover(200) gives the pixel at x = 5, y = 150 red 200, green 255 - 5 = 250 and
    // blue 150.
    EXPECT_EQ(Back(Layout.coverX + 5, Layout.coverY + 150), graphics::MakeColour(200, 250, 150));

    // A cover of another size, then none found: the default cover.
    ASSERT_TRUE(graphics::SizeSurface(library::NowPlayingCover, 160, 160));
    // PaintCover uses the surface's own width and height, so it has to follow SizeSurface.
    PaintCover(90);
    PublishNowPlayingCover();
    ExpectTheFrameComposedFromNothing("a smaller cover");
    library::CoverFound = false;
    // The reflection has to match the picture shown, so it is rebuilt from the default cover;
    // otherwise it would still mirror the 160 x 160 one.
    graphics::ReflectSurface(library::NowPlayingReflection, Skin.defaultCover, 0);
    PublishNowPlayingCover();
    ExpectTheFrameComposedFromNothing("the default cover");

    // The information panel fading in over the kept layer, and the overlay fading out.
    InfoPanelShown = true;
    // Six steps of 5 bring the fade from 0 to 30, and the seventh frame is drawn with the fade at
    // rest.
    for (int i = 0; i < 7; ++i) ExpectTheFrameComposedFromNothing("a step of the panel's fade");
    OverlayShown = false;
    for (int i = 0; i < 5; ++i) ExpectTheFrameComposedFromNothing("a step of the overlay's fade");
    OverlayShown = true;

    // What the overlay draws over the kept strips changes: the volume, the play button,
    // the texts and with them the top panel's height; the control bar goes and comes back.
    config::MusicVolume = 20;
    playback::PlaybackPaused = true;
    ExpectTheFrameComposedFromNothing("a new volume and the play button");
    RenderTrackTexts(u"A Title Long Enough To Take Two Lines Here", u"Another Artist", u"Another Album");
    ExpectTheFrameComposedFromNothing("taller texts");
    config::NoSoftKey = true;
    ExpectTheFrameComposedFromNothing("no control bar");
    config::NoSoftKey = false;
    ExpectTheFrameComposedFromNothing("the control bar back");

    // The track list in between, and the cover again.
    TrackListShown = true;
    // The track list is another view of the same screen. Going there and back checks that neither
    // view shows remains of the other.
    ExpectTheFrameComposedFromNothing("the track list");
    TrackListShown = false;
    ExpectTheFrameComposedFromNothing("the cover after the track list");
}

// A title so long that the information panel reaches down into the control bar: the
// strips must then be drawn in their usual order.
TEST_F(KeptStillLayer, APanelReachingTheControlBarStillGivesTheUsualFrame) {
    std::u16string title;
    // 60 times 7 characters make a title of 420 characters, which needs many lines and so raises
    // TopPanelHeight.
    for (int i = 0; i < 60; ++i) title += u"Longer ";
    RenderTrackTexts(title, u"Artist", u"Album");
    // The information panel starts 16 units below the top panel and is as high as that panel, so
    // it ends at 2 * TopPanelHeight + 16 units. The test means nothing unless that lies below the
    // top of the control bar.
    ASSERT_GT(2 * TopPanelHeight + Units(16), Layout.bottomBarTop) << "the panel does not reach the bar";
    InfoPanelShown = true;
    // Six frames fade the panel in and two more show it at its full strength, all of them
    // overlapping the bar.
    for (int i = 0; i < 8; ++i) ExpectTheFrameComposedFromNothing("a frame with the panel over the bar");
}

// A kept picture fits only the view and screen size it was made for. The test changes the view
// there and back, then the size, and composes a frame after each change.
TEST_F(KeptStillLayer, ATurnedOrResizedScreenComposesTheLayerAnew) {
    ExpectTheFrameComposedFromNothing("the first frame");
    graphics::SetView(graphics::MainScreen, 1);
    ExpectTheFrameComposedFromNothing("a quarter turn");
    graphics::SetView(graphics::MainScreen, 0);
    ExpectTheFrameComposedFromNothing("the turn back");

    // OpenScreen allocates a new back buffer and resets the now-playing state, so the cover has to
    // be set and published again afterwards.
    OpenScreen(480, 640);
    library::CoverFound = true;
    PaintCover(30);
    PublishNowPlayingCover();
    ExpectTheFrameComposedFromNothing("a smaller screen");
    ExpectTheFrameComposedFromNothing("a second frame on it");
}

TEST_F(NowPlaying, TheProgressFillAndKnobFollowThePosition) {
    InfoPanelShown = true;
    // Six frames take the fade from 0 to 30, so the panel is at full strength when its pixels and
    // knob are checked.
    for (int i = 0; i < 6; ++i) ComposeNowPlaying();
    const int barWidth = Skin.progressOff.width;
    const int filled = ProgressFillWidth(barWidth, 90, 180);
    EXPECT_EQ(filled, barWidth / 2);
    // The knob's stored x is the left edge of its picture; taking off half its width puts its
    // centre on the end of the fill.
    EXPECT_EQ(Panel.progressKnobX, Layout.progressX + filled - Skin.progressKnob.width / 2);
    SaveFrame("now_playing_info_panel");
    // The band darkens the cover behind the panel.
    const int bandY = TopPanelHeight + Units(16) + 2;
    // The sample lies 150 pixels into the cover and two rows into the band, so the colour beneath
    // it is known from the cover's own pixels.
    const int x = Layout.coverX + 150;
    // The screen row less coverY is the row within the cover, and 200 is the cover's width in
    // pixels.
    const uint16_t cover = library::NowPlayingCover.pixels[(bandY - Layout.coverY) * 200 + 150];
    EXPECT_EQ(Back(x, bandY), graphics::BlendPixel(cover, PanelColour, 14, graphics::MainScreen.format));
}

// At volume 0 the knob's centre is on the left end of the bar, so half of the knob stands out to
// the left; at 100 it is on the right end. Each volume is composed before the knob's position is
// read.
TEST_F(NowPlaying, TheVolumeKnobSitsAtTheEndOfTheFill) {
    for (int32_t volume : {0, 35, 80, 100}) {
        config::MusicVolume = volume;
        ComposeNowPlaying();
        const int filled = VolumeFillWidth(Skin.volumeOff.width, volume);
        EXPECT_EQ(Panel.volumeKnobX, Layout.volumeX + filled - Skin.volumeKnob.width / 2) << volume;
    }
}

TEST_F(NowPlaying, NoSoftKeyRemovesTheControlBarAndGivesTheAreaToTheContent) {
    config::NoSoftKey = 1;
    ComposeNowPlaying();
    // Every third pixel in both directions is enough to find a bar that spans the whole width, and
    // keeps the number of checks small.
    for (int y = Layout.bottomBarTop; y < 800; y += 3)
        for (int x = 0; x < 480; x += 3) ASSERT_EQ(Back(x, y), 0) << x << "," << y;
    // A tap where the play button would be is a tap on the content: it opens the panel.
    const bool paused = playback::PlaybackPaused;
    // Aims at the middle of where the play button would be, 10 pixels into the bar's area, so the
    // same tap would toggle playback if the bar still took touches.
    Tap(Layout.playX + Skin.play.width / 2, Layout.bottomBarTop + 10);
    EXPECT_EQ(playback::PlaybackPaused, paused);
    EXPECT_TRUE(InfoPanelShown);

    config::NoSoftKey = 0;
    ComposeNowPlaying();
    int lit = 0;
    for (int y = Layout.bottomBarTop; y < 800; y += 3)
        for (int x = 0; x < 480; x += 3) lit += Back(x, y) != 0;
    // Each sampled row has 160 points, so 100 lit ones ask for far more than a few stray pixels.
    EXPECT_GT(lit, 100) << "the control bar is drawn again";
}

TEST_F(NowPlaying, ADoubleTapInTheTopAreaIsTwoTapsWithin500MsAnd40Units) {
    struct Case {
        uint32_t gapMs;
        int dx, dy;
        bool doubleTap;
    };
    // Distances are limited in units, so the cases multiply by the number of pixels per unit.
    const int k = Units(1);
    // Both limits are inclusive: 500 ms and 40 units still make a pair, while 501 ms or 41 units
    // do not. The -12 case checks that a distance upwards counts as well.
    for (auto [gap, dx, dy, doubleTap] : {Case{200, 10, 10, true}, {600, 10, 0, false}, {200, 41 * k, 0, false},
                                          {200, 0, -12, true}, {500, 40 * k, 0, true}, {501, 0, 0, false}}) {
        // Forgets the tap that an earlier case may have left, so this case's first tap cannot
        // complete a pair with it.
        app::LastTapValid = false;
        const int x = 240, y = Units(20);
        Tap(x, y);
        ASSERT_TRUE(app::LastTapValid);
        const uint32_t first = app::LastTapTick;
        // Tap itself moves the clock by 40 ms between press and release. For a gap of 200 the
        // clock moves 160 here and 40 in the tap, so the two presses are 200 ms apart, and so are
        // the two releases.
        now_ += gap - 40;  // the second press begins gap ms after the first release
        Tap(x + dx, std::max(y + dy, 0));
        SCOPED_TRACE(testing::Message() << gap << " ms, " << dx << "," << dy);
        if (doubleTap) {
            EXPECT_FALSE(app::LastTapValid) << "the pair opened the album-flip view and is used up";
            EXPECT_EQ(app::ScreenMode, 3);
            // A pair switches to screen mode 3; leaving it brings back the now-playing screen that
            // the next case taps on.
            screens::LeaveAlbumFlip();
        } else {
            EXPECT_TRUE(app::LastTapValid);
            EXPECT_NE(app::LastTapTick, first) << "the second tap is remembered instead";
        }
        now_ += 1000;
    }
    // A third tap soon after a double tap starts a new pair; the fourth completes it.
    app::LastTapValid = false;
    // The taps follow each other at 160 + 40 = 200 ms, well within the limit. Since a completed
    // pair is used up, only the second and the fourth tap open the other view.
    for (bool completesPair : {false, true, false, true}) {
        Tap(240, Units(20));
        EXPECT_EQ(app::LastTapValid, !completesPair);
        EXPECT_EQ(app::ScreenMode, completesPair ? 3 : 2);
        if (completesPair) screens::LeaveAlbumFlip();
        now_ += 160;
    }
    // A press held under 26 ms is no tap and leaves the remembered one alone.
    app::LastTapValid = false;
    Tap(240, Units(20));
    const uint32_t remembered = app::LastTapTick;
    now_ += 100;
    // This press comes soon enough and at the same point, so it would complete the pair if 10 ms
    // counted as a tap.
    Tap(240, Units(20), 10);
    EXPECT_TRUE(app::LastTapValid);
    EXPECT_EQ(app::LastTapTick, remembered);
}

// The press must last long enough: 10 ms does nothing and 30 ms toggles the panel. Two quick taps
// at this height act as two separate toggles, unlike those in the top area.
TEST_F(NowPlaying, ATapShorterThan26MsIsNoTap) {
    const int y = Layout.coverY + 50;
    Tap(240, y, 10);
    EXPECT_FALSE(InfoPanelShown);
    Tap(240, y, 30);
    EXPECT_TRUE(InfoPanelShown);
    EXPECT_TRUE(config::LastShowSlide);
    Tap(240, y, 30);
    EXPECT_FALSE(InfoPanelShown);
}

TEST_F(NowPlaying, DraggingTheProgressKnobSeeksOnRelease) {
    InfoPanelShown = true;
    // The panel is faded in fully and its knob placed before the test reads the knob's position
    // and presses on it.
    for (int i = 0; i < 6; ++i) ComposeNowPlaying();
    const int knobX = Panel.progressKnobX + Skin.progressKnob.width / 2, knobY = Panel.progressKnobY + 2;
    const int barX = Layout.progressX, barWidth = Skin.progressOff.width;
    PenDown(knobX, knobY);
    ASSERT_TRUE(playback::SeekInProgress);
    // A pen outside the bar's ends is held to them, so the target stays between 0 and the
    // duration.
    PenMove(barX - 50, knobY);
    EXPECT_EQ(playback::SeekTargetSeconds, 0) << "left of the bar: the start";
    PenMove(barX + barWidth + 50, knobY);
    EXPECT_EQ(playback::SeekTargetSeconds, 180) << "right of the bar: the duration";
    EXPECT_EQ(playback::ElapsedText, u"3:00");
    PenMove(barX + barWidth / 4, knobY);
    // The target is the pen's offset into the bar times the duration over the bar's width, in that
    // order, because the division rounds down. A bar of 100 pixels gives 25 * 180 / 100 = 45
    // seconds.
    EXPECT_EQ(playback::SeekTargetSeconds, barWidth / 4 * 180 / barWidth);
    EXPECT_EQ(Panel.progressKnobX, barX + barWidth / 4 - Skin.progressKnob.width / 2);
    ComposeNowPlaying();  // the fill follows the knob, not the position
    // Half way along the bar would mean 90 seconds, but the pen is ten knob heights too low, so
    // the earlier target has to stay.
    PenMove(barX + barWidth / 2, knobY + 10 * Skin.progressKnob.height);
    EXPECT_EQ(playback::SeekTargetSeconds, barWidth / 4 * 180 / barWidth) << "a move off the bar's rows is ignored";
    PenUp(barX + barWidth / 4, knobY);
    EXPECT_FALSE(playback::SeekInProgress);
    EXPECT_EQ(playback::PositionSeconds, barWidth / 4 * 180 / barWidth);
    // The player's log may hold other calls too, so the seek is looked for anywhere in it, with
    // the exact second that became the position.
    EXPECT_NE(std::find(log_.calls.begin(), log_.calls.end(), "seek " + std::to_string(playback::PositionSeconds)),
              log_.calls.end());
}

TEST_F(NowPlaying, DraggingTheVolumeKnobSetsThePlayerAndSavesOnRelease) {
    config::MusicVolume = 80;
    ComposeNowPlaying();
    const int y = Layout.volumeKnobY + Skin.volumeKnob.height / 2;
    PenDown(Panel.volumeKnobX + Skin.volumeKnob.width / 2, y);
    PenMove(Layout.volumeX + Skin.volumeOff.width / 2, y);
    EXPECT_EQ(config::MusicVolume, 50);
    // The recording player has the new volume already during the drag, before the pen is lifted.
    EXPECT_EQ(log_.volume, 50);
    PenMove(Layout.volumeX - 30, y);
    EXPECT_EQ(config::MusicVolume, 0);
    PenMove(Layout.volumeX + Skin.volumeOff.width + 30, y);
    EXPECT_EQ(config::MusicVolume, 100);
    // Comparing with an optional lets both a missing value and an older number pass; only a stored
    // 100 would mean that the drag had saved too early.
    EXPECT_NE(StoredNumber(u"MusicVolume"), std::optional<int32_t>(100)) << "not saved while dragging";
    PenUp(Layout.volumeX + Skin.volumeOff.width + 30, y);
    EXPECT_EQ(StoredNumber(u"MusicVolume"), 100);
}

TEST_F(NowPlaying, ControlBarButtonsActOnlyWhenReleasedOnThem) {
    BuildLibrary({"A/1.wav", "A/2.wav", "A/3.wav"});
    playback::StartQueueAt(0);
    EXPECT_EQ(playback::CurrentTrackIndex, 0);
    const int top = Layout.bottomBarTop + 10;
    const bool paused = playback::PlaybackPaused;
    Tap(Layout.playX + Skin.play.width / 2, top);
    EXPECT_NE(playback::PlaybackPaused, paused);
    Tap(Layout.nextX + Skin.next.width / 2, top);
    EXPECT_EQ(playback::CurrentTrackIndex, 1);
    // Pressed, then released beside the button: nothing.
    PenDown(Layout.nextX + Skin.next.width / 2, top);
    // The press only marks the button. The track changes on release, and only if the pen is still
    // on the button.
    EXPECT_TRUE(Pressed.next);
    ComposeNowPlaying();
    // 40 ms is long enough for a tap, so the place of the release is the only reason why nothing
    // happens.
    now_ += 40;
    PenUp(Layout.nextX - 30, top);
    EXPECT_EQ(playback::CurrentTrackIndex, 1);
    Tap(Layout.previousX + Skin.previous.width / 2, top);
    EXPECT_EQ(playback::CurrentTrackIndex, 0);
}

// Reads a setting as its raw bytes, so a test can check the stored length as well as the value. A
// missing key and a missing value both give nullopt, and an opened key is closed on either way
// out.
std::optional<std::vector<uint8_t>> StoredBytes(std::u16string_view name) {
    platform::ResetRegistry();
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
    if (!key) return std::nullopt;
    auto value = platform::QueryRegistryValue(key, name);
    platform::CloseRegistryKey(key);
    if (!value) return std::nullopt;
    return value->data;
}

TEST_F(NowPlaying, RepeatCyclesThroughFourModesAndShuffleToggles) {
    InfoPanelShown = true;
    for (int i = 0; i < 6; ++i) ComposeNowPlaying();
    // The middle of the information panel, which begins 16 units below the top panel and has the
    // same height.
    const int bandY = TopPanelHeight + Units(16) + TopPanelHeight / 2;
    config::RepeatAlbum = 2;
    for (uint8_t expected : {uint8_t{3}, uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        // The repeat button stands at the left edge and the shuffle button at the right, so half a
        // frame's width from the edge is the middle of each. Starting from 2, the taps run through
        // 3, 0, 1 and 2, which includes the wrap from 3 to 0.
        Tap(Skin.repeatFrameWidth / 2, bandY);
        EXPECT_EQ(config::RepeatAlbum, expected);
        EXPECT_EQ(StoredBytes(u"RepeatAlbum"), (std::vector<uint8_t>{expected})) << "saved as its one byte";
    }
    Tap(480 - Skin.shuffleFrameWidth / 2, bandY);
    EXPECT_EQ(config::PlayShuffle, 1);
    Tap(480 - Skin.shuffleFrameWidth / 2, bandY);
    EXPECT_EQ(config::PlayShuffle, 0);
    // In the track-list view the buttons do not react.
    TrackListShown = true;
    Tap(Skin.repeatFrameWidth / 2, bandY);
    // Still 2, the mode the fourth tap above ended on; a tap that got through would have made it
    // 3.
    EXPECT_EQ(config::RepeatAlbum, 2);
}

TEST_F(NowPlaying, TheTrackListShowsThePanelTheMarkerAndThePressedRow) {
    const int row = MusicRowHeight, k = Units(1);
    // The panel holds 8 units of space above three rows and is filled with 0, so any other value
    // read from it later was drawn over it.
    ASSERT_TRUE(graphics::CreateBlankSurface(library::AlbumTrackPanel, 480, 8 * k + 3 * row, 0, false));
    playback::AlbumTrackCount = 3;
    playback::AlbumTrackIndex = 1;
    TrackListShown = true;
    InfoPanelShown = true;
    InfoFade = 30;
    const int listTop = TopPanelHeight + 32 * k;
    PenDown(240, listTop + row * 2 + row / 2);
    EXPECT_EQ(Pressed.row, 2);
    ComposeNowPlaying();
    SaveFrame("now_playing_track_list");
    EXPECT_EQ(InfoFade, 30) << "the panel is not drawn or faded in this view";
    // The middle of row 2 as it is drawn: the list's top, the 8 units of space, two whole rows and
    // half of one.
    const int highlightY = listTop + 8 * k + 2 * row + row / 2;
    EXPECT_EQ(Back(240, highlightY), HighlightColour);
    EXPECT_EQ(Back(240, listTop + 8 * k + row / 2), 0) << "row 0 is not pressed";
    // The small play marker of the current row.
    const int markerY = TopPanelHeight + 40 * k + row;
    // The current track has index 1, so its marker is looked for one row below the first, 18 units
    // from the left. The panel is black there, and any other pixel counts.
    bool marker = false;
    for (int y = markerY; y < markerY + Skin.smallPlay.height; ++y)
        for (int x = 18 * k; x < 18 * k + Skin.smallPlay.width; ++x) marker |= Back(x, y) != 0;
    EXPECT_TRUE(marker);
}

// A tap picks the row drawn under it: the rows start 8 units below the panel's top.
TEST_F(NowPlaying, ATapOnTheTrackListPicksTheRowDrawnUnderIt) {
    const int row = MusicRowHeight, k = Units(1);
    playback::AlbumTrackCount = 3;
    const int top = TopPanelHeight + 32 * k, first = top + 8 * k;
    struct Case {
        int y, row;
    };
    // The panel's top line belongs to no row, but the rest of the 8 units above the first row
    // already counts as row 0. From there each row is exactly one row height, and the first line
    // after the third row is -1 again.
    for (auto [y, want] : {Case{top, -1}, {top + 1, 0}, {first - 1, 0}, {first, 0}, {first + row - 1, 0},
                           {first + row, 1}, {first + row + 2, 1}, {first + 3 * row - 1, 2}, {first + 3 * row, -1}})
        EXPECT_EQ(TrackListRowAt(y), want) << "y = " << y - top << " below the panel's top";
    // A negative scroll moves the list up, so the line where row 0 was drawn now shows row 1.
    TrackListScroll = -row;
    EXPECT_EQ(TrackListRowAt(first), 1) << "scrolled up by a row";
    TrackListScroll = 0;

    // A press near the bottom of row 1 marks row 1, where its highlight is drawn.
    ASSERT_TRUE(graphics::CreateBlankSurface(library::AlbumTrackPanel, 480, 8 * k + 3 * row, 0, false));
    TrackListShown = true;
    // Four pixels above the end of row 1. Counted from the panel's top without the 8 units of
    // space, the same point would fall into row 2.
    PenDown(240, first + 2 * row - 4);
    EXPECT_EQ(Pressed.row, 1);
    ComposeNowPlaying();
    EXPECT_EQ(Back(240, first + 2 * row - 4), HighlightColour);
}

TEST_F(NowPlaying, TheTrackListFollowsTheFingerAndFlingsOn) {
    const int row = MusicRowHeight, k = Units(1);
    constexpr int32_t tracks = 40;
    ASSERT_TRUE(graphics::CreateBlankSurface(library::AlbumTrackPanel, 480, 8 * k + tracks * row, 0, false));
    playback::AlbumTrackCount = tracks;
    ResetTrackListScroll(tracks);
    EXPECT_EQ(TrackListLowest, app::LowestScrollPosition(tracks, row, 800, 5));
    // The lowest position has to be below 0, or the 40 rows would fit the screen and there would
    // be nothing to scroll.
    ASSERT_LT(TrackListLowest, 0);
    TrackListShown = true;
    const int y0 = TopPanelHeight + 40 * k + 3 * row;
    PenDown(240, y0);
    EXPECT_TRUE(app::TouchGesture) << "the press on the list began a drag";
    EXPECT_EQ(Pressed.row, 3);
    // A quick flick upwards: 4 moves of 15 pixels 16 ms apart.
    for (int i = 1; i <= 4; ++i) {
        now_ += 16;
        PenMove(240, y0 - 15 * i);
    }
    EXPECT_EQ(TrackListScroll, -60) << "the list follows the finger";
    EXPECT_EQ(Pressed.row, -1) << "leaving the tap square cancels the row";
    now_ += 16;
    const size_t calls = log_.calls.size();
    PenUp(240, y0 - 60);
    // No new player call means that the release was taken as the end of a drag and not as a tap on
    // a row.
    EXPECT_EQ(log_.calls.size(), calls) << "a drag plays no row";
    EXPECT_TRUE(app::FlingActive[static_cast<size_t>(app::ScrollViewId::TrackList)]);
    // The fling carries it on with shrinking steps until a step rounds to 0.
    int previous = TrackListScroll, lastStep = 1 << 30, ticks = 0;
    // The limit of 200 steps ends the loop even if the fling never stops; the check after the loop
    // then fails.
    while (app::FlingActive[static_cast<size_t>(app::ScrollViewId::TrackList)] && ticks < 200) {
        app::KineticStep();
        // The list scrolls towards negative values, so the earlier position less the new one is a
        // positive step. The huge first lastStep lets the first step pass whatever its size.
        const int step = previous - TrackListScroll;
        EXPECT_LE(step, lastStep);
        lastStep = step;
        previous = TrackListScroll;
        ++ticks;
    }
    EXPECT_LT(TrackListScroll, -60);
    // The fling must come to rest within the list and not carry it past its last rows.
    EXPECT_GE(TrackListScroll, TrackListLowest);
    EXPECT_LT(ticks, 200);
}

TEST_F(NowPlaying, TheRightCornerFlipsToTheTrackListAndBack) {
    ASSERT_TRUE(graphics::CreateBlankSurface(library::AlbumTrackPanel, 480, 400, 0x30, false));
    // Marks the blank panel made above as up to date, so the flip has a panel to turn to.
    AlbumTrackPanelStale = false;
    // The counter keeps running, so only the difference tells how many frames this flip presented.
    const uint32_t before = graphics::MainScreen.presentedFrames;
    Tap(480 - 10, Units(10) + 20);
    EXPECT_TRUE(TrackListShown);
    EXPECT_EQ(graphics::MainScreen.presentedFrames - before, 18u) << "2 shrinking, 7 turning away, 7 turning in, 2 growing";
    Tap(480 - 10, Units(10) + 20);
    EXPECT_FALSE(TrackListShown);
}

TEST_F(NowPlaying, TheTopRightEdgeHidesTheProgramWithoutTouchingPlayback) {
    const size_t calls = log_.calls.size();
    // The last column close to the top hides the program, while the tap 10 pixels from the edge
    // and further down, in the test above, flips the view.
    Tap(479, 2);
    EXPECT_TRUE(graphics::MainScreen.suspended);
    EXPECT_EQ(log_.calls.size(), calls);
}

}  // namespace
}  // namespace qmv::screens
