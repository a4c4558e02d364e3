// The folder browser and the music list.
#pragma once

namespace qmv::library {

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
