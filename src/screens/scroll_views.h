// The three vertically scrollable views the finger drags and flings, with their offsets and
// elastic bounds, and the album-flip view's values the pointer gestures move. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::screens {

// The scroll offset of the music list and the folder browser on screen (pixels, 0 at the
// top, negative when scrolled up) and its lowest value; 0 when the rows fit. The kinetic
// scrolling moves ListClipY; the list screens set both when they build their rows.
inline int32_t ListClipY = 0;
inline int32_t ListClipLowest = 0;

// The music list and the folder browser share one view (ListClipY).
enum class ScrollViewId : uint8_t { MusicList = 0, TrackList = 1, FlipPanel = 2 };
inline constexpr int ScrollViewCount = 3;

// The album-flip view's track panel: its y and lowest y, whether it is shown instead of the
// middle cover, and the row's horizontal drag offset (pixels, positive towards the previous
// album).
inline int32_t FlipPanelY = 0;
inline int32_t FlipPanelLowest = 0;
inline bool FlipPanelShown = false;
inline float FlipDragOffset = 0.0f;
inline int32_t FlipShownAlbum = 0;  // the album record in the middle of the row (for the log)

// Leaves the album-flip view for the now-playing screen; the view installs it. Null: the
// swipe that leaves the view does nothing.
inline void (*LeaveAlbumFlipAction)() = nullptr;

// A flick is carrying the view, and the view has been pulled or carried past an end.
inline bool FlingActive[ScrollViewCount] = {};
inline bool Bouncing[ScrollViewCount] = {};

// The lowest scroll position of a list of `rowCount` rows: half the screen above the end of
// the last row, less `margin`; 0 when the rows fit (fewer than the screen's rows less three)
// or when that position would lie below the top.
int32_t LowestScrollPosition(int32_t rowCount, int32_t rowHeight, int32_t screenHeight, int32_t margin);

// The offset and lowest offset of a view. The now-playing track list's are the screen's own
// (TrackListScroll, TrackListLowest).
int32_t& ScrollPosition(ScrollViewId view);
int32_t ScrollLowest(ScrollViewId view);

// Scrolls a view by `d` pixels (positive: the content moves up), held within a quarter of
// the screen height beyond either end; a view carried past an end by a fling turns back and
// stops exactly at it.
void ScrollViewBy(ScrollViewId view, int32_t d);

// Every view back to the top, no fling, no bounce.
void ResetScrollViews();

}  // namespace qmv::screens
