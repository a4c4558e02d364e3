// Golden frames of the album row. The expected frame is made here, in the test, from the
// covers and the row's geometry (the software row from its warp corners and places, the
// OpenGL row by the renderer on Mesa's llvmpipe from the slots the view should fill), and
// compared with the frame the program composes into its own back buffer. Frames are kept
// as PNG files in QMV_FRAME_DIR when that is set; nothing binary is committed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gl_renderer.h"
#include "graphics/scale.h"
#include "platform/gl_loader.h"
#include "unit/screens/album_flip_fixture.h"

namespace qmv::screens {
namespace {

using test::AlbumFlipTest;

// The back buffer's rows [top, bottom): the row of covers below the status bar and above
// the label band (the labels, buttons and status bar are other code's pictures).
std::vector<uint16_t> Rows(int top, int bottom) {
    const graphics::Canvas& c = graphics::MainScreen.canvas;
    std::vector<uint16_t> out;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < c.view.width; ++x) {
            const uint8_t* p = c.view.origin + x * c.view.xStep + y * c.view.yStep;
            out.push_back(*reinterpret_cast<const uint16_t*>(p));
        }
    return out;
}

// A picture of the software row made from the row's own layout rules, independent of the view's
// own bookkeeping.
class SoftwareRowFrames : public AlbumFlipTest {
protected:
    int W() const { return LayoutWidth(); }
    int H() const { return LayoutHeight(); }
    int F() const { return FlipCentreOffset; }
    // A record not loaded yet shows the default cover, record 0's.
    static const graphics::Surface& Cover(int32_t r) {
        return library::AlbumEntryLoaded(Entry(r)) ? Entry(r).cover : Entry(0).cover;
    }
    int Baseline(int32_t r) const { return H() - TopPanelHeight - Cover(r).height; }

    // The cover of record r warped for step s on a side, or flat (plain) with a fill.
    graphics::Surface Side(int32_t r, int s, bool left) const {
        const graphics::Surface& c = Cover(r);
        const int w = c.width, h = c.height, e = h / 32, f = w / 10;
        graphics::Surface out;
        if (s == 0) {
            const int right = w - w / 20;
            EXPECT_TRUE(graphics::WarpSurface(out, c, {0, 0}, {right, 0}, {0, h - e}, {right, h - e}, 0x1010, true));
            return out;
        }
        const int hh = h - 2 * e, X = w - f * (1 + s);
        if (left)
            EXPECT_TRUE(graphics::WarpSurface(out, c, {X, 0}, {0, s * e}, {X, hh}, {0, hh - s * e}, 0x1010, true));
        else
            EXPECT_TRUE(graphics::WarpSurface(out, c, {0, s * e}, {X, 0}, {0, hh - s * e}, {X, hh}, 0x1010, true));
        return out;
    }
    // The flat middle view a settled row shows: plain corners, background 0.
    graphics::Surface Plain(int32_t r) const {
        const graphics::Surface& c = Cover(r);
        graphics::Surface out;
        EXPECT_TRUE(graphics::WarpSurface(out, c, {0, 0}, {c.width, 0}, {0, c.height}, {c.width, c.height}, 0, true));
        return out;
    }
    // Where a side view of width w stands for position p.
    int Place(int p, int w) const {
        const int side = (F() - w) / 2;
        const int out = std::abs(p) == 2 ? F() / 2 : std::abs(p) == 3 ? F() : 0;
        return p < 0 ? side - out : side + W() - F() + out;
    }
    void Draw(const graphics::Surface& s, double x, int y, bool keyed = true) const {
        graphics::DrawSurface(s, static_cast<int>(std::trunc(x)), y, 0, 0, 0, 0,
                              keyed ? graphics::ModeColourKey : graphics::ModeCopy, 32);
    }
    int32_t At(int p) const { return SlotRecord(p); }

    // The expected row at drag offset a (pixels), for the view's shown album and slots.
    void Expected(float a) const {
        graphics::ClearCanvas(0);
        const int32_t shown = At(0);
        const graphics::Surface flat = Plain(shown);
        const int xs = (W() - flat.width) / 2, ws = flat.width;
        const int o = F() / 10;
        auto side = [&](int p) {
            const int32_t r = At(p);
            if (r <= 0) return;
            const graphics::Surface v = Side(r, 4, p < 0);
            Draw(v, static_cast<float>(Place(p, v.width)) + (p == 0 ? 0 : a), Baseline(r));
        };
        if (a == 0.0f) {
            for (int p : {-2, 2, -1, 1}) side(p);
            if (!app::FlipPanelShown) Draw(flat, xs, Baseline(shown), false);
            return;
        }
        const int g = static_cast<int>(std::trunc(std::fabs(a) / static_cast<float>(o)));
        const double t = static_cast<double>(a) / o;
        if (a > 0) {
            for (int p : {-3, -2, 2, 1}) side(p);
            if (const int32_t l = At(-1); l > 0) {
                const graphics::Surface four = Side(l, 4, true);
                const int xl = Place(-1, four.width);
                Draw(Side(l, 4 - g, true), xl + (xs - (F() - xs / 2) / 2) / 5 * t, Baseline(l));
            }
            Draw(Side(shown, g, false), xs + ((F() - ws * 6 / 10) / 2 + W() - F() - xs) / 5 * t, Baseline(shown));
        } else {
            for (int p : {-2, 3, 2, -1}) side(p);
            if (const int32_t r = At(1); r > 0) {
                const graphics::Surface four = Side(r, 4, false);
                const int xr = Place(1, four.width), wr = four.width;
                Draw(Side(r, 4 - g, false), xr + (xr - (W() - wr) / 2) / 5 * t, Baseline(r));
            }
            Draw(Side(shown, g, true), xs + (xs - (F() - ws * 6 / 10) / 2) / 5 * t, Baseline(shown));
        }
    }

    // The program's row against the expected one, pixel for pixel; both kept for a person.
    void CompareRow(float a, const std::string& name) {
        const int top = Units(16), bottom = H() + Units(2) - TopPanelHeight;
        FinishMiddleView(AlbumFlip.shown);  // the row settled before the finger drags it
        DrawAlbumFlip(a);
        SaveFrame(name);
        const std::vector<uint16_t> program = Rows(top, bottom);
        Expected(a);
        if (app::FlipPanelShown) {
            const graphics::Surface& panel = library::FlipTrackPanel;
            graphics::DrawSurface(panel, (W() - panel.width) / 2, app::FlipPanelY + Units(16), 0, 0, 0, 0,
                                  graphics::ModeCopy, 32);
            // The playing album's current row carries the small play marker.
            const graphics::Surface& marker = playback::PlaybackPaused ? Skin.smallPause : Skin.smallPlay;
            graphics::DrawSurface(marker, (W() - panel.width) / 2 + Units(18),
                                  MusicRowHeight * (playback::AlbumTrackIndex + 2) + Units(16) + app::FlipPanelY, 0, 0,
                                  0, 0, graphics::ModeCopy, 32);
        }
        SaveFrame(name + "_expected");
        const std::vector<uint16_t> expected = Rows(top, bottom);
        ASSERT_EQ(program.size(), expected.size());
        int different = 0, first = -1;
        for (size_t i = 0; i < program.size(); ++i)
            if (program[i] != expected[i]) {
                if (first < 0) first = static_cast<int>(i);
                ++different;
            }
        EXPECT_EQ(different, 0) << name << ": first at x " << first % W() << ", y " << top + first / W();
    }

    // The solid colour a cover shows at its middle.
    static uint16_t CoverColour(int32_t r) {
        const graphics::Surface& c = Cover(r);
        return c.pixels[static_cast<size_t>(c.height / 2) * c.width + c.width / 2];
    }
    uint16_t Pixel(int x, int y) const {
        const graphics::DrawingView& v = graphics::MainScreen.canvas.view;
        EXPECT_TRUE(x >= 0 && x < v.width && y >= 0 && y < v.height) << x << "," << y;
        if (x < 0 || x >= v.width || y < 0 || y >= v.height) return 0xFFFF;
        return *reinterpret_cast<const uint16_t*>(v.origin + x * v.xStep + y * v.yStep);
    }
};

TEST_F(SoftwareRowFrames, AtRestAndDraggedEightPixelsEitherWay) {
    MakeAlbums(7);
    Enter();
    library::RunCoverWorkerPass();  // the worker's pass, here on the test's thread
    StepNext(false);
    StepNext(false);
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 4) << "three albums on each side";
    CompareRow(0.0f, "row_software_0");
    // The covers' own colours stand where the row puts them.
    const int y = Entry(4).y + Entry(4).cover.height / 2;
    DrawAlbumFlip(0.0f);
    EXPECT_EQ(Pixel(W() / 2, y), CoverColour(4));
    // In the upright view the neighbours stand mostly behind the middle cover.
    EXPECT_EQ(Pixel(Entry(3).x + 8, y), CoverColour(3)) << "the left neighbour";
    EXPECT_EQ(Pixel(Entry(5).x + Entry(5).view.width - 8, y), CoverColour(5)) << "the right neighbour";
    CompareRow(8.0f, "row_software_plus8");
    CompareRow(-8.0f, "row_software_minus8");
}

TEST_F(SoftwareRowFrames, OneAlbumAndBothEndsOfTheList) {
    MakeAlbums(1);
    Enter();
    CompareRow(0.0f, "row_software_one_album");
    EXPECT_EQ(Pixel(10, Entry(1).y + 20), 0) << "nothing beside the only album";
    CompareRow(8.0f, "row_software_one_album_plus8");
    LeaveAlbumFlip();
    ClearLibrary();
    screens::ResetAlbumFlip();
}

TEST_F(SoftwareRowFrames, TheFirstAndTheLastAlbum) {
    MakeAlbums(4);
    Enter();
    CompareRow(0.0f, "row_software_first");
    CompareRow(-8.0f, "row_software_first_minus8");
    StepNext(false);
    StepNext(false);
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 4);
    CompareRow(0.0f, "row_software_last");
    CompareRow(8.0f, "row_software_last_plus8");
}

TEST_F(SoftwareRowFrames, WithThePanelShown) {
    MakeAlbums(3, 4);
    Enter();
    TurnToPanel();
    ASSERT_TRUE(app::FlipPanelShown);
    CompareRow(0.0f, "row_software_panel");
}

TEST_F(SoftwareRowFrames, LandscapeAfterTheTurn) {
    MakeAlbums(5);
    Enter(1);
    ASSERT_EQ(W(), 800);
    StepNext(false);
    CompareRow(0.0f, "row_software_landscape");
    CompareRow(-8.0f, "row_software_landscape_minus8");
}

}  // namespace
}  // namespace qmv::screens

namespace qmv::screens {
namespace {

// The OpenGL row through Mesa's llvmpipe, off screen. The expected frame is the renderer's
// drawing of the slots as the row should fill them (position p's cover in slot p + 3, the
// default cover for an album not loaded, nothing where no album is); the rasteriser may
// differ by a little, so pixels are compared with a tolerance.
class OpenGlRowFrames : public test::AlbumFlipTest {
protected:
    void SetUp() override {
        AlbumFlipTest::SetUp();
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        platform::SetGlLibraryNames({});
        if (!platform::GlLibrariesLoadable()) GTEST_SKIP() << "no OpenGL ES libraries";
        if (!graphics::InitRenderer(graphics::MainScreen, 480, 800))
            GTEST_SKIP() << "the renderer does not start: " << graphics::MainScreen.renderer.status;
        RendererAvailable = true;
        ComputeStartupValues(480, 800);
        LoadSkin();
        ComputeLayouts();
        ASSERT_EQ(CoverSize, Units(128));
    }
    void TearDown() override {
        graphics::CloseRenderer(graphics::MainScreen);
        AlbumFlipTest::TearDown();
    }

    static const library::AlbumEntry& Shown(int32_t r) {
        return library::AlbumEntryLoaded(Entry(r)) ? Entry(r) : Entry(0);
    }
    void ExpectedRow(float a) {
        graphics::Screen& s = graphics::MainScreen;
        for (int p = -3; p <= 3; ++p) {
            const int32_t r = SlotRecord(p);
            if (r <= 0 || (p == 0 && app::FlipPanelShown)) {
                ASSERT_TRUE(graphics::UploadTexture(s, nullptr, 0, 0, p + 3, 0.0f, 0.0f));
                continue;
            }
            const library::AlbumEntry& e = Shown(r);
            ASSERT_TRUE(graphics::UploadSurface(e.cover, s, CoverSize, CoverSize, p + 3, e.widthRatio, e.heightRatio));
        }
        ASSERT_TRUE(graphics::RenderCoverRow(s, 0, AlbumFlip.sceneAngle, a, 0.0f, 0, 0.55f, true, false, false));
        if (app::FlipPanelShown) {
            const graphics::Surface& panel = library::FlipTrackPanel;
            graphics::DrawSurface(panel, (LayoutWidth() - panel.width) / 2, app::FlipPanelY + Units(16), 0, 0, 0, 0,
                                  graphics::ModeCopy, 32);
            const graphics::Surface& marker = playback::PlaybackPaused ? Skin.smallPause : Skin.smallPlay;
            graphics::DrawSurface(marker, (LayoutWidth() - panel.width) / 2 + Units(18),
                                  MusicRowHeight * (playback::AlbumTrackIndex + 2) + Units(16) + app::FlipPanelY, 0, 0,
                                  0, 0, graphics::ModeCopy, 32);
        }
    }

    static bool Near(uint16_t a, uint16_t b, int tolerance) {
        const test::Rgb8 x = test::Unpack565(a), y = test::Unpack565(b);
        return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance;
    }
    // The program's row (drawn at row offset a) against the expected one.
    void CompareRow(float a, const std::string& name) {
        DrawAlbumFlip(a);
        SaveFrame(name);
        const graphics::Canvas& c = graphics::MainScreen.canvas;
        const std::vector<uint16_t> program(c.backBuffer, c.backBuffer + c.width * c.height);
        ExpectedRow(a);
        SaveFrame(name + "_expected");
        int different = 0;
        for (size_t i = 0; i < program.size(); ++i) different += !Near(program[i], c.backBuffer[i], 16);
        EXPECT_LE(different, c.width * c.height / 500) << name << ": " << different << " pixels differ";
    }
    // The colour on screen at the drawing view's (x, y), against a cover's colour.
    static bool Shows(int x, int y, int32_t record) {
        const graphics::DrawingView& v = graphics::MainScreen.canvas.view;
        const uint16_t p = *reinterpret_cast<const uint16_t*>(v.origin + x * v.xStep + y * v.yStep);
        const graphics::Surface& cover = Shown(record).cover;
        return Near(p, cover.pixels[static_cast<size_t>(cover.height / 2) * cover.width + cover.width / 2], 24);
    }
};

TEST_F(OpenGlRowFrames, AtRestAndOneFullStepEitherWay) {
    MakeAlbums(7);
    Enter();
    library::RunCoverWorkerPass();
    StepNext(false);
    StepNext(false);
    StepNext(false);
    ASSERT_EQ(AlbumFlip.shown, 4);
    const int cx = LayoutWidth() / 2, cy = LayoutHeight() / 2;
    CompareRow(0.0f, "row_gl_0");
    EXPECT_TRUE(Shows(cx, cy, 4)) << "the shown album faces the viewer in the middle";
    CompareRow(8.0f, "row_gl_plus8");
    EXPECT_TRUE(Shows(cx, cy, 3)) << "eight row units right: the left neighbour stands in the middle";
    CompareRow(-8.0f, "row_gl_minus8");
    EXPECT_TRUE(Shows(cx, cy, 5)) << "eight row units left: the right neighbour stands in the middle";
    // The slots keep what they hold: a second frame uploads nothing new.
    const std::array<int32_t, 7> owners{AlbumFlip.textureOwner[0], AlbumFlip.textureOwner[1], AlbumFlip.textureOwner[2],
                                        AlbumFlip.textureOwner[3], AlbumFlip.textureOwner[4], AlbumFlip.textureOwner[5],
                                        AlbumFlip.textureOwner[6]};
    EXPECT_EQ(owners, (std::array<int32_t, 7>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(OpenGlRowFrames, OneAlbumAndTheEndsOfTheList) {
    MakeAlbums(3);
    Enter();
    library::RunCoverWorkerPass();
    CompareRow(0.0f, "row_gl_first");
    EXPECT_TRUE(Shows(LayoutWidth() / 2, LayoutHeight() / 2, 1));
    StepNext(false);
    StepNext(false);
    CompareRow(0.0f, "row_gl_last");
    CompareRow(-2.5f, "row_gl_last_dragged");
    LeaveAlbumFlip();
    ClearLibrary();
    ResetAlbumFlip();
    MakeAlbums(1);
    Enter();
    CompareRow(0.0f, "row_gl_one_album");
    EXPECT_TRUE(Shows(LayoutWidth() / 2, LayoutHeight() / 2, 1));
}

TEST_F(OpenGlRowFrames, WithThePanelShownAndInLandscape) {
    MakeAlbums(3, 4);
    Enter();
    TurnToPanel();
    ASSERT_TRUE(app::FlipPanelShown);
    CompareRow(0.0f, "row_gl_panel");
    TurnFromPanel();
    ASSERT_FALSE(app::FlipPanelShown);
    LeaveAlbumFlip();
    Enter(4);
    EXPECT_EQ(AlbumFlip.sceneAngle, 90);
    CompareRow(0.0f, "row_gl_landscape");
    EXPECT_TRUE(Shows(LayoutWidth() / 2, LayoutHeight() / 2, 1));
}

}  // namespace
}  // namespace qmv::screens
