#include "library/list_screens.h"

namespace qmv::library {

int RescanLibrary() { return 0; }
void DrawMusicList() {}
void DrawFolderList() {}
void DrawPressedRows() {}

}  // namespace qmv::library
