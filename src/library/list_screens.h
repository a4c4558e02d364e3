// The folder browser (ScreenMode 0) and the music list (ScreenMode 1): the operations that
// switch between them, their taps, their bottom bar and its quit question, and the slides
// to the now-playing screen. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "library/folder_browser.h"
#include "library/music_list.h"
#include "library/storage.h"
#include "screens/scroll_views.h"

namespace qmv::library {

// The lists' scroll offset and its lowest value are the scroll views' (screens/scroll_views.h).
using screens::ListClipLowest;
using screens::ListClipY;

// BrowseFolder before the last tap in the folder browser; start-up sets it to BrowseFolder.
inline std::u16string& SavedBrowseFolder = BrowseFolderAtStart;

// A rectangle [x0, x1) x [y0, y1).
struct RowRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(int32_t x, int32_t y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
    bool operator==(const RowRect&) const = default;
};

// The row pressed at pen-down in either list, darkened on every frame while the press is
// still a tap; and the music row of the last tap that started a track.
inline bool MusicRowPressed = false;
inline RowRect PressedMusicRect;
inline bool FolderRowPressed = false;
inline RowRect PressedFolderRect;
inline RowRect TappedMusicRect;

// Geometry of the two lists for a layout shift (k = 1 << shift); rows are 28k high. Music
// rows are drawn from 48k but taps count from MusicListTop = 50k; folder row r's top is at
// 25k + r x 28k + clipY.
int32_t MusicListTopFor(int shift);
// The music row a tap at y selects; -1 above the first row.
int32_t MusicRowAtTap(int32_t y, int32_t clipY, int shift);
// The folder row a tap at y selects; -1 above the first row.
int32_t FolderRowAtTap(int32_t y, int32_t clipY, int shift);
// The rectangle a press at y darkens, from x0 to x1: a row's height on the 28k grid that
// starts at 20k + clipY. The folder browser's rows.
RowRect PressedRowRect(int32_t y, int32_t clipY, int shift, int32_t x0, int32_t x1);
// Music-list row `row` as drawn (48k + clipY + row x 28k), from x0 to x1. A press darkens
// the row its tap would start: taps count from 50k, so the lowest 2k of each drawn row
// belong to the row above, and the darkened rectangle follows the tap, not the grid.
RowRect MusicRowRect(int32_t row, int32_t clipY, int shift, int32_t x0, int32_t x1);
// The lowest scroll offset of a list of `rows` rows of `rowHeight` on a screen `height`
// high: half the screen above the end of the last row; 0 when the rows fit.
int32_t ListLowestFor(int32_t rows, int32_t rowHeight, int32_t height);
// The scroll indicator's scale and height for a list whose lowest offset is `lowest`.
void HandScrollLimitsToIndicator(int32_t lowest, int32_t height);

// Scans MusicRoot again and prepares the music list's title and limits; the number of
// tracks found. ListClipY and SavedMusicClipY become 0.
int RescanLibrary();
// BrowseFolder becomes MusicRoot, which is scanned; slides to the music list.
void SelectBrowseFolderAsRoot();
// Writes MusicRoot to the setting "LastFolder".
void SaveLastFolder();

// The frame composition's parts: the music list at ListClipY, the folder list's window,
// and the pressed rows.
void DrawMusicList();
void DrawFolderList();
void DrawPressedRows();

// Pointer input of the folder browser (ScreenMode 0) and the music list (1).
void ListPenDown(int x, int y);
void ListPenUp(int x, int y);

// The list screens' state back to rest (tests).
void ResetListScreens();

}  // namespace qmv::library
