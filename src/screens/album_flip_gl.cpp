// The album-flip view drawn by the OpenGL ES renderer: the seven texture slots and the
// records they hold, the row, the steps, the panel's turn, the quarter turns, and the
// renderer's turn between the now-playing cover and its track list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "config/log.h"
#include "device/power.h"
#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/gl_renderer.h"
#include "graphics/scale.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "screens/album_flip.h"
#include "screens/album_flip_parts.h"
#include "screens/frame_key.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "screens/screen_mode.h"
#include "screens/scroll_views.h"
#include "screens/status_bar.h"

namespace qmv::screens {

using flip::FlipPanel;

namespace {

constexpr float RowZoom = 0.55f;
constexpr uint32_t TurnPauseMs = 30;
// A slot holding the default cover for a record not loaded yet; uploaded once, not per frame.
constexpr int32_t DefaultCoverOwner = 0;

graphics::Screen& Gl() { return graphics::MainScreen; }

void StopFrameTimer() { platform::KillTimer(platform::MainWindow, device::timer::Animation); }
void StartFrameTimer() {
    platform::SetTimer(platform::MainWindow, device::timer::Animation, device::timer::AnimationMs);
}

void EmptySlot(int slot) {
    graphics::UploadTexture(Gl(), nullptr, 0, 0, slot, 0.0f, 0.0f);
    AlbumFlip.textureOwner[slot] = NoOwner;
}

// Position p's record into slot p + 3, uploaded only when the slot holds another.
void FillSlot(int position) {
    const int slot = position + 3;
    const int32_t record = SlotRecord(position);
    library::AlbumEntry* entry = flip::Record(record);
    if (!entry || record <= 0) return EmptySlot(slot);
    const int32_t size = CoverSize;
    // A failed upload leaves the owner as it was and makes the next frame due, which tries
    // again (a picture without pixels is not tried: it would fail on every frame).
    auto upload = [&](const library::AlbumEntry& from, int32_t owner) {
        if (graphics::UploadSurface(from.cover, Gl(), size, size, slot, from.widthRatio, from.heightRatio))
            AlbumFlip.textureOwner[slot] = owner;
        else if (graphics::HasPixels(from.cover))
            ++flip::FailedUploads;
    };
    if (flip::Loaded(record)) {
        if (AlbumFlip.textureOwner[slot] != record) upload(*entry, record);
    } else if (AlbumFlip.textureOwner[slot] != DefaultCoverOwner) {
        if (const library::AlbumEntry* defaults = flip::Record(0)) upload(*defaults, DefaultCoverOwner);
    }
    const float widthRatio = flip::Loaded(record) ? entry->widthRatio : flip::Record(0)->widthRatio;
    const float heightRatio = flip::Loaded(record) ? entry->heightRatio : flip::Record(0)->heightRatio;
    const auto width = static_cast<float>(LayoutWidth()), height = static_cast<float>(LayoutHeight());
    const auto side = static_cast<float>(size);
    entry->x = static_cast<int32_t>(std::trunc((width - side * widthRatio) * 0.5f));
    entry->y = static_cast<int32_t>(std::trunc((height - side * heightRatio) * 0.5f));
}

void FillSlots(int from, int to) {
    for (int p = from; p <= to; ++p) FillSlot(p);
}

bool Row(int centreAngle, float offset, float lift, bool reflection, bool swap, bool flat) {
    return graphics::RenderCoverRow(Gl(), centreAngle, AlbumFlip.sceneAngle, offset, lift, 0, RowZoom, reflection, swap,
                                    flat);
}

// The panel in a 256k square and the ratios and lift it turns with.
struct PanelTexture {
    graphics::Surface picture;
    float widthRatio = 0, heightRatio = 0, lift = 0;
};
bool MakePanelTexture(PanelTexture& t) {
    const graphics::Surface& panel = FlipPanel();
    const int side = Units(256);
    if (!graphics::HasPixels(panel) || !graphics::ScaleSurface(t.picture, panel, side, side, false)) return false;
    t.widthRatio = static_cast<float>(panel.width) * 5.0f / 3.0f / static_cast<float>(side);
    t.heightRatio = static_cast<float>(panel.height) * 5.0f / 3.0f / static_cast<float>(side);
    const int panelTop = FlipPanelY + 16 * Units(1);
    t.lift = (static_cast<float>(panelTop - (LayoutHeight() - panel.height) / 2) / static_cast<float>(side) * 10.0f) *
             5.0f / 3.0f;
    return true;
}

int Wrapped(int angle) {
    if (angle <= -361) return -360;
    if (angle >= 361) return 360;
    return angle;
}

void TurnPause() {
    if (AlbumFlip.sceneAngle == 0) platform::SleepMs(TurnPauseMs);
}

// A picture fitted with its aspect kept into a black square of `side`, centred.
bool FitIntoSquare(graphics::Surface& square, const graphics::Surface& picture, int side) {
    graphics::Surface fitted;
    if (!graphics::HasPixels(picture) || !graphics::ScaleSurface(fitted, picture, side, side, true)) return false;
    if (!graphics::CreateBlankSurface(square, side, side, 0, false)) return false;
    return graphics::BlitSurface(square, fitted, (side - fitted.width) / 2, (side - fitted.height) / 2, 0, 0, 0, 0,
                                 graphics::ModeCopy, graphics::OpaqueLevel);
}

// The row as the renderer last drew and read it back, and what it was drawn from: a frame
// that changes only what lies over the row (the status bar's clock, the labels' fade, a
// pressed button) copies it back instead of drawing the scene again, which on a renderer
// without hardware of its own (llvmpipe) wakes every one of its threads.
struct KeptRow {
    graphics::Surface picture;
    std::vector<uint8_t> key;
    bool valid = false;
};
KeptRow Kept;

// What the renderer's row is drawn from once the slots are filled: each slot's record and
// the cover it holds, the offset, the scene's turn and the screen's size.
std::vector<uint8_t> RowKey(float offset) {
    std::vector<uint8_t> bytes;
    FrameKeyWriter key(bytes);
    key << offset << AlbumFlip.sceneAngle << FlipPanelShown << LayoutWidth() << LayoutHeight()
        << graphics::MainScreen.viewOrientation << CoverSize;
    for (int slot = 0; slot < RowPositions; ++slot) key << SlotRecord(slot - 3) << AlbumFlip.textureOwner[slot];
    return bytes;
}

}  // namespace

namespace flip {

void ForgetTextures() {
    for (int slot = 0; slot < RowPositions; ++slot) {
        if (RendererAvailable) EmptySlot(slot);
        AlbumFlip.textureOwner[slot] = NoOwner;
    }
    ForgetKeptRow();
}

void ForgetKeptRow() { Kept.valid = false; }

bool DrawRowWithRenderer(float offset) {
    FillSlots(-3, 3);
    if (FlipPanelShown) EmptySlot(3);
    std::vector<uint8_t> key = RowKey(offset);
    if (Kept.valid && key == Kept.key && graphics::RestoreCanvas(Kept.picture)) return true;
    Kept.valid = false;
    if (!Row(0, offset, 0.0f, true, false, false)) return false;
    Kept.valid = graphics::CaptureCanvas(Kept.picture);
    Kept.key = std::move(key);
    return true;
}

bool StepWithRenderer(int direction, bool fast) {
    // The slots the step shows: the six positions the row moves through.
    if (direction > 0) FillSlots(-2, 3);
    else FillSlots(-3, 2);
    const float sign = direction > 0 ? -1.0f : 1.0f;
    const float normal[] = {2, 4, 6, 8}, quick[] = {4};
    const float* offsets = fast ? quick : normal;
    const int count = fast ? 1 : 4;
    for (int i = 0; i < count; ++i) {
        if (!Row(0, sign * offsets[i], 0.0f, true, false, fast)) return i > 0;
        DrawStatusBar();
        DrawAlbumFlipButtons();
        graphics::Present(Gl());
    }
    return true;
}

bool TurnPanelWithRenderer(bool toPanel) {
    const int32_t shown = AlbumFlip.shown;
    library::AlbumEntry* entry = Record(shown);
    PanelTexture panel;
    if (!entry || !MakePanelTexture(panel)) return false;
    StopFrameTimer();
    const int size = CoverSize;
    config::DebugLog(u"OGLAFFlipScreen");
    FillSlots(-3, 3);
    bool going = true;
    if (toPanel) {
        for (int angle = 0; angle >= -91 && going; angle -= 13) {
            going = Row(angle, 0.0f, 0.0f, true, true, false);
            TurnPause();
        }
        if (graphics::UploadSurface(panel.picture, Gl(), panel.picture.width, panel.picture.height, 3, panel.widthRatio,
                                    panel.heightRatio))
            AlbumFlip.textureOwner[3] = NoOwner;
        for (int i = 0, angle = -270; i < 8 && going; ++i, angle -= 13) {
            going = Row(Wrapped(angle), 0.0f, panel.lift, false, true, false);
            TurnPause();
        }
    } else {
        if (graphics::UploadSurface(panel.picture, Gl(), panel.picture.width, panel.picture.height, 3, panel.widthRatio,
                                    panel.heightRatio))
            AlbumFlip.textureOwner[3] = NoOwner;
        for (int angle = 13; angle <= 91 && going; angle += 13) {
            going = Row(angle, 0.0f, panel.lift, false, true, false);
            TurnPause();
        }
        const graphics::Surface& cover = Loaded(shown) ? entry->cover : Record(0)->cover;
        const float wr = Loaded(shown) ? entry->widthRatio : Record(0)->widthRatio;
        const float hr = Loaded(shown) ? entry->heightRatio : Record(0)->heightRatio;
        if (graphics::UploadSurface(cover, Gl(), size, size, 3, wr, hr))
            AlbumFlip.textureOwner[3] = Loaded(shown) ? shown : DefaultCoverOwner;
        for (int i = 0, angle = 270; i < 8 && going; ++i, angle += 13) {
            going = Row(Wrapped(angle), 0.0f, 0.0f, true, true, false);
            TurnPause();
        }
    }
    config::DebugLog(u"OGLAFFlipScreen End");
    StartFrameTimer();
    return true;
}

void QuarterTurnWithRenderer(const graphics::Surface& picture, int fromSize, int toSize, float widthRatio,
                             float heightRatio, bool turnA) {
    graphics::Surface square;
    if (fromSize <= 0 || toSize <= 0 || !FitIntoSquare(square, picture, Units(128))) return;
    if (!graphics::UploadSurface(square, Gl(), square.width, square.height, 0, widthRatio, heightRatio)) return;
    AlbumFlip.textureOwner[0] = NoOwner;
    const int view = graphics::MainScreen.viewOrientation;
    const int start = turnA ? (view == 1 ? -90 : view == 4 ? -270 : 0) : (view == 1 ? 270 : view == 4 ? 90 : 360);
    const float from = static_cast<float>(fromSize), to = static_cast<float>(toSize);
    float zoom = from < to ? from / to : 1.0f;
    const float change = from < to ? (1.0f - from / to) / 10.0f : -((from - to) / from) / 10.0f;
    for (int i = 0; i < 10; ++i) {
        const int angle = turnA ? start + 10 * i : start - 10 * i;
        if (!graphics::RenderQuad(Gl(), 0, 0, angle, 0.0f, 0.0f, zoom, true)) return;
        DrawStatusBar();
        DrawPlayerOverlay(0);
        graphics::Present(Gl());
        zoom += change;
    }
}

}  // namespace flip

// Part of the now-playing screen: the cover and its track list turning with the renderer.
bool FlipCoverAndListWithRenderer(const FlipPicture& outgoing, const FlipPicture& incoming, bool toList) {
    if (!RendererAvailable || !outgoing.picture || !incoming.picture) return false;
    const int k = Units(1), W = LayoutWidth(), H = LayoutHeight();
    const int tall = 512 * k, wide = 256 * k;
    graphics::Surface scratch, fitted, texture;
    // One picture (and its reflection) on a black W x 512k sheet, then fitted into the
    // 256k x 512k texture standing on its bottom edge.
    auto prepare = [&](const FlipPicture& p) {
        if (!graphics::CreateBlankSurface(scratch, W, tall, 0, false)) return false;
        const int x = (W - p.picture->width) / 2, y = p.y + (tall - H) / 2;
        graphics::BlitSurface(scratch, *p.picture, x, y, 0, 0, 0, 0, graphics::ModeCopy, graphics::OpaqueLevel);
        if (p.reflection && graphics::HasPixels(*p.reflection))
            graphics::BlitSurface(scratch, *p.reflection, x, y + p.picture->height, 0, 0, 0, 0, graphics::ModeCopy,
                                  graphics::OpaqueLevel);
        const graphics::Surface* source = &scratch;
        if (scratch.width > wide || scratch.height > tall) {
            if (!graphics::ScaleSurface(fitted, scratch, wide, tall, true)) return false;
            source = &fitted;
        }
        if (!graphics::CreateBlankSurface(texture, wide, tall, 0, false)) return false;
        graphics::BlitSurface(texture, *source, (wide - source->width) / 2, tall - source->height, 0, 0, 0, 0,
                              graphics::ModeCopy, graphics::OpaqueLevel);
        return graphics::UploadSurface(texture, Gl(), wide, tall, 0, 1.0f, 1.0f);
    };
    config::DebugLog(u"OGLFlipScreen");
    if (!prepare(outgoing)) return false;
    StopFrameTimer();
    auto frame = [&](int yAngle, float zoom) {
        graphics::RenderScreenQuad(Gl(), 0, yAngle, 0, 0.0f, 0.0f, zoom, false);
        DrawStatusBar();
        DrawPlayerOverlay(0);
        graphics::Present(Gl());
    };
    AlbumFlip.textureOwner[0] = NoOwner;
    for (float zoom : {0.975f, 0.95f, 0.925f, 0.9f}) frame(0, zoom);
    for (int i = 1; i <= 7; ++i) frame(toList ? 13 * i : -13 * i, 0.9f);
    TrackListShown = !TrackListShown;
    prepare(incoming);
    for (int i = 0; i < 6; ++i) frame(toList ? Wrapped(270 + 13 * i) : Wrapped(-270 - 13 * i), 0.9f);
    for (float zoom : {0.925f, 0.95f, 0.975f, 1.0f}) frame(0, zoom);
    StartFrameTimer();
    config::DebugLog(u"OGLFlipScreen End");
    return true;
}

}  // namespace qmv::screens
