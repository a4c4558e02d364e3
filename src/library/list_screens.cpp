#include "library/list_screens.h"

#include "library/album_list.h"
#include "library/storage.h"

namespace qmv::library {

void ListPenDown(int, int) {}
void ListPenUp(int, int) {}

int RescanLibrary() {
    LibraryTrackList.clear();
    return ScanLibrary(MusicRoot);
}
void DrawMusicList() {}
void DrawFolderList() {}
void DrawPressedRows() {}

}  // namespace qmv::library
