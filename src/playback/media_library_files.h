// The platform player's own library files, moved aside while the program runs.
#pragma once

namespace qmv::playback {

void HideMediaLibrary();
void RestoreMediaLibrary();

}  // namespace qmv::playback
