// The album-flip view's pictures: the warped side views of the software row, the row at a
// drag offset, the labels, the buttons and the track panel over the row.
#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/text.h"
#include "graphics/warp.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "playback/play_queue.h"
#include "playback/transport.h"
#include "screens/album_flip.h"
#include "screens/album_flip_parts.h"
#include "screens/frame_key.h"
#include "screens/gestures.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/scroll_views.h"
#include "screens/status_bar.h"

namespace qmv::screens {

using flip::FlipPanel;

namespace flip {

// The shape each record's view was last built with, so that a frame rebuilds only what
// changed. Indexed by record; grown with the table.
std::vector<ViewShape> Shapes;

// The table may grow between calls, so the vector is lengthened on demand. A later call can
// reallocate it: use the returned reference at once and do not keep it. A record outside the table
// gets a shared blank shape, cleared on each such call, so nothing written there lasts.
ViewShape& ShapeOf(int32_t record) {
    if (Shapes.size() < static_cast<size_t>(std::max(library::AlbumTableSize, 1)))
        Shapes.resize(static_cast<size_t>(std::max(library::AlbumTableSize, 1)));
    static ViewShape none;
    if (record < 0 || static_cast<size_t>(record) >= Shapes.size()) return none = ViewShape{};
    return Shapes[static_cast<size_t>(record)];
}

// Keeps the vector's length and sets each shape back to its default.
void ForgetShapes() { Shapes.assign(Shapes.size(), ViewShape{}); }

// Before a panel source is handed over this is an empty surface, not null, so callers test its
// pixels rather than a pointer.
const graphics::Surface& FlipPanel() {
    static const graphics::Surface none;
    return FlipPanelSource.picture ? *FlipPanelSource.picture : none;
}

// Record 0 is a valid result here, since it holds the default cover. Callers that want a real
// album therefore also test for record > 0.
library::AlbumEntry* Record(int32_t record) {
    if (!library::AlbumTable || record < 0 || record >= library::AlbumTableSize) return nullptr;
    return &library::AlbumTable[record];
}

// Record 0 never counts as loaded, so an empty row position and the default cover both give false.
bool Loaded(int32_t record) {
    const library::AlbumEntry* entry = Record(record);
    return entry && record > 0 && library::AlbumEntryLoaded(*entry);
}

// The picture a record's view is made from: its cover once loaded, else the default one.
const graphics::Surface& CoverOf(int32_t record) {
    // A loaded album whose cover has no pixels also falls back to record 0. Without a table the
    // result is an empty surface, so callers can read its width and height without a null test.
    const library::AlbumEntry* entry = Record(record);
    if (entry && Loaded(record) && graphics::HasPixels(entry->cover)) return entry->cover;
    static const graphics::Surface empty;
    const library::AlbumEntry* defaults = Record(0);
    return defaults ? defaults->cover : empty;
}

bool Warp(int32_t record, ViewShape shape, graphics::Point tl, graphics::Point tr, graphics::Point bl,
          graphics::Point br, uint16_t fill) {
    library::AlbumEntry* entry = Record(record);
    if (!entry) return false;
    const graphics::Surface& cover = CoverOf(record);
    // Record 0 may draw its own cover: warp from a copy.
    graphics::Surface copy;
    const graphics::Surface* source = &cover;
    if (&cover == &entry->cover && &entry->view == &cover) source = &copy;
    // On failure the view is released and its shape forgotten. DrawView then skips the record, and
    // the next ShapeCurrent or MiddleShaped finds no pixels and asks for the view again.
    if (!graphics::WarpSurface(entry->view, *source, tl, tr, bl, br, fill, true)) {
        graphics::ReleaseSurface(entry->view, false);
        ShapeOf(record) = ViewShape{};
        return false;
    }
    // Callers pass false for this field and the real value is filled in here. Once a record drawn
    // with the default cover is loaded, the stored value no longer matches Loaded, and the view is
    // rebuilt from its own cover.
    shape.loaded = Loaded(record);
    ShapeOf(record) = shape;
    return true;
}

bool BuildPlainView(int32_t record, uint16_t fill, ShapeKind kind) {
    const graphics::Surface& cover = CoverOf(record);
    const int w = cover.width, h = cover.height;
    library::AlbumEntry* entry = Record(record);
    if (!entry) return false;
    entry->viewFlag = 0;
    // Each corner stays where it is, so the cover keeps its full size. BuildSideView's step 0
    // trims it instead.
    return Warp(record, ViewShape{kind, 0, false, false}, {0, 0}, {w, 0}, {0, h}, {w, h}, fill);
}

bool ShapeCurrent(int32_t record, ShapeKind kind, int step, bool left) {
    const ViewShape& s = ShapeOf(record);
    const library::AlbumEntry* entry = Record(record);
    if (!entry || !graphics::HasPixels(entry->view)) return false;
    if (s.kind != kind || s.loaded != Loaded(record)) return false;
    // Step 0 is built from the same corners for both sides, so a flat view is current whichever
    // side is asked for.
    if (kind == ShapeKind::Side) return s.step == step && (step == 0 || s.left == left);
    return true;
}

void EnsureSideView(int32_t record, int step, bool left) {
    if (record <= 0) return;
    if (ShapeCurrent(record, ShapeKind::Side, step, left)) return;
    BuildSideView(record, step, left);
}

// Three shapes count as a flat middle: plain, finished, and a side view at step 0. ArrangeRow
// therefore leaves a finished view alone instead of replacing it with the step 0 one.
bool MiddleShaped(int32_t record) {
    const ViewShape& s = ShapeOf(record);
    const library::AlbumEntry* entry = Record(record);
    if (!entry || !graphics::HasPixels(entry->view) || s.loaded != Loaded(record)) return false;
    return s.kind == ShapeKind::Plain || s.kind == ShapeKind::Finished || (s.kind == ShapeKind::Side && s.step == 0);
}

// Only x comes from the caller; y is the one ArrangeRow stored, so that has to run first. Keyed
// drawing leaves out the fill colour around a warped cover, so that the covers behind it show
// through.
void DrawView(int32_t record, int x, bool keyed) {
    const library::AlbumEntry* entry = Record(record);
    if (!entry || record <= 0 || !graphics::HasPixels(entry->view)) return;
    graphics::DrawSurface(entry->view, x, entry->y, 0, 0, 0, 0, keyed ? graphics::ModeColourKey : graphics::ModeCopy,
                          graphics::OpaqueLevel);
}

// Brings the row to its resting shapes and places: the middle flat, the others fully turned. A
// drag leaves the middle and one neighbour half turned, so each dragged frame starts by building
// those again.
void ArrangeRow() {
    for (int p = -3; p <= 3; ++p) {
        const int32_t record = SlotRecord(p);
        library::AlbumEntry* entry = Record(record);
        if (!entry || record <= 0) continue;
        if (p == 0) {
            if (!MiddleShaped(record)) BuildSideView(record, 0, true);
        } else {
            EnsureSideView(record, 4, p < 0);
            // A record the worker loaded is drawn now: it is the UI thread's from here on.
            uint8_t worker = library::AlbumLoadedByWorker;
            // Only the loaded-by-worker state is exchanged; a record in another state keeps it. A
            // failed exchange overwrites the expected value, which is why that variable is set
            // afresh for each position.
            entry->state.compare_exchange_strong(worker, library::AlbumLoadedOnUiThread);
        }
        // The place depends on the width of the view, so it is computed after the view has been
        // built.
        entry->x = RowPlaceX(record, p);
        entry->y = RowY(record);
    }
}

}  // namespace flip

using flip::Record;

// The height is the cover's, not the view's, so the top edge stays put while a cover turns and its
// view gets shorter.
int RowY(int32_t record) {
    const int baseline = LayoutHeight() - TopPanelHeight;
    return baseline - flip::CoverOf(record).height;
}

int RowPlaceX(int32_t record, int position) {
    const library::AlbumEntry* entry = Record(record);
    const int width = entry ? entry->view.width : 0;
    const int W = LayoutWidth(), F = FlipCentreOffset;
    if (position == 0) return (W - width) / 2;
    // A neighbour is centred in a band F wide at the screen's edge. With W = 800, F = 240 and a
    // view 180 wide, side is 30: positions -1, -2, -3 lie at 30, -90, -210 and +1, +2, +3 at 590,
    // 710, 830.
    const int side = (F - width) / 2;
    // Positions +-2 lie F / 2 further out, +-3 a whole F.
    const int outwards = std::abs(position) == 2 ? F / 2 : std::abs(position) == 3 ? 2 * (F / 2) : 0;
    if (position < 0) return side - outwards;
    return side + W - F + outwards;
}

bool BuildSideView(int32_t record, int step, bool leftSide) {
    library::AlbumEntry* entry = Record(record);
    if (!entry) return false;
    const graphics::Surface& cover = flip::CoverOf(record);
    const int w = cover.width, h = cover.height;
    const int e = h / 32, f = w / 10;
    step = std::clamp(step, 0, 4);
    // DrawSoftwareRow reads this flag to choose between a plain copy and a keyed draw for the
    // resting middle cover.
    entry->viewFlag = static_cast<uint8_t>(step);
    const flip::ViewShape shape{flip::ShapeKind::Side, step, leftSide, false};
    if (step == 0) {
        const int right = w - w / 20;
        return flip::Warp(record, shape, {0, 0}, {right, 0}, {0, h - e}, {right, h - e}, flip::SideFill);
    }
    // Each step takes a tenth of the width and moves the shorter edge in by e at top and bottom. A
    // 320 x 320 cover has e = 10 and f = 32: step 1 is 256 wide with edges of 300 and 280, step 4
    // is 160 wide with edges of 300 and 220.
    const int shorter = h - 2 * e, X = w - f * (1 + step), inset = step * e;
    if (leftSide)
        return flip::Warp(record, shape, {X, 0}, {0, inset}, {X, shorter}, {0, shorter - inset}, flip::SideFill);
    return flip::Warp(record, shape, {0, inset}, {X, 0}, {0, shorter - inset}, {X, shorter}, flip::SideFill);
}

// --- The software row ---

namespace {

// Cuts towards zero, so 2.7 gives 2 and -2.7 gives -2.
int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// The row while the finger drags it by `a` pixels.
void DrawSoftwareRow(float a) {
    using flip::DrawView;
    const int W = LayoutWidth(), F = FlipCentreOffset;
    // At least 1, because the offset is divided by it below.
    const int o = std::max(F / 10, 1);
    const int32_t shown = SlotRecord(0);
    library::AlbumEntry* middle = Record(shown);
    // This must come first: the widths and x values used below are those of the resting row,
    // whatever the previous frame left in the views.
    flip::ArrangeRow();
    if (!middle || shown <= 0) return;
    if (a == 0.0f) {
        // Painted from the outside in, so that nearer covers overlap farther ones and the middle
        // one lies on top. Positions +-3 are left out, as they matter only while the row moves.
        for (int p : {-2, 2, -1, 1}) {
            const int32_t r = SlotRecord(p);
            if (library::AlbumEntry* e = Record(r); e && r > 0) DrawView(r, e->x, true);
        }
        // Turned over to its track list, the middle cover is the panel's to show.
        if (!FlipPanelShown) DrawView(shown, middle->x, middle->viewFlag != 0);
        return;
    }
    const int xs = middle->x = (W - middle->view.width) / 2;
    const int ws = middle->view.width;
    // The shown cover turns one step for each o pixels and stops at 4, while travel keeps its
    // fraction for smooth movement. With F = 240, o is 24, and a drag of 60 pixels gives g = 2 and
    // travel = 2.5.
    const int g = std::clamp(Trunc(std::fabs(static_cast<double>(a)) / o), 0, 4);
    const double travel = static_cast<double>(a) / o;
    if (a > 0) {
        const int32_t left = SlotRecord(-1);
        BuildSideView(shown, g, false);
        // The way to the right-hand resting place is split into five parts, reached at travel 5,
        // with the turned cover taken as 6/10 of the flat width. For W = 800, F = 240, ws = 304,
        // xs is 248 and a part is 341 / 5 = 68, so travel 2.5 gives 248 + 170 = 418.
        const int shownX = Trunc(xs + ((F - ws * 6 / 10) / 2 + W - F - xs) / 5 * travel);
        int leftX = 0;
        if (library::AlbumEntry* l = Record(left); l && left > 0) {
            // The neighbour opens as the shown cover closes: at g = 1 it is at step 3, at g = 4 it
            // is flat.
            BuildSideView(left, 4 - g, true);
            leftX = Trunc(l->x + (xs - (F - xs / 2) / 2) / 5 * travel);
        }
        // Dragging right brings position -3 into sight and takes +3 further out, so only -3 is
        // drawn. These covers keep their shape and simply move by the offset; the two that turn
        // are painted after them.
        for (int p : {-3, -2, 2, 1}) {
            const int32_t r = SlotRecord(p);
            if (library::AlbumEntry* e = Record(r); e && r > 0) DrawView(r, Trunc(e->x + static_cast<double>(a)), true);
        }
        if (left > 0) DrawView(left, leftX, true);
        DrawView(shown, shownX, true);
    } else {
        const int32_t right = SlotRecord(1);
        BuildSideView(shown, g, true);
        const int shownX = Trunc(xs + (xs - (F - ws * 6 / 10) / 2) / 5 * travel);
        int rightX = 0;
        if (library::AlbumEntry* r = Record(right); r && right > 0) {
            BuildSideView(right, 4 - g, false);
            // Travel is negative here, so the cover moves left towards the middle. Its target uses
            // the width just built: with W = 800, r->x = 600 and a width of 224, a part is (600 -
            // 288) / 5 = 62, and travel -2.5 gives 445.
            rightX = Trunc(r->x + (r->x - (W - r->view.width) / 2) / 5 * travel);
        }
        for (int p : {-2, 3, 2, -1}) {
            const int32_t r = SlotRecord(p);
            if (library::AlbumEntry* e = Record(r); e && r > 0) DrawView(r, Trunc(e->x + static_cast<double>(a)), true);
        }
        if (right > 0) DrawView(right, rightX, true);
        DrawView(shown, shownX, true);
    }
}

void FillRectangle(const Rect& r, uint16_t colour) {
    const graphics::ColourValue value{graphics::FillColourKind, colour};
    graphics::SetFillColour(&value);
    graphics::FillRectOriented(r.x0, r.y0, r.x1, r.y1, graphics::OpaqueLevel, graphics::MainScreen.viewOrientation,
                               false);
}

void DrawPanel() {
    const graphics::Surface& panel = FlipPanel();
    if (!graphics::HasPixels(panel)) return;
    const int k = Units(1), W = LayoutWidth();
    const int panelX = (W - panel.width) / 2, panelTop = FlipPanelY + 16 * k;
    graphics::DrawSurface(panel, panelX, panelTop, 0, 0, 0, 0, graphics::ModeCopy, graphics::OpaqueLevel);
    const int row = MusicRowHeight;
    if (AlbumFlip.pressedRow >= 0 && row > 0) {
        const Rect& r = AlbumFlip.pressedRowRect;
        // The fill covers the row's text, so the strip has to be drawn again after it.
        FillRectangle(r, HighlightColour);
        // The row's strip of the panel over the highlight, its background keyed out.
        const int stripTop = r.y0 - panelTop;
        if (stripTop >= 0 && stripTop < panel.height) {
            graphics::Surface strip;
            if (graphics::CopyRegion(strip, panel, panel.width, row, 0, stripTop, 0))
                graphics::DrawSurface(strip, panelX, r.y0, 0, 0, 0, 0, graphics::ModeColourKey, graphics::OpaqueLevel);
        }
    }
    // CurrentAlbumIndex counts from 0 but album records from 1, because record 0 holds the default
    // cover.
    const int32_t playingRecord = library::CurrentAlbumIndex + 1;
    if (AlbumFlip.shown == playingRecord && playback::AlbumTrackIndex >= 0) {
        const graphics::Surface& marker = playback::PlaybackPaused ? Skin.smallPause : Skin.smallPlay;
        // The first track is two row heights below the panel's top. With rows of 30 and the
        // panel's top at -24, track index 3 puts the marker at 30 * 5 - 24 = 126.
        graphics::DrawSurface(marker, panelX + 18 * k, row * (playback::AlbumTrackIndex + 2) + 16 * k + FlipPanelY,
                              0, 0, 0, 0, graphics::ModeCopy, graphics::OpaqueLevel);
    }
}

// The button shows what a tap would do, so it is the play picture while paused. The panel's marker
// is the other way round and shows the present state.
const graphics::Surface& FlipPlayButton() { return playback::PlaybackPaused ? Skin.flipPlay : Skin.flipPause; }

}  // namespace

// Uses the same offset that AddFrameKey writes, so the key and the picture agree.
void DrawAlbumFlip() { DrawAlbumFlip(flip::DrawnOffset); }

void DrawAlbumFlip(float offset) {
    // When the renderer cannot draw the row, the software row is drawn in the same frame. It does
    // not cover the whole canvas, hence the clearing first.
    if (RendererAvailable && flip::DrawRowWithRenderer(offset)) {
        // the renderer's frame is in the back buffer
    } else {
        graphics::ClearCanvas(0);
        DrawSoftwareRow(offset);
    }
    // Comes after either kind of row, since both leave the middle place empty for the panel.
    if (FlipPanelShown) DrawPanel();
}

void DrawAlbumFlipButtons() {
    const int k = Units(1), W = LayoutWidth(), H = LayoutHeight(), P = TopPanelHeight;
    // Taken before the opacity is raised at the end, so the first frame of a fade from 0 is drawn
    // at 0.
    const graphics::Opacity o = static_cast<graphics::Opacity>(AlbumFlip.overlayOpacity);
    // The labels, stacked in the band below the row.
    const bool playing = AlbumFlip.shown == library::CurrentAlbumIndex + 1 && playback::CurrentTrackIndex >= 0;
    const graphics::Surface* stack[3] = {&FlipLabels.artist, playing ? &Texts.titleLine : nullptr, &FlipLabels.album};
    int total = 0;
    for (const graphics::Surface* s : stack)
        if (s) total += s->height;
    // The stack is centred in the band, but one taller than the band starts at its top instead of
    // rising into the covers. With H = 480, P = 60 and k = 1, a total of 40 starts at 432 and a
    // total of 70 at 422.
    int y = H + 2 * k - P + std::max(0, (P - total) / 2);
    for (const graphics::Surface* s : stack) {
        if (!s) continue;
        if (graphics::HasPixels(*s)) graphics::DrawSurface(*s, (W - s->width) / 2, y, 0, 0, 0, 0, graphics::ModeColourKey, o);
        y += s->height;
    }
    // The buttons in the bottom corners.
    const graphics::Surface& play = FlipPlayButton();
    const int buttonY = H - 6 * k - play.height;
    graphics::DrawSurface(play, 6 * k, buttonY, 0, 0, 0, 0, graphics::ModeColourKey, o);
    if (AlbumFlip.playPressed) graphics::DrawSurface(Skin.flipPressed, 6 * k, buttonY, 0, 0, 0, 0, graphics::ModeColourKey, o);
    const graphics::Surface& info = Skin.flipInfo;
    const int infoX = W - 6 * k - info.width;
    graphics::DrawSurface(info, infoX, buttonY, 0, 0, 0, 0, graphics::ModeColourKey, o);
    if (AlbumFlip.infoPressed) graphics::DrawSurface(Skin.flipPressed, infoX, buttonY, 0, 0, 0, 0, graphics::ModeColourKey, o);
    // Each call raises the opacity by 8, including the calls made by the renderer's step
    // animation. As the frame key holds the opacity, each rise makes another frame due until the
    // full level is reached and the key settles.
    if (AlbumFlip.overlayOpacity < graphics::OpaqueLevel)
        AlbumFlip.overlayOpacity = std::min<int>(AlbumFlip.overlayOpacity + 8, graphics::OpaqueLevel);
}

namespace flip {

// Whatever the drawing comes to depend on has to be written here too, or a change in it alone
// would not cause a new frame.
void AddFrameKey(FrameKeyWriter& key) {
    // The row's place: the drag offset and the finger are the frame's common key; the offset
    // rules have run, so the offset drawn and a settle under way are this frame's.
    key << AlbumFlip.active << RendererAvailable << AlbumFlip.viewOrientation << AlbumFlip.sceneAngle
        << AlbumFlip.shown << DrawnOffset << AlbumFlip.settling;
    // The records shown, each as its own cover or the default one (the pictures themselves
    // are the picture revision's). The views and textures made from them while drawing are
    // the drawing's own.
    for (int p = -3; p <= 3; ++p) key << SlotRecord(p) << Loaded(SlotRecord(p));
    // Changes with each failed upload, which makes the next frame differ and so repeats the
    // attempt.
    key << FailedUploads;
    // The panel, the labels and the buttons.
    const graphics::Surface& panel = FlipPanel();
    key << panel.pixels.get() << panel.width << panel.height << AlbumFlip.pressedRow;
    if (AlbumFlip.pressedRow >= 0)
        key << AlbumFlip.pressedRowRect.x0 << AlbumFlip.pressedRowRect.y0 << AlbumFlip.pressedRowRect.x1
            << AlbumFlip.pressedRowRect.y1;
    key << AlbumFlip.overlayOpacity << AlbumFlip.playPressed << AlbumFlip.infoPressed << LabelsVersion
        << FlipLabels.renderedFor << Texts.titleLine.pixels.get() << Texts.titleLine.width << Texts.titleLine.height;
    key << playback::PlaybackPaused << playback::AlbumTrackIndex << playback::CurrentTrackIndex
        << library::CurrentAlbumIndex;
    key << TopPanelHeight << CoverSize << FlipCentreOffset << MusicRowHeight;
}

}  // namespace flip

void RenderAlbumFlipLabels() {
    const library::AlbumEntry* entry = Record(AlbumFlip.shown);
    auto render = [](graphics::Surface& s, std::u16string_view text) {
        // Empty text or a failed rendering releases the surface, so the previous album's label
        // does not stay on screen.
        if (text.empty() || !graphics::RenderText(s, graphics::MainScreen, InfoFontHeight, graphics::WeightNormal,
                                                  graphics::TextWhite, text, graphics::TextSingleLine, 0, 0, 0,
                                                  graphics::TextBlack))
            graphics::ReleaseSurface(s, false);
    };
    if (!entry || AlbumFlip.shown <= 0) {
        graphics::ReleaseSurface(FlipLabels.album, false);
        graphics::ReleaseSurface(FlipLabels.artist, false);
        // LabelsVersion is not raised on this path; the change of renderedFor to -1 is what the
        // frame key sees.
        FlipLabels.renderedFor = -1;
        return;
    }
    render(FlipLabels.album, library::FieldText(entry->album));
    render(FlipLabels.artist, library::FieldText(entry->artist));
    FlipLabels.renderedFor = AlbumFlip.shown;
    // The same record may be rendered again with new text once it is loaded. renderedFor stays
    // equal then, and only this counter changes the key.
    flip::LabelsVersion += 1;
}

}  // namespace qmv::screens
