// The album-flip view: the albums of the album table as a row of covers, the shown one in
// the middle facing the user and up to three on each side turned towards it. The finger
// drags and flings the row, a tap on a side steps one album, a tap on the middle cover
// turns it over to the album's track list, a tap on a track there plays it. Drawn with the
// OpenGL ES renderer where it runs and from warped pictures otherwise. UI thread only.
//
// The row's drag offset, the panel's y and whether the panel is shown are scroll values
// (FlipDragOffset, FlipPanelY, FlipPanelShown of screens/scroll_views.h): the input code's
// finger moves them, this view reads them and resets them.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "library/album_list.h"

namespace qmv::screens {

struct FlipPicture;

inline constexpr uint8_t AlbumFlipScreen = 3;
// Timer 1040 of the main window: the two ticks that ready the shown album's neighbours.
inline constexpr uint32_t NeighbourTimer = 1040;
inline constexpr int RowPositions = 7;  // positions -3 ... +3
inline constexpr int NoOwner = -1;

// After a step: which way the row went last, so that a stop can settle it from that side.
inline constexpr int NoStep = 0;
inline constexpr int SteppedNext = 1;
inline constexpr int SteppedPrevious = 2;

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

struct AlbumFlipState {
    int32_t shown = 0;                  // the record in the middle, 1 ... AlbumCount
    int32_t slots[RowPositions] = {};   // records at positions -3 ... +3; 0: no album there
    int viewOrientation = 0;            // 0, 1 or 4
    int sceneAngle = 0;                 // 0, 90 (orientation 4) or 270 (orientation 1)
    int stepDirection = NoStep;
    int neighbourSteps = 0;             // neighbour-timer ticks run since entering (0 ... 2)
    int32_t textureOwner[RowPositions] = {NoOwner, NoOwner, NoOwner, NoOwner, NoOwner, NoOwner, NoOwner};
    bool playPressed = false;
    bool infoPressed = false;
    int pressedRow = -1;                // the panel row under a press; -1 none
    Rect pressedRowRect;
    int overlayOpacity = 0;             // 0 ... 32: the labels and the buttons
    bool stepping = false;              // a step animation is on screen
    // The OpenGL row comes to rest from +-40 pixels by the decay: that offset is a settle,
    // not a drag, and steps nowhere.
    bool settling = false;
    // Positions +-2 were moved outwards once their covers had been prepared.
    bool outerMoved[2] = {false, false};
    // The view is shown: the frame timer composes it.
    bool active = false;
};
inline AlbumFlipState AlbumFlip;

// The shown album's track panel, drawn by the library's track panels (a room above this
// one), handed over by app at start-up: the drawing for an album (nothing when it was
// drawn for that album already), the picture it draws and the lowest scroll position it
// sets. Without them the middle cover does not turn over.
struct FlipTrackPanelSource {
    void (*draw)(library::AlbumEntry& entry) = nullptr;
    const graphics::Surface* picture = nullptr;
    const int32_t* lowest = nullptr;
};
inline FlipTrackPanelSource FlipPanelSource;

// The shown album's title and artist, white, centred when drawn.
struct AlbumFlipLabels {
    graphics::Surface album, artist;
    int32_t renderedFor = -1;  // the record they show
};
inline AlbumFlipLabels FlipLabels;

// The record at position p (-3 ... +3); 0 when there is no album there.
inline int32_t SlotRecord(int position) { return AlbumFlip.slots[position + 3]; }

// Makes record i (clamped to 1 ... AlbumCount) the shown album and fills the slots around it.
void AssignSlots(int32_t record);
// From the now-playing screen into the view, turned to orientation 0, 1 or 4.
void EnterAlbumFlip(int orientation);
// Back to the now-playing screen.
void LeaveAlbumFlip();
// One album on: the row animates and the neighbour becomes the shown album. A fast step
// shows fewer frames. At an end of the list, or before the neighbours are ready, nothing
// moves (a pending settle runs instead).
void StepNext(bool fast);
void StepPrevious(bool fast);
// The settle after a step or a stop: the row comes to rest on the shown album.
void FinishStep();
// Gives a record its flat middle view, centred on the baseline.
void FinishMiddleView(int32_t record);
// The middle cover turned over to the shown album's track list, and back.
void TurnToPanel();
void TurnFromPanel();

// The frame of the view: the offset rules (run by the animation tick before the frame's key
// is taken, since they may step), the row, then (after the status bar) the labels and the
// buttons.
void StepAlbumFlip();
void DrawAlbumFlip();
void DrawAlbumFlip(float offset);
void DrawAlbumFlipButtons();
// Timer 1040: prepares the neighbouring albums, two ticks.
void OnNeighbourTimer();
// The cover worker has loaded a record in the view's sight (its posted message): the shown
// album's labels again when it was that one. The frame's key sees the rest, so the
// message's handling draws the record at once.
void OnAlbumLoadedByWorker();
// The playing track moved to another album while the view is shown: the row follows it.
void TurnToCurrentAlbum();
// The display turned from one orientation to another (without a motion sensor): turning to
// landscape on the now-playing screen enters the view, turning upright again leaves it.
void OnDisplayTurned(int fromOrientation, int toOrientation);

// Pointer input of the view, in drawing coordinates.
void AlbumFlipPenDown(int x, int y);
void AlbumFlipPenUp(int x, int y);

// Side views of the software row: the record's cover warped for step s (0 ... 4) on the
// left (leaning right) or the right side; s = 0 is the flat view. The view flag keeps s.
bool BuildSideView(int32_t record, int step, bool leftSide);
// Where the row puts a record's view at position p with its current view.
int RowPlaceX(int32_t record, int position);
// The row's baseline: H - P - the cover's height.
int RowY(int32_t record);

// The software rules before each frame for an offset (pixels): which step it asks for and
// the offset that remains. OpenGL counts 8 row units an album, one unit 10 pixels; the
// software row uses F / 4 and F / 2.
struct OffsetDecision {
    int step = 0;       // +1 next, -1 previous, 0 none
    bool fast = false;
    float offset = 0;   // the drag offset afterwards
    float drawn = 0;    // the offset the frame is drawn with (row units with OpenGL)
};
OffsetDecision DecideOffset(float offset, bool touching, bool openGl, int flipCentreOffset);
// One frame tick's decay of the resting offset: x 0.8 above 0.6, else 0.
float DecayOffset(float offset);

// The now-playing screen's turn between its cover and its track list drawn by the renderer
// (`toList`: towards the list). False when the renderer does not run or the picture cannot
// be uploaded; the software turn is then the one to use.
bool FlipCoverAndListWithRenderer(const FlipPicture& outgoing, const FlipPicture& incoming, bool toList);

// Everything back to its start (tests).
void ResetAlbumFlip();

}  // namespace qmv::screens
