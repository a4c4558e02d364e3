// Where music is looked for and how folders are walked into the library's lists.
#pragma once

#include <string>

namespace qmv::library {

// The music root used when none is configured.
std::u16string FindDefaultMusicFolder();

}  // namespace qmv::library
