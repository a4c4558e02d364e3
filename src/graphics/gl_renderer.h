// The OpenGL ES 1.x renderer: textured quads in perspective for the album-flip row and the
// turning pictures of the flip transitions. A frame is either read back into the screen's
// back buffer (so that software overlays can be drawn over it) or shown with a buffer swap.
// Every operation checks the renderer's availability and does nothing without it; the
// screens then draw in software. UI thread only: the GL context is current on it.
#pragma once

#include <cstdint>

#include "graphics/display.h"
#include "graphics/surface.h"

namespace qmv::graphics {

// 16.16 fixed point, the unit of every length and angle handed to GL.
inline constexpr int32_t FixedOne = 65536;

// Sets up EGL on the screen's window (a window surface under X11 or Wayland; a surfaceless
// or pbuffer context off screen and on the frame buffer), the GL state, the viewport of
// width x height, the projection and the seven texture names. True when the renderer is
// available; on failure everything made is released and it stays unavailable.
bool InitRenderer(Screen& screen, int32_t width, int32_t height);
// Releases the textures, the context, the surface and the display; nothing when not
// initialised.
void CloseRenderer(Screen& screen);
// Whether the renderer draws (InitRenderer succeeded and CloseRenderer has not run).
inline bool RendererRuns(const Screen& screen) { return screen.renderer.available; }

// The cheap half of the start: whether a renderer can be made (both libraries load and
// every entry point resolves), without opening EGL's display or loading a driver, which
// costs more than the rest of the start. True arms the set-up of width x height, which
// CompleteRendererSetUp or the first operation that needs the renderer then runs (on the
// UI thread, where the context is then current); false leaves the renderer unavailable,
// with the reason in its status.
bool PrepareRenderer(Screen& screen, int32_t width, int32_t height);
// Runs an armed set-up now (nothing when none is armed); true when the renderer is
// available afterwards.
bool CompleteRendererSetUp(Screen& screen);
// Whether the screens may count on the renderer: it runs, or its set-up is armed.
inline bool RendererExpected(const Screen& screen) {
    return screen.renderer.available || screen.renderer.setUpPending;
}

// Loads the projection: 45° vertical field of view, the GL size's aspect, near 1, far 50.
void SetPerspective(Screen& screen);

// Stores the ratios as the slot's scales and, with pixels (5-6-5, rows top first, packed
// width x height), loads them into the slot's texture. Callers pass power-of-two sizes.
// False for a slot outside 0..6 (nothing changes) or when the renderer is unavailable.
bool UploadTexture(Screen& screen, const uint16_t* pixels, int32_t width, int32_t height, int slot, float xRatio,
                   float yRatio);
// UploadTexture with the surface's pixels (width x height of them, from its first row);
// false when the renderer is unavailable or the surface holds fewer pixels.
bool UploadSurface(const Surface& surface, Screen& screen, int32_t width, int32_t height, int slot, float xRatio,
                   float yRatio);

// The album-flip row: the seven slots hold, from left to right, the covers at -3 … +3
// from the shown album.
//   centreAngle  the centre cover's extra turn about y, whole degrees (the panel flip)
//   sceneAngle   the whole scene's turn about z: 0, 90 or 270 (the landscape views)
//   dragOffset   the row's drag offset (8 per album)
//   centreLift   raises the centre cover (the panel)
//   centreDepth  pushes the centre cover back, scene units before the zoom
//   zoom         0 keeps the scene unscaled
//   withReflection  the centre cover's mirror image (the side covers always have it)
//   swap         show the frame with a buffer swap instead of reading it back
//   flat         the moving neighbour stays in the row's plane (fast steps)
// True on success; false when unavailable or when the swap failed.
bool RenderCoverRow(Screen& screen, int centreAngle, int sceneAngle, float dragOffset, float centreLift,
                    int centreDepth, float zoom, bool withReflection, bool swap, bool flat);
// Slot 0's texture on a square quad scaled by slot 0's scales, turned by the three angles
// (whole degrees), moved by the offsets and zoomed (0 keeps it); always read back.
bool RenderQuad(Screen& screen, int xAngle, int yAngle, int zAngle, float xOffset, float yOffset, float zoom,
                bool withReflection);
// The same with slot 0's texture on the tall (1 x 2) quad, unscaled: whole screens turning.
bool RenderScreenQuad(Screen& screen, int xAngle, int yAngle, int zAngle, float xOffset, float yOffset, float zoom,
                      bool withReflection);

// Waits for GL and reads the GL width x height frame as 5-6-5 into the back buffer, GL's
// bottom row into the back buffer's first row. The scene drawings call it themselves.
bool ReadBackFrame(Screen& screen);

// Bytes of GL texture memory the slots hold now (5-6-5: two bytes a texel).
uint32_t TextureSlotBytes(const Screen& screen);

}  // namespace qmv::graphics
