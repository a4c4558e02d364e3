// Where music is looked for and how folders are walked into the library's lists.
#pragma once

#include <string>

namespace qmv::library {

inline std::u16string MusicRoot;          // the folder whose tree is the library
inline std::u16string BrowseFolder;       // the folder the folder browser shows
inline std::u16string BrowseFolderAtStart;  // BrowseFolder as start-up derived it

// The music root used when none is configured.
std::u16string FindDefaultMusicFolder();

// The folder part of a path: everything before its last backslash, "\" when that is the
// leading one.
std::u16string FolderPartOf(std::u16string_view path);

}  // namespace qmv::library
