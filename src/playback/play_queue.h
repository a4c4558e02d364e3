// Which track plays next: the queue cursor, shuffle and repeat. UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::playback {

inline int32_t CurrentTrackIndex = -1;  // position in the play queue; -1 none

void AdvanceTrack();
void NextTrack();
void PreviousTrack();
void RandomTrack();

// Path of the current track; empty when there is none.
std::u16string CurrentTrackPath();

}  // namespace qmv::playback
