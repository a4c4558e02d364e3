// The folder browser and the music list.
#pragma once

#include <cstdint>

namespace qmv::library {

// The scroll offset of the music list and the folder browser on screen (pixels, 0 at the
// top, negative when scrolled up) and its lowest value; 0 when the rows fit. The kinetic
// scrolling moves ListClipY; the list screens set both when they build their rows.
inline int32_t ListClipY = 0;
inline int32_t ListClipLowest = 0;

// Scans MusicRoot again; the number of tracks found.
int RescanLibrary();
void DrawMusicList();
void DrawFolderList();
// Darkens the pressed row of either list, when one is pressed.
void DrawPressedRows();

// Pointer input of the folder browser (ScreenMode 0) and the music list (1).
void ListPenDown(int x, int y);
void ListPenUp(int x, int y);

}  // namespace qmv::library
