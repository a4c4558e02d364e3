// What the album-flip view's files share among themselves: the row's pictures, the shape
// each view was built with, and the renderer's side of the view. UI thread only.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "graphics/warp.h"
#include "library/album_list.h"
#include "screens/frame_key.h"

namespace qmv::screens {

// The shown album's labels again (after its record was loaded or the row stepped).
void RenderAlbumFlipLabels();

namespace flip {

// The side views' background, which their colour key leaves out.
inline constexpr uint16_t SideFill = 0x1010;

enum class ShapeKind : uint8_t { None, Plain, Finished, Side };
struct ViewShape {
    ShapeKind kind = ShapeKind::None;
    int step = 0;
    bool left = false;
    bool loaded = false;  // made from the album's own cover (not the default one)
};
ViewShape& ShapeOf(int32_t record);
void ForgetShapes();

library::AlbumEntry* Record(int32_t record);
// The shown album's track panel as the track panels drew it (empty before they have).
const graphics::Surface& FlipPanel();
bool Loaded(int32_t record);
const graphics::Surface& CoverOf(int32_t record);
bool Warp(int32_t record, ViewShape shape, graphics::Point tl, graphics::Point tr, graphics::Point bl,
          graphics::Point br, uint16_t fill);
// The cover with its plain corners, mirrored.
bool BuildPlainView(int32_t record, uint16_t fill, ShapeKind kind);
void EnsureSideView(int32_t record, int step, bool left);
void DrawView(int32_t record, int x, bool keyed);
// Every position's view as the resting row wants it, each at its place.
void ArrangeRow();

// The offset the next frame is drawn with (pixels in software, row units with OpenGL).
inline float DrawnOffset = 0.0f;
// Moves whenever the labels are rendered, so that a resting frame knows they changed.
inline uint32_t LabelsVersion = 0;
// Texture uploads that failed: each one makes the next frame due, which tries again.
inline uint32_t FailedUploads = 0;

// The view's part of the frame's key (installed as screens::AlbumFlipFrameKey).
void AddFrameKey(FrameKeyWriter& key);

// The renderer's side (false when it did not draw).
bool DrawRowWithRenderer(float offset);
// The slots emptied and their owners forgotten (the kept row with them).
void ForgetTextures();
// The next renderer's row is drawn anew, not copied from the one it kept.
void ForgetKeptRow();
bool StepWithRenderer(int direction, bool fast);
bool TurnPanelWithRenderer(bool toPanel);
void QuarterTurnWithRenderer(const graphics::Surface& picture, int fromSize, int toSize, float widthRatio,
                             float heightRatio, bool turnA);

}  // namespace flip
}  // namespace qmv::screens
