// The library's lists: the display list, the play queue and the album table.
#pragma once

namespace qmv::library {

void BuildDisplayList();
void ClearDisplayList();
// Timer 1041 after the first show: loads the track that was current at the last exit.
void RestoreLastTrack();

}  // namespace qmv::library
