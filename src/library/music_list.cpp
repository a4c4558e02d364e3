/*
 * Draws a scrolling list of track names from a small ring of rendered rows, so that a short scroll
 * renders just the names coming into view. DrawMusicList splits the scroll offset into a first row
 * and a pixel shift, has RefillRowCache bring the ring to that row, then blits the slots from
 * RowCacheFirstSlot onwards, wrapping round. RowCache.firstRow, RowCacheCursor and
 * RowCacheFirstSlot describe the same row and must move together. The title is a separate surface
 * that RenderMusicTitle has to make before a draw can show it.
 */
#include "library/music_list.h"

#include <algorithm>
#include <iterator>

#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/text.h"
#include "library/storage.h"
#include "platform/text.h"
#include "screens/layout.h"

namespace qmv::library {

namespace {

using screens::Units;

void RenderRow(int32_t slot, TrackList::const_iterator entry) {
    graphics::Surface& surface = RowCacheSlots[static_cast<size_t>(slot)];
    ++RowCacheRenders;
    if (!graphics::RenderText(surface, graphics::MainScreen, screens::ListFontHeight, graphics::WeightMedium,
                              graphics::TextNearBlack, NameOfPath(*entry), graphics::TextSingleLine,
                              screens::LayoutWidth(), screens::MusicRowHeight, 0, graphics::TextWhite))
        graphics::ReleaseSurface(surface, false);  // a row that cannot be rendered is not drawn
}

// Renders n rows from the cursor into slots 0 to n - 1.
void RenderRingFromCursor() {
    auto entry = RowCacheCursor;
    for (int32_t slot = 0; slot < RowCache.size && entry != DisplayList.end(); ++slot, ++entry)
        RenderRow(slot, entry);
    // The cursor's row went into slot 0, so a start left over from an earlier rotation would draw
    // the rows out of order.
    RowCacheFirstSlot = 0;
}

}  // namespace

std::u16string MusicTitleText(std::u16string_view root, int32_t trackCount) {
    return platform::FormatText(u"%s (%d)", {root, int64_t{trackCount}});
}

void RenderMusicTitle() {
    const int W = screens::LayoutWidth(), H = screens::LayoutHeight();
    if (!graphics::RenderText(MusicTitleSurface, graphics::MainScreen, screens::TitleFontHeight, graphics::WeightBold,
                              graphics::TextWhite, MusicTitleText(MusicRoot, LibraryTrackCount),
                              graphics::TextCentred | graphics::TextWordBreak, std::max(W - 10, 1), H, 0,
                              graphics::TextBlack))
        graphics::ReleaseSurface(MusicTitleSurface, false);
}

void RefillRowCache(int32_t top) {
    const int32_t n = RowCache.size;
    const int32_t h = screens::MusicRowHeight;
    if (n <= 0 || h <= 0 || DisplayList.empty()) return;
    const auto count = static_cast<int32_t>(DisplayList.size());
    if (!RowCache.filled) {
        // A first fill starts at row 0 and then falls through to the move below, which may render
        // the ring again further down.
        RowCacheCursor = DisplayList.begin();
        RowCache.firstRow = 0;
        RenderRingFromCursor();
        RowCache.filled = true;
    }
    const int32_t t = std::max(top, 0) / h;
    const int32_t distance = t - RowCache.firstRow;
    if (distance == 0) return;
    if (distance > 0 && distance < n) {
        // Each row that leaves at the top gives its slot to the row entering at the bottom.
        auto entering = std::next(RowCacheCursor, n);
        // With n = 8, a move from row 0 to row 3 renders rows 8, 9 and 10 into slots 0, 1 and 2
        // and leaves the first slot at 3. Reaching the end of the list stops the move early.
        while (RowCache.firstRow < t && entering != DisplayList.end()) {
            RenderRow(RowCacheFirstSlot, entering);
            ++entering;
            ++RowCacheCursor;
            ++RowCache.firstRow;
            RowCacheFirstSlot = (RowCacheFirstSlot + 1) % n;
        }
        return;
    }
    if (distance < 0 && -distance < n) {
        while (RowCache.firstRow > t) {
            --RowCacheCursor;
            --RowCache.firstRow;
            // Adding n - 1 steps back one slot without a negative remainder: with n = 8, slot 0
            // becomes 7, which held the bottom row now leaving.
            RowCacheFirstSlot = (RowCacheFirstSlot + n - 1) % n;
            RenderRow(RowCacheFirstSlot, RowCacheCursor);
        }
        return;
    }
    // A jump of a ring or more: n rows from the new first row, which stays where n rows
    // still follow it.
    const int32_t target = std::clamp(t, 0, std::max(count - n, 0));
    // The iterator walks from where it stands, backwards when the difference is negative. With 100
    // rows and n = 8, t = 97 is held to 92.
    std::advance(RowCacheCursor, target - RowCache.firstRow);
    RowCache.firstRow = target;
    RenderRingFromCursor();
}

void DrawMusicList(int32_t clipY) {
    const int k = Units(1);
    const int W = screens::LayoutWidth();
    const int32_t h = screens::MusicRowHeight;
    const int32_t n = RowCache.size;
    if (h > 0 && n > 0) {
        const int32_t count = std::min(LibraryTrackCount, static_cast<int32_t>(DisplayList.size()));
        const int32_t T = h * (count - n);
        int32_t offset = 0;
        if (-T <= clipY && clipY <= 0) {
            RefillRowCache(-clipY);
            // The remainder keeps clipY's sign: with h = 50, clipY = -130 gives first row 2 and
            // shifts it up by 30.
            offset = clipY % h;
        } else if (clipY > 0) {
            // Pulled beyond the top: the first rows, wherever the ring was.
            RefillRowCache(0);
            offset = clipY;
        } else {
            // Past the bottom the ring stays on the last n rows and the excess alone shifts them:
            // T = 600 and clipY = -630 give -30.
            offset = T + clipY;
            if (!RowCache.filled || RowCache.firstRow < count - n) RefillRowCache(T);
        }
        int32_t y = offset + 48 * k;
        for (int32_t i = 0; i < n; ++i) {
            const graphics::Surface& row = RowCacheSlots[static_cast<size_t>((RowCacheFirstSlot + i) % n)];
            const int32_t textY = y + (h - row.height) / 2;
            if (textY > 32 * k && row.width > 0)
                graphics::DrawSurface(row, 6 * k, textY, 0, 0, 0, 0, graphics::ModeColourKey, 32);
            y += h;
        }
    }
    // The bar follows the rows so that it covers text sliding under it.
    graphics::StretchColumn(screens::Skin.topBarStrip, 0, 16 * k, W, 36 * k, graphics::ModeCopy, 32);
    if (MusicTitleSurface.width > 0)
        graphics::DrawSurface(MusicTitleSurface, (W - MusicTitleSurface.width) / 2,
                              (screens::FolderRowHeight / 2 - MusicTitleSurface.height) / 2 + 24 * k, 0, 0, 0, 0,
                              graphics::ModeColourKey, 32);
    SavedMusicClipY = clipY;
}

}  // namespace qmv::library
