// Drawing the now-playing screen: the content layer (cover or track list, information
// panel), the overlay (top panel, control bar), the flip between cover and list and the
// slide between the music list and this screen.
#include <algorithm>

#include "config/settings.h"
#include "device/power.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/scale.h"
#include "graphics/warp.h"
#include "library/album_art.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/status_bar.h"

namespace qmv::screens {

namespace {

using graphics::ModeColourKey;
using graphics::ModeCopy;

// The small cover's distance from the right edge in the track-list view.
int SmallCoverMargin() { return Units(4); }

// x1 and y1 are the far corner, not a width and height. Opacity runs to 32, which covers fully.
void FillBand(int x0, int y0, int x1, int y1, uint16_t colour, int opacity) {
    graphics::ColourValue value{graphics::FillColourKind, colour};
    graphics::SetFillColour(&value);
    graphics::FillRectOriented(x0, y0, x1, y1, opacity, graphics::MainScreen.viewOrientation, false);
}

void DrawInformationPanel(int x) {
    const int k = Units(1), W = LayoutWidth(), P = TopPanelHeight, f = InfoFade;
    // The dimming stops at 14 of 32 so that the cover stays visible through the band; the fade's
    // steps give 5, 10 and then 14.
    FillBand(x, P + 16 * k, W, 2 * P + 16 * k, PanelColour, std::min(f, 14));

    const int repeatWidth = Skin.repeatFrameWidth, shuffleWidth = Skin.shuffleFrameWidth;
    // The states lie side by side in one picture and the source x picks one: with frames 40 wide,
    // a setting of 2 reads from x = 80. A frame width of 0 means the picture is missing.
    if (repeatWidth > 0)
        graphics::DrawSurface(Skin.repeat, x, Panel.repeatY, repeatWidth, 0, config::RepeatAlbum % 4 * repeatWidth, 0,
                              ModeColourKey, f);
    if (shuffleWidth > 0)
        graphics::DrawSurface(Skin.shuffle, x + Layout.shuffleX, Panel.repeatY, shuffleWidth, 0,
                              (config::PlayShuffle ? 1 : 0) * shuffleWidth, 0, ModeColourKey, f);

    const int barX = Layout.progressX, barWidth = Skin.progressOff.width, barY = Panel.progressY;
    graphics::DrawSurface(Skin.progressOff, x + barX, barY, 0, 0, 0, 0, ModeColourKey, std::min(f, 20));
    int filled;
    // During a seek the knob leads and the bar follows: the filled width is worked back from where
    // MoveProgressKnob or a drag left the knob. Otherwise playback leads and the knob is placed at
    // the end of the filled part. Writing the knob from the playback position during a seek would
    // pull it away from the user's choice.
    if (playback::SeekInProgress) {
        filled = std::clamp(Panel.progressKnobX + Skin.progressKnob.width / 2 - barX, 0, barWidth);
    } else {
        filled = ProgressFillWidth(barWidth, playback::PositionSeconds, playback::TrackDurationSeconds);
        Panel.progressKnobX = barX + filled - Skin.progressKnob.width / 2;
    }
    // A width of 0 asks DrawSurface for the whole picture, as the neighbouring calls do, so an
    // empty bar has to be skipped or it would appear full.
    if (filled > 0) graphics::DrawSurface(Skin.progressOn, x + barX, barY, filled, 0, 0, 0, ModeColourKey, f);
    graphics::DrawSurface(Skin.progressKnob, x + Panel.progressKnobX, Panel.progressKnobY, 0, 0, 0, 0, ModeColourKey, f);

    graphics::DrawSurface(Texts.counter, x + (W - Texts.counter.width) / 2, 15 * k + 2 * P - Texts.counter.height, 0,
                          0, 0, 0, ModeColourKey, f);
    graphics::DrawSurface(Texts.elapsed, x + Texts.elapsedX, Texts.timeY, 0, 0, 0, 0, ModeColourKey, f);
    graphics::DrawSurface(Texts.remaining, x + Texts.remainingX, Texts.timeY, 0, 0, 0, 0, ModeColourKey, f);
}

// Rows [top, bottom) of the screen that a drawing touches; drawings on rows apart from
// each other can be made in either order.
struct Rows {
    int top = 0, bottom = 0;
    bool Empty() const { return top >= bottom; }
    // The bottom row is not part of the range, so {0, 10} and {10, 20} do not meet. An empty range
    // meets nothing.
    bool Meets(Rows o) const { return !Empty() && !o.Empty() && top < o.bottom && o.top < bottom; }
};
Rows RowsOf(int y, const graphics::Surface& s) { return {y, y + s.height}; }
// Empty ranges are dropped first; otherwise a default {0, 0} would stretch the result up to the
// top of the screen. The result also covers a gap between the two, so it can claim rows nobody
// draws on, which costs at most a missed reuse of the still layer.
Rows Join(Rows a, Rows b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.top, b.top), std::max(a.bottom, b.bottom)};
}

// The rows DrawInformationPanel touches, from the same positions.
Rows InformationPanelRows() {
    // At fade 0 DrawCoverPanel leaves the panel out, so it touches no rows. For other fades this
    // list has to follow DrawInformationPanel: a picture drawn there but not counted here could
    // end up under an overlay strip that it should cover, or the other way round.
    if (InfoFade == 0) return {};
    const int k = Units(1), P = TopPanelHeight;
    Rows r{P + 16 * k, 2 * P + 16 * k};
    r = Join(r, RowsOf(Panel.repeatY, Skin.repeat));
    r = Join(r, RowsOf(Panel.repeatY, Skin.shuffle));
    r = Join(r, RowsOf(Panel.progressY, Skin.progressOff));
    r = Join(r, RowsOf(Panel.progressY, Skin.progressOn));
    r = Join(r, RowsOf(Panel.progressKnobY, Skin.progressKnob));
    r = Join(r, RowsOf(15 * k + 2 * P - Texts.counter.height, Texts.counter));
    r = Join(r, RowsOf(Texts.timeY, Texts.elapsed));
    return Join(r, RowsOf(Texts.timeY, Texts.remaining));
}

const graphics::Surface& ShownCover() { return library::CoverFound ? library::NowPlayingCover : Skin.defaultCover; }

void DrawCoverPicture(int x) {
    const graphics::Surface& cover = ShownCover();
    graphics::DrawSurface(cover, x + Layout.coverX, Layout.coverY, 0, 0, 0, 0, ModeCopy, 32);
    graphics::DrawSurface(library::NowPlayingReflection, x + Layout.coverX, Layout.coverY + cover.height, 0, 0, 0, 0, ModeCopy, 32);
}

// The information panel over the cover, and its fade's next step.
void DrawCoverPanel(int x) {
    // The panel is drawn with the present fade before the fade moves on, so the frame in which the
    // panel is first wanted still shows nothing. From 0 the fade needs six calls to reach 30. A
    // second call within one frame would double its speed.
    if (InfoFade > 0) DrawInformationPanel(x);
    if (InfoPanelShown) InfoFade = std::min(InfoFade + 5, 30);
    else InfoFade = std::max(InfoFade - 5, 0);
}

void DrawCoverView(int x) {
    DrawCoverPicture(x);
    DrawCoverPanel(x);
}

// The cover view's still layer: the black screen with the cover and its reflection and,
// when OverlayStripsCanBeKept, the overlay's two strips. They change only with the cover,
// the layout, the screen and the overlay's fade, so a frame copies them whole instead of
// clearing the screen and blending them again; the first frame after a change composes
// them as usual and keeps a copy. The key holds everything they are drawn from.
struct PictureKey {
    const uint16_t* pixels = nullptr;
    int width = 0, height = 0;
    // Compares the pixel address and size, not the pixels themselves. New contents in the same
    // buffer go unnoticed here, which is why the layer's key also holds coverGeneration.
    bool operator==(const PictureKey&) const = default;
};
PictureKey KeyOf(const graphics::Surface& s) { return {s.pixels.get(), s.width, s.height}; }

struct StillLayerKey {
    uint32_t coverGeneration = 0;  // counts PublishNowPlayingCover calls
    bool coverFound = false;
    PictureKey cover, reflection;
    int coverX = 0, coverY = 0;
    // The back buffer, the view and the pixel packing are part of the key because the kept copy is
    // in the canvas's own form and would not fit a canvas that has changed.
    const uint16_t* backBuffer = nullptr;
    graphics::DrawingView view;
    uint32_t packShift = 0;
    // The overlay's strips, when the layer holds them.
    bool strips = false;
    int overlayFade = 0;
    PictureKey topPanel, barStrip;
    int barTop = 0;
    bool noSoftKey = false;

    bool operator==(const StillLayerKey&) const = default;
};

struct StillLayer {
    graphics::Surface picture;
    StillLayerKey key;
    // Set when the capture succeeded; while it is false the picture is not used, whatever the key
    // says.
    bool kept = false;
};
StillLayer CoverStillLayer;
uint32_t CoverGeneration = 0;

// Without strips the overlay's fields keep their defaults. A moving overlay fade or a new top
// panel then leaves a layer that holds just the cover valid. Changing from one kind of layer to
// the other changes the key through the strips flag.
StillLayerKey CurrentStillLayerKey(bool strips) {
    const graphics::Screen& screen = graphics::MainScreen;
    StillLayerKey key;
    key.coverGeneration = CoverGeneration;
    key.coverFound = library::CoverFound;
    key.cover = KeyOf(ShownCover());
    key.reflection = KeyOf(library::NowPlayingReflection);
    key.coverX = Layout.coverX;
    key.coverY = Layout.coverY;
    key.backBuffer = screen.canvas.backBuffer;
    key.view = screen.canvas.view;
    key.packShift = screen.format.packShift;
    if (strips) {
        key.strips = true;
        key.overlayFade = OverlayFade;
        key.topPanel = KeyOf(TopPanel);
        key.barStrip = KeyOf(Skin.bottomBarStrip);
        key.barTop = Layout.bottomBarTop;
        key.noSoftKey = config::NoSoftKey;
    }
    return key;
}

void DrawTrackListView(int x) {
    const int k = Units(1), W = LayoutWidth(), top = TrackListTop(), row = MusicRowHeight;
    graphics::DrawSurface(AlbumTrackPanel, x, top, 0, 0, 0, 0, ModeCopy, 32);
    if (Pressed.row >= 0 && row > 0) {
        // The highlight shows through the panel's background colour.
        const int panelY = 8 * k + Pressed.row * row;
        // The row is painted in two passes: the highlight replaces the panel's row, then the same
        // row of the panel is drawn again with its background colour left out. The source y is
        // panelY, the same offset as on the screen, so the text lands exactly where it was.
        FillBand(x, top + panelY, x + W, top + panelY + row, HighlightColour, 32);
        graphics::DrawSurface(AlbumTrackPanel, x, top + panelY, 0, row, 0, panelY, ModeColourKey, 32);
    }
    if (playback::AlbumTrackIndex >= 0) {
        const graphics::Surface& marker = playback::PlaybackPaused ? Skin.smallPause : Skin.smallPlay;
        // The 40 units are TrackListTop's 32 plus the 8-unit margin above the first row, so the
        // marker scrolls with its row. With units of 1 pixel, a panel height of 43, rows of 40 and
        // no scrolling, track index 2 gives 43 + 40 + 80 = 163.
        graphics::DrawSurface(marker, x + 18 * k, TopPanelHeight + 40 * k + TrackListScroll +
                                                      playback::AlbumTrackIndex * row,
                              0, 0, 0, 0, ModeCopy, 32);
    }
}

void DrawButton(const graphics::Surface& button, int x, int y, bool pressed, int opacity) {
    graphics::DrawSurface(button, x, y, 0, 0, 0, 0, graphics::ModeBlend, opacity);
    if (pressed)
        graphics::DrawSurface(Skin.pressed, x + (button.width - Skin.pressed.width) / 2,
                              y + (button.height - Skin.pressed.height) / 2, 0, 0, 0, 0, graphics::ModeBlend, opacity);
}

void DrawTopPanelStrip(int x, int o) {
    // The strip stops at 20 of 32 and stays translucent when the overlay is fully shown; the texts
    // over it go on to 32.
    graphics::StretchColumn(TopPanel, x, 16 * Units(1), LayoutWidth(), 0, graphics::ModeBlend, std::min(o, 20));
}
void DrawControlBarStrip(int x, int o) {
    graphics::StretchColumn(Skin.bottomBarStrip, x, Layout.bottomBarTop, LayoutWidth(), 0, graphics::ModeBlend,
                            std::min(o, 15));
}

// The rows of the top panel's strip, of the control bar's strip, and of what the overlay
// draws between the two.
Rows TopPanelStripRows() { return RowsOf(16 * Units(1), TopPanel); }
// With NoSoftKey the control bar is not drawn, and an empty range keeps it from blocking the reuse
// of the top strip.
Rows ControlBarStripRows() { return config::NoSoftKey ? Rows{} : RowsOf(Layout.bottomBarTop, Skin.bottomBarStrip); }
// The small cover is not counted, because it belongs to the track-list view and the still layer
// serves the cover view.
Rows TopPanelGlyphRows() {
    Rows r = Join(RowsOf(Texts.artistY, Texts.artist), RowsOf(Texts.titleY, Texts.title));
    r = Join(r, RowsOf(Texts.albumY, Texts.album));
    return Skin.cornerHalfWidth > 0 ? Join(r, RowsOf(21 * Units(1), Skin.cornerButtons)) : r;
}

// The cover view's overlay strips can be drawn into the still layer, before the
// information panel and the top panel's texts, when none of those reaches their rows:
// the frame is then the same as drawn in the usual order.
bool OverlayStripsCanBeKept() {
    if (!OverlayShown && OverlayFade == 0) return false;
    const Rows panel = InformationPanelRows(), top = TopPanelStripRows(), bar = ControlBarStripRows();
    // Drawing the strips early moves them ahead of the information panel, and moves the bar's
    // strip ahead of the top panel's texts and corner buttons. Just these pairs need separate
    // rows. The texts may lie over the top strip, since they follow it in both orders.
    return !panel.Meets(top) && !panel.Meets(bar) && !TopPanelGlyphRows().Meets(bar);
}

// The buttons and the volume bar are drawn here even when the still layer supplied the strip, so a
// pressed button or a new volume does not make the layer stale.
void DrawControlBar(int x, int o, bool stripDrawn) {
    const int top = Layout.bottomBarTop;
    if (!stripDrawn) DrawControlBarStrip(x, o);
    DrawButton(Skin.next, x + Layout.nextX, top, Pressed.next, o);
    DrawButton(Skin.previous, x + Layout.previousX, top, Pressed.previous, o);
    const graphics::Surface& play = playback::PlaybackPaused ? Skin.play : Skin.pause;
    DrawButton(play, x + Layout.playX, top, Pressed.play, o);

    const int barWidth = Skin.volumeOff.width;
    graphics::DrawSurface(Skin.volumeOff, x + Layout.volumeX, Layout.volumeY, 0, 0, 0, 0, ModeColourKey,
                          std::min(o, 20));
    const int filled = VolumeFillWidth(barWidth, config::MusicVolume);
    if (filled > 0)
        graphics::DrawSurface(Skin.volumeOn, x + Layout.volumeX, Layout.volumeY, filled, 0, 0, 0, ModeColourKey,
                              std::min(o, 30));
    // The knob's middle stands at the end of the filled part: with 30 filled and a knob 12 wide,
    // its left edge is 24 from the bar's start. The value is kept without the slide offset x.
    Panel.volumeKnobX = Layout.volumeX + filled - Skin.volumeKnob.width / 2;
    graphics::DrawSurface(Skin.volumeKnob, x + Panel.volumeKnobX, Layout.volumeKnobY, 0, 0, 0, 0, ModeColourKey, o);
}

// The top panel and the control bar; their strips left out when the still layer holds them.
void DrawOverlay(int x, bool stripsDrawn);

}  // namespace

void DrawNowPlaying() { DrawNowPlaying(0); }

void ComposeNowPlaying() {
    // The track-list view scrolls and shows pressed rows, so it is drawn in full for each frame
    // and does not touch the still layer.
    if (TrackListShown) {
        graphics::ClearCanvas(0);
        DrawNowPlaying(0);
        return;
    }
    StillLayer& still = CoverStillLayer;
    const bool strips = OverlayStripsCanBeKept();
    // The key is taken before anything is drawn, because DrawOverlay moves OverlayFade on at its
    // end. The strips below are drawn with the same fade the key records.
    const StillLayerKey key = CurrentStillLayerKey(strips);
    // The restore is tried last, after the key has matched. If it fails, the layer is composed as
    // if there were no copy.
    if (!(still.kept && still.key == key && graphics::RestoreCanvas(still.picture))) {
        graphics::ClearCanvas(0);
        DrawCoverPicture(0);
        if (strips) {
            DrawTopPanelStrip(0, OverlayFade);
            if (!config::NoSoftKey) DrawControlBarStrip(0, OverlayFade);
        }
        // The copy has to be taken here, before the information panel, texts and buttons go on
        // top; taken later, they would be baked into the following frames. A failed capture leaves
        // kept false, so the next frame composes again.
        still.kept = graphics::CaptureCanvas(still.picture);
        still.key = key;
    }
    DrawCoverPanel(0);
    DrawOverlay(0, strips);
}

void ForgetNowPlayingStillLayer() {
    // Clearing the flag matters as well as freeing the picture: the key may still match on the
    // next frame.
    CoverStillLayer.kept = false;
    graphics::DestroySurface(CoverStillLayer.picture);
}

void PublishNowPlayingCover() {
    // A new cover may get the same buffer address and size as the old one; the count still makes
    // the still layer's key differ.
    ++CoverGeneration;
    CoverPosition();
}

void DrawNowPlaying(int x) {
    // Nothing would be visible this far to the left. The fades are not advanced either.
    if (x <= -LayoutWidth()) return;
    if (TrackListShown) DrawTrackListView(x);
    else DrawCoverView(x);
    DrawPlayerOverlay(x);
}

void DrawPlayerOverlay(int x) { DrawOverlay(x, false); }

namespace {

void DrawOverlay(int x, bool stripsDrawn) {
    const int k = Units(1), W = LayoutWidth();
    // A wanted overlay passes even at fade 0, because its fade is advanced at the end of this
    // function; returning early would keep it hidden for good.
    if (x <= -W || (!OverlayShown && OverlayFade == 0)) return;
    const int o = OverlayFade;
    if (!stripsDrawn) DrawTopPanelStrip(x, o);
    graphics::DrawSurface(Texts.artist, x + Texts.artistX, Texts.artistY, 0, 0, 0, 0, ModeColourKey, o);
    graphics::DrawSurface(Texts.title, x + Texts.titleX, Texts.titleY, 0, 0, 0, 0, ModeColourKey, o);
    graphics::DrawSurface(Texts.album, x + Texts.albumX, Texts.albumY, 0, 0, 0, 0, ModeColourKey, o);

    const int half = Skin.cornerHalfWidth;
    // The picture holds both corner symbols side by side: the left half goes to the left edge
    // here, and the right half to the right edge below. In the track-list view the small cover
    // takes the right corner's place.
    if (half > 0) graphics::DrawSurface(Skin.cornerButtons, x, 21 * k, half, 0, 0, 0, ModeColourKey, o);
    if (TrackListShown) {
        // Falls back to the default picture when a cover was found but its small version has no
        // size.
        const graphics::Surface& small = library::CoverFound && library::SmallCover.width > 0 ? library::SmallCover : Skin.smallDefaultCover;
        graphics::DrawSurface(small, x + W - SmallCoverMargin() - small.width, 21 * k, 0, 0, 0, 0, ModeCopy, o);
    } else if (half > 0) {
        graphics::DrawSurface(Skin.cornerButtons, x + W - half, 21 * k, half, 0, half, 0, ModeColourKey, o);
    }

    if (!config::NoSoftKey) DrawControlBar(x, o, stripsDrawn);

    // One step per call, after drawing, so four calls take the overlay from 0 to 32. The frames of
    // a slide, and those of a flip without a background, pass through here too and move the fade
    // on.
    if (OverlayShown) OverlayFade = std::min(OverlayFade + 8, 32);
    else OverlayFade = std::max(OverlayFade - 8, 0);
}

}  // namespace

// --- The flip between the cover and the track list ---

namespace {

// A picture no taller than H + H / 8; a list scrolled up is cut from its visible part.
const graphics::Surface& CutToScreen(const graphics::Surface& picture, int firstVisibleRow, graphics::Surface& cut) {
    const int H = LayoutHeight(), limit = H + H / 8;
    if (picture.height <= limit) return picture;
    // The cut starts at the first visible row but is held back so that a full piece remains. With
    // H = 320 the limit is 360; a list 1000 high scrolled by 900 is cut from row 640.
    const int from = std::clamp(firstVisibleRow, 0, picture.height - limit);
    // If the copy fails the uncut picture is used. The returned reference points at one of the two
    // arguments, so both have to outlive its use.
    if (!graphics::CopyRegion(cut, picture, picture.width, limit, 0, from, 0)) return picture;
    return cut;
}

// One flip frame goes through Begin, the caller's drawing and End. Without a background the screen
// starts black and the player overlay is drawn on top; with one, the overlay is left out.
struct FlipFrame {
    const graphics::Surface* background;
    uint32_t lastPresent = 0;
    bool paced = false;

    void Begin() {
        if (background && background->width > 0) graphics::DrawSurface(*background, 0, 0, 0, 0, 0, 0, ModeCopy, 32);
        else graphics::ClearCanvas(0);
    }
    void End() {
        DrawStatusBar();
        if (!background) DrawPlayerOverlay(0);
        if (paced) {
            // The unsigned difference stays right when the tick count wraps. End notes the time in
            // unpaced frames too, so the first paced frame already has a time to measure from.
            const uint32_t spent = platform::GetTickCount() - lastPresent;
            if (spent < FlipFrameMs) platform::SleepMs(FlipFrameMs - spent);
        }
        graphics::Present(graphics::MainScreen);
        lastPresent = platform::GetTickCount();
    }
};

void DrawScaled(const graphics::Surface& picture, const graphics::Surface* reflection, int width, int height, int y,
                graphics::Surface& work, graphics::Surface& workReflection) {
    if (width <= 0 || height <= 0) return;
    const int x = (LayoutWidth() - width) / 2;
    if (graphics::ScaleSurface(work, picture, width, height, false))
        graphics::DrawSurface(work, x, y, 0, 0, 0, 0, ModeCopy, 32);
    if (reflection && reflection->width > 0 && picture.width > 0) {
        // The reflection is scaled by the picture's width ratio: 64 high under a picture 320 wide
        // becomes 60 at a width of 300. It is then drawn from y + height, so it stays joined to
        // the picture.
        const int reflectionHeight = reflection->height * width / picture.width;
        if (reflectionHeight > 0 && graphics::ScaleSurface(workReflection, *reflection, width, reflectionHeight, false)) {
            // Has to come before the fill, which writes one alpha byte for each pixel of the
            // scaled reflection.
            graphics::SizeAlpha(workReflection);
            std::fill(workReflection.alpha.get(), workReflection.alpha.get() + workReflection.width * workReflection.height,
                      uint8_t{20});
            graphics::DrawSurface(workReflection, x, y + height, 0, 0, 0, 0, ModeCopy, 32);
        }
    }
}

// The picture warped so that one vertical edge stands `inset` pixels in from its place and
// is `shorten` pixels shorter at each end; the other edge is the hinge.
void DrawTurned(const graphics::Surface& picture, bool mirror, int width, int height, int inset, int shorten,
                bool leftEdgeMoves, int hingeX, int y, graphics::Surface& work) {
    const int visible = width - inset;
    if (visible <= 0 || height <= 0) return;
    // The corners start as an upright rectangle and the moving edge is pulled in at both ends. For
    // 300 x 300 with inset 150 and shorten 37, a moving left edge runs from (0, 37) to (0, 263),
    // while the hinge edge at x = 150 keeps its full height.
    graphics::Point tl{0, 0}, tr{visible, 0}, bl{0, height}, br{visible, height};
    if (leftEdgeMoves) {
        tl.y = shorten;
        bl.y = height - shorten;
    } else {
        tr.y = shorten;
        br.y = height - shorten;
    }
    if (!graphics::WarpSurface(work, picture, tl, tr, bl, br, 0, mirror)) return;
    // A moving left edge means that the hinge is the picture's right side, so the picture is
    // placed to the left of hingeX. The hinge thus stays put while the visible width changes.
    const int x = leftEdgeMoves ? hingeX - visible : hingeX;
    graphics::DrawSurface(work, x, y, 0, 0, 0, 0, ModeColourKey, 32);
}

}  // namespace

void FlipCoverAndList(const FlipPicture& outgoing, const FlipPicture& incoming, bool turnLeftEdge,
                      const graphics::Surface* background) {
    if (!outgoing.picture || !incoming.picture) return;
    // The flip draws its 18 frames within this call, so the animation timer is stopped for that
    // time and set again at the end. An early return added in between would leave the animation
    // stopped.
    platform::KillTimer(platform::MainWindow, device::timer::Animation);
    graphics::Surface cutOut, cutIn, work, workReflection;
    // A list scrolled up has a negative y, and its negation is the first visible row. The cut
    // picture starts at that row, so the drawing position below is held to 0 at least.
    const graphics::Surface& out = CutToScreen(*outgoing.picture, -outgoing.y, cutOut);
    const graphics::Surface& in = CutToScreen(*incoming.picture, -incoming.y, cutIn);
    const int outY = std::max(outgoing.y, 0), inY = std::max(incoming.y, 0);
    const int W = LayoutWidth();
    FlipFrame frame{background};

    // Shrink: two frames, 1/32 smaller and 1/64 lower each.
    for (int i = 1; i <= 2; ++i) {
        frame.Begin();
        // The top moves down by half of what the height loses, so the picture shrinks about its
        // middle. A picture 320 x 320 is drawn at 310 and then 300, 5 and then 10 pixels lower.
        DrawScaled(out, outgoing.reflection, out.width - i * out.width / 32, out.height - i * out.height / 32,
                   outY + i * out.height / 64, work, workReflection);
        frame.End();
    }
    // Turn away about one vertical edge: seven frames.
    const int shrunkWidth = out.width - 2 * out.width / 32, shrunkHeight = out.height - 2 * out.height / 32;
    // The size and place equal those of the last shrink frame, so the turn begins without a jump.
    const int outLeft = (W - shrunkWidth) / 2, turnY = outY + 2 * out.height / 64;
    graphics::Surface shrunk;
    // The smaller picture is made once; the seven frames warp it anew from the same source instead
    // of scaling again.
    graphics::ScaleSurface(shrunk, out, shrunkWidth, shrunkHeight, false);
    frame.paced = true;
    const int hingeX = turnLeftEdge ? outLeft + shrunkWidth : outLeft;
    for (int j = 1; j <= 7; ++j) {
        frame.Begin();
        // The edge moves in by eighths and stops at seven, since eight would leave no visible
        // width. At j = 4 a picture 300 x 300 is 150 wide with its moving edge 37 shorter at each
        // end.
        DrawTurned(shrunk, outgoing.reflection != nullptr, shrunkWidth, shrunkHeight, j * shrunkWidth / 8,
                   j * shrunkHeight / 32, turnLeftEdge, hingeX, turnY, work);
        frame.End();
    }
    // Turn in: the incoming picture at 15/16 of its size opens from the same hinge.
    const int inWidth = in.width * 15 / 16, inHeight = in.height * 15 / 16;
    // 15/16 of the size, placed 1/32 of the height lower, is the state two grow steps before full
    // size, so the growing can take over from it.
    const int inLeft = (W - inWidth) / 2, inTurnY = inY + in.height / 32;
    graphics::Surface small;
    graphics::ScaleSurface(small, in, inWidth, inHeight, false);
    const int inHinge = turnLeftEdge ? inLeft + inWidth : inLeft;
    for (int j = 1; j <= 7; ++j) {
        frame.Begin();
        // The turn away runs backwards: the inset falls from about 7/8 of the width to about 1/8,
        // and the edge's shortening from 7/32 of the height to 1/32.
        DrawTurned(small, incoming.reflection != nullptr, inWidth, inHeight, inWidth - j * inWidth / 8,
                   (8 - j) * inHeight / 32, turnLeftEdge, inHinge, inTurnY, work);
        frame.End();
    }
    frame.paced = false;
    // Grow: two frames back to the full size, 1/64 higher each.
    for (int i = 1; i <= 2; ++i) {
        frame.Begin();
        // For a height of 320 the two frames are 310 at 5 pixels lower, then 320 at inY itself.
        // The last frame thus shows the picture at its full size.
        DrawScaled(in, incoming.reflection, in.width * (30 + i) / 32, in.height * (30 + i) / 32,
                   inY + (2 - i) * in.height / 64, work, workReflection);
        frame.End();
    }
    // Changed after the last frame, because the overlay reads the flag for its right corner and
    // keeps the outgoing view's look throughout the flip. With a background the flag is left
    // alone.
    if (!background) TrackListShown = !TrackListShown;
    platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
}

// --- The slide between the music list and this screen ---

void SlideScreens(const graphics::Surface& outgoing, const graphics::Surface& incoming, bool towardsLeft, bool fast,
                  uint32_t pauseMs, bool nowPlayingIncoming) {
    const int W = LayoutWidth();
    // At a width of 240 the steps are 8 of 30 pixels, or 4 of 60 when fast. The floor of 1 keeps
    // the pictures moving on a screen narrower than the step count.
    const int steps = fast ? 4 : 8, step = std::max(fast ? W / 4 : W / 8, 1);
    for (int s = 1; s <= steps; ++s) {
        platform::SleepMs(pauseMs);
        const int travelled = std::min(s * step, W);
        const int outX = towardsLeft ? -travelled : travelled;
        // The two positions are W apart at each step, so the incoming picture's edge touches the
        // outgoing one's without a gap or overlap.
        const int inX = towardsLeft ? W - travelled : travelled - W;
        graphics::ClearCanvas(0);
        graphics::DrawSurface(outgoing, outX, 0, 0, 0, 0, 0, ModeCopy, 32);
        graphics::DrawSurface(incoming, inX, 0, 0, 0, 0, 0, ModeCopy, 32);
        // Drawn after both pictures and at the offset of the side it belongs to. When it is the
        // outgoing side and has moved left by W, DrawNowPlaying returns at once.
        DrawNowPlaying(nowPlayingIncoming ? inX : outX);
        graphics::Present(graphics::MainScreen);
        if (inX == 0) break;
    }
    platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
}

void SlideToNowPlaying() {
    TrackListShown = false;
    InfoPanelShown = false;
    // Without this the old panel would still fade out over the cover during the slide.
    InfoFade = 0;
    graphics::Surface list, blank;
    // The canvas has to hold the music list's frame at this point, because it becomes the outgoing
    // picture. If the capture fails there is no slide, but the flags above already select the
    // cover view.
    if (!graphics::CaptureCanvas(list)) return;
    // The blank picture has no size and draws nothing; DrawNowPlaying supplies the incoming side.
    // The eight pauses of 15 ms add 120 ms to the drawing time.
    SlideScreens(list, blank, true, false, 15, true);
}

}  // namespace qmv::screens
