/*
 * Turns BrowseList into one tall picture and shows a screen-sized part of it. Scrolling only
 * changes which part is copied, so text and folder checks cost time when the list is built, not
 * with each frame. BuildFolderList must run again after BrowseFolder changes, since the picture
 * does not follow the list by itself. Drawing and capturing use the same offset, so a captured
 * picture matches the screen.
 */
#include "library/folder_browser.h"

#include <algorithm>
#include <iterator>

#include "config/log.h"
#include "graphics/blit.h"
#include "graphics/display.h"
#include "graphics/scale.h"
#include "graphics/text.h"
#include "library/list_screens.h"
#include "library/storage.h"
#include "platform/message_box.h"
#include "screens/layout.h"

namespace qmv::library {

namespace {

using screens::Units;

// A row's text keyed onto the list at x = 8k, half a row's height above its centre line.
void DrawRowText(const graphics::Surface& text, int32_t rowTop) {
    // Centres the text in the upper half of the row: with a row height of 60 and text 20 high, it
    // starts 5 below rowTop.
    const int32_t y = rowTop + (screens::FolderRowHeight / 2 - text.height) / 2;
    graphics::BlitSurface(FolderListSurface, text, Units(8), y, 0, 0, 0, 0, graphics::ModeColourKey, 32);
}

}  // namespace

std::u16string FolderRowPath(int32_t row) {
    // Negative and too large rows also give BrowseFolder, so callers get a usable path without
    // checking the row first.
    if (row <= 0 || static_cast<size_t>(row) >= BrowseList.size()) return BrowseFolder;
    const std::u16string& text = *std::next(BrowseList.begin(), row);
    // Drops the row's leading backslash before joining: "\Jazz" below "\Music" gives
    // "\Music\Jazz". The row text must not be empty, or substr throws.
    return JoinPath(BrowseFolder, std::u16string_view(text).substr(1));
}

void BuildFolderList() {
    platform::ShowWaitCursor(true);
    FolderRowCount = BuildBrowseList();
    platform::ShowWaitCursor(false);
    DrawFolderListSurface();
}

void DrawFolderListSurface() {
    const int W = screens::LayoutWidth(), H = screens::LayoutHeight();
    const int32_t h = screens::FolderRowHeight;
    const auto rows = static_cast<int32_t>(BrowseList.size());
    FolderListLowest = ListLowestFor(rows, h, H);
    // The limits are set before the surface is made, so they match the list even if the drawing
    // below gives up.
    ListClipLowest = FolderListLowest;
    config::DebugLog(u"mY=%d bY=%d", FolderListLowest, screens::Layout.bottomBarTop);
    config::DebugLog(u"nF=%d mc=%d", rows, FolderListLowest);

    const int32_t height = H + h * (rows + 2);
    const graphics::Surface& background = screens::Skin.listBackground;
    bool drawn = background.width > 0 && background.height > 0 &&
                 graphics::ScaleSurface(FolderListSurface, background, W, height, false);
    // Without a usable background the list is drawn on a blank surface; if that fails too, the
    // surface is released and the window functions find nothing to show.
    if (!drawn && !graphics::CreateBlankSurface(FolderListSurface, W, height, 0xFF, false)) {
        graphics::ReleaseSurface(FolderListSurface, false);
        return;
    }

    // At scroll offset 0 the window starts at surface row H / 2, so the first row appears
    // Units(25) below the top of the screen.
    const int32_t y0 = Units(25) + H / 2;
    graphics::Surface text;
    if (graphics::RenderText(text, graphics::MainScreen, screens::TitleFontHeight, graphics::WeightBold,
                             graphics::TextNearBlack, BrowseFolder, graphics::TextWordBreak,
                             std::max(W - Units(16), 1), H, 0, graphics::TextWhite))
        DrawRowText(text, y0);

    const graphics::Surface& marker = screens::Skin.subfolderMarker;
    int32_t row = 1;
    // Row 0 is already drawn, so the walk starts at the second entry; the list must hold at least
    // the BrowseFolder row.
    for (auto it = std::next(BrowseList.begin()); it != BrowseList.end(); ++it, ++row) {
        const int32_t top = y0 + row * h;
        if (graphics::RenderText(text, graphics::MainScreen, screens::ListFontHeight, graphics::WeightMedium,
                                 graphics::TextNearBlack, u"   " + *it, graphics::TextSingleLine,
                                 std::max(W - Units(16), 1), h, 0, graphics::TextWhite))
            DrawRowText(text, top);
        // The marker's width is tested first, which spares the subfolder lookup for every row when
        // the skin has no marker.
        if (marker.width > 0 && HasVisibleSubfolder(FolderRowPath(row)))
            graphics::BlitSurface(FolderListSurface, marker, W - Units(8) - marker.width,
                                  top + (h / 2 - marker.height) / 2, 0, 0, 0, 0, graphics::ModeColourKey, 32);
    }
    config::DebugLog(u"loaded folder");
}

void DrawFolderWindow(int32_t clipY) {
    if (FolderListSurface.width <= 0) return;
    const int W = screens::LayoutWidth(), H = screens::LayoutHeight();
    // A larger clipY moves the window up the surface: with H = 480, clipY 0 starts at row 240 and
    // clipY 240 at row 0.
    graphics::DrawSurface(FolderListSurface, 0, 0, W, H, 0, H / 2 - clipY, graphics::ModeCopy, 32);
}

bool CaptureFolderWindow(graphics::Surface& picture, int32_t clipY) {
    if (FolderListSurface.width <= 0) return false;
    const int W = screens::LayoutWidth(), H = screens::LayoutHeight();
    return graphics::CopyRegion(picture, FolderListSurface, W, H, 0, H / 2 - clipY, 0xFF);
}

}  // namespace qmv::library
