#include "screens/scroll_views.h"

#include <algorithm>

#include "graphics/screen_size.h"
#include "screens/gestures.h"
#include "screens/now_playing.h"

namespace qmv::screens {

int32_t LowestScrollPosition(int32_t rowCount, int32_t rowHeight, int32_t screenHeight, int32_t margin) {
    if (rowHeight <= 0 || rowCount < screenHeight / rowHeight - 3) return 0;
    int64_t lowest = int64_t{screenHeight} / 2 - int64_t{rowCount} * rowHeight - margin;
    // A list only just too long for the rule would get a lowest position below the top and
    // could never rest inside its bounds; it fits.
    if (lowest >= 0) return 0;
    return static_cast<int32_t>(std::max<int64_t>(lowest, INT32_MIN / 2));
}

int32_t& ScrollPosition(ScrollViewId view) {
    switch (view) {
        case ScrollViewId::MusicList: return ListClipY;
        case ScrollViewId::TrackList: return TrackListScroll;
        default: return FlipPanelY;
    }
}

int32_t ScrollLowest(ScrollViewId view) {
    switch (view) {
        case ScrollViewId::MusicList: return ListClipLowest;
        case ScrollViewId::TrackList: return TrackListLowest;
        default: return FlipPanelLowest;
    }
}

void ScrollViewBy(ScrollViewId view, int32_t d) {
    const int32_t lowest = ScrollLowest(view);
    if (lowest == 0) return;
    const auto index = static_cast<size_t>(view);
    int32_t& p = ScrollPosition(view);
    const int32_t quarter = graphics::ScreenHeight >> 2;
    int64_t moved = int64_t{p} - d;
    p = static_cast<int32_t>(std::clamp<int64_t>(moved, int64_t{lowest} - quarter, quarter));

    if (!PointerDown && Bouncing[index]) {
        // Coming back after a pull or an overshoot: it stops exactly at the end.
        bool ended = false;
        if (MotionY.travel > 0 && p < 0) {
            p = 0;
            ended = true;
        } else if (MotionY.travel < 0 && p > lowest) {
            p = lowest;
            ended = true;
        }
        if (ended) {
            Bouncing[index] = false;
            MotionY.travel = 0;
            MotionY.travelTime = 0;
        }
        return;
    }
    if (p < lowest || p > 0) {
        Bouncing[index] = true;
        if (!PointerDown) MotionY.travel = -MotionY.travel;  // a fling overshot: turn back
    } else {
        Bouncing[index] = false;
    }
}

void ResetScrollViews() {
    ListClipY = ListClipLowest = 0;
    TrackListScroll = TrackListLowest = 0;
    FlipPanelY = FlipPanelLowest = 0;
    FlipPanelShown = false;
    FlipDragOffset = 0.0f;
    for (int i = 0; i < ScrollViewCount; ++i) FlingActive[i] = Bouncing[i] = false;
}

}  // namespace qmv::screens
