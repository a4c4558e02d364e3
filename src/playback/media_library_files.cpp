#include "playback/media_library_files.h"

namespace qmv::playback {

void HideMediaLibrary() {}
void RestoreMediaLibrary() {}

}  // namespace qmv::playback
