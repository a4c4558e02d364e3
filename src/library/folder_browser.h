// The folder browser's list: BrowseFolder on its first row, then its visible subfolders,
// drawn once into one tall surface whose window the screen shows. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/surface.h"

namespace qmv::library {

// W wide and H + FolderRowHeight x (rows + 2) high; the screen shows the W x H window that
// starts at its row H / 2 - ListClipY.
inline graphics::Surface FolderListSurface;
inline int32_t FolderRowCount = 0;  // rows of BrowseList, BrowseFolder's own included
inline int32_t FolderListLowest = 0;

// The full path of a BrowseList row ("\name" below BrowseFolder; row 0 is BrowseFolder).
std::u16string FolderRowPath(int32_t row);

// BuildBrowseList under the busy cursor, then the folder list drawn into
// FolderListSurface and its scroll limits set.
void BuildFolderList();
// Draws FolderListSurface from BrowseList.
void DrawFolderListSurface();
// The window of the folder list at scroll offset `clipY`, into the back buffer.
void DrawFolderWindow(int32_t clipY);
// The same window as a W x H picture; false when there is no folder list.
bool CaptureFolderWindow(graphics::Surface& picture, int32_t clipY);

}  // namespace qmv::library
