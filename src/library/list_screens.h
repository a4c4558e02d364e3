// The folder browser and the music list.
#pragma once

namespace qmv::library {

// Scans MusicRoot again; the number of tracks found.
int RescanLibrary();
void DrawMusicList();
void DrawFolderList();
// Darkens the pressed row of either list, when one is pressed.
void DrawPressedRows();

}  // namespace qmv::library
