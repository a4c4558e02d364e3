#include "library/list_screens.h"

#include "library/album_list.h"
#include "library/storage.h"

namespace qmv::library {

int RescanLibrary() {
    LibraryTrackList.clear();
    return ScanLibrary(MusicRoot);
}
void DrawMusicList() {}
void DrawFolderList() {}
void DrawPressedRows() {}

}  // namespace qmv::library
