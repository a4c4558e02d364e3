#include "playback/play_queue.h"

namespace qmv::playback {

// The queue is built from the library list; until it exists there is nothing to move to.
void AdvanceTrack() {}
void NextTrack() {}
void PreviousTrack() {}
void RandomTrack() {}

std::u16string CurrentTrackPath() { return {}; }

}  // namespace qmv::playback
