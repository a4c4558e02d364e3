// The now-playing screen: the cover and its reflection or the album's track list, the top
// panel with the three texts, the information panel and the control bar. UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/surface.h"

namespace qmv::screens {

// The information panel is wanted (saved as LastShowSlide).
inline bool InfoPanelShown = false;
// The album's track list is shown instead of the cover.
inline bool TrackListShown = false;
// The top panel and the control bar are wanted; cleared while the album-flip view is on.
inline bool OverlayShown = true;
inline int InfoFade = 0;     // 0..30, 5 per frame
inline int OverlayFade = 32; // 0..32, 8 per frame
// P: the larger of 43 units and the three texts' heights together.
inline int TopPanelHeight = 0;

// The cover pictures (NowPlayingCover, NowPlayingReflection, SmallCover, CoverFound) are
// the album-art lookup's; it calls PublishNowPlayingCover after loading them.
inline graphics::Surface TopPanel;          // the top-bar skin, one column P high
inline bool AlbumTrackPanelStale = true;  // the album's list changed since the panel was built
// The picture of the album's track list on the back of the cover; the track panels draw it.
inline graphics::Surface AlbumTrackPanel;

// What the now-playing screen reports to the rooms that draw for it; app hands one in at
// start-up.
class NowPlayingListener {
public:
    virtual ~NowPlayingListener() = default;
    // The track list is about to be turned up and AlbumTrackPanel is stale: it is to be
    // drawn now.
    virtual void AlbumTrackPanelNeeded() = 0;
    // The slide to the music list needs the list's frame composed into the canvas.
    virtual void MusicListFrameNeeded() = 0;
};
inline NowPlayingListener* NowPlayingEvents = nullptr;

struct TrackTexts {
    graphics::Surface title, artist, album;
    graphics::Surface titleLine;  // the title on one line, for the album-flip view
    graphics::Surface counter, elapsed, remaining;
    int artistY = 0, titleY = 0, albumY = 0;
    int artistX = 0, titleX = 0, albumX = 0;
    int counterX = 0, counterY = 0;
    int elapsedX = 0, remainingX = 0, timeY = 0;
};
inline TrackTexts Texts;

// The information panel's and the control bar's positions.
struct PanelPositions {
    int progressY = 0, progressKnobY = 0;
    int repeatY = 0;
    int progressKnobX = 0;  // as last drawn
    int volumeKnobX = 0;    // as last drawn
};
inline PanelPositions Panel;

// What a pen-down marked; tested on the pen-up.
struct PressedState {
    bool play = false, next = false, previous = false;
    bool repeat = false, shuffle = false;
    bool leftCorner = false, rightCorner = false;
    int row = -1;  // the pressed track-list row; -1 none
    bool progressKnob = false;
    bool volumeKnob = false;
};
inline PressedState Pressed;

// The track list's scroll offset and its lowest position (pixels; 0: the list fits). The
// input code's kinetic scrolling moves the offset (ScrollViewBy) while a touch gesture
// on the list goes on and after a fling.
inline int32_t TrackListScroll = 0;
inline int32_t TrackListLowest = 0;
// Where the album's track-list panel lies (P + 32 units, scrolled); its rows start 8 units
// below that.
int TrackListTop();
// The track whose drawn row lies under y (the margin above the first row counts as the
// first); -1 for none.
int TrackListRowAt(int y);

// Draws the screen's content and overlay shifted right by x; nothing when x <= -W.
void DrawNowPlaying();
void DrawNowPlaying(int x);
// The whole screen as the frame shows it: what clearing the back buffer to black and then
// DrawNowPlaying(0) give, the cover and its reflection copied from the last frame's
// picture of them when neither they nor the screen have changed.
void ComposeNowPlaying();
// Frees that picture; the next frame composes it anew.
void ForgetNowPlayingStillLayer();
// The top panel and the control bar alone.
void DrawPlayerOverlay(int x);
// P, the text positions and the information panel's positions after the texts changed.
void LayoutTrackTexts();
// The cover the album-art lookup just loaded (or the default one) positioned on the screen.
void PublishNowPlayingCover();

// The transport's texts, made into the screen's text pictures.
void RenderTrackTexts(std::u16string_view title, std::u16string_view artist, std::u16string_view album);
void RenderTimeTexts(std::u16string_view elapsed, std::u16string_view remaining);
void RenderAlbumCounterText(std::u16string_view text);
// The progress knob at a seek target while the user chooses it.
void MoveProgressKnob(int32_t seconds);
// The track list's scroll offset back to 0 and its range for `trackCount` rows.
void ResetTrackListScroll(int32_t trackCount);
// From the music list: the cover view with the information panel closed, slid in.
void SlideToNowPlaying();

// The filled widths of the two bars (integer arithmetic; 0 for an unknown duration).
int ProgressFillWidth(int barWidth, int32_t position, int32_t duration);
int VolumeFillWidth(int barWidth, int32_t volume);

// The turn of the cover to the track list and back, in software. The pictures are drawn
// at their y; `direction` chooses the edge that turns away first; with `background` the
// frames are drawn on it instead of black.
struct FlipPicture {
    const graphics::Surface* picture = nullptr;
    const graphics::Surface* reflection = nullptr;
    int y = 0;
};
void FlipCoverAndList(const FlipPicture& outgoing, const FlipPicture& incoming, bool turnLeftEdge,
                      const graphics::Surface* background);
// How long a flip frame has at least, in ms.
inline constexpr uint32_t FlipFrameMs = 33;

// The slide between two full-screen pictures: both move by W / 8 per step (W / 4 fast),
// `pauseMs` slept before each step. `towardsLeft`: the incoming picture comes from the right.
// `nowPlayingIncoming` keeps the now-playing screen attached to the incoming side.
void SlideScreens(const graphics::Surface& outgoing, const graphics::Surface& incoming, bool towardsLeft,
                  bool fast, uint32_t pauseMs, bool nowPlayingIncoming);

// Pointer input of the screen, in drawing coordinates, called by the input code's pointer
// dispatch (the input code's): the press records what is under the point and begins
// a touch gesture on the content, moves drag the knobs, the release acts on a tap.
void NowPlayingPenDown(int x, int y);
void NowPlayingPenMove(int x, int y);
void NowPlayingPenUp(int x, int y);

// Everything back to its start (tests).
void ResetNowPlaying();

}  // namespace qmv::screens
