// The program's folders for a benchmark run in one process: a fresh device root with its
// settings file inside, and the build folder's skin as the program folder.
#pragma once

#include <string>

namespace qmv::bench {

// Points QMV_ROOT at a new temporary folder (QMV_CONFIG at "config" in it) and, unless it is
// set already, QMV_HOME at the build folder above this benchmark; the paths and the
// settings are read anew. Returns the root.
std::string UseFreshRootAndBuildSkin();

}  // namespace qmv::bench
