// Playing and pausing the current track, its position and its times. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::playback {

inline bool PlaybackPaused = true;
inline bool TrackStarted = false;        // some track has been handed to the player
inline int32_t PositionSeconds = 0;      // last position read from the player
inline bool SeekPending = false;         // a seek target waits for the player
inline int32_t SeekTargetSeconds = 0;
inline int32_t TrackDurationSeconds = 0;
inline bool JustStarted = false;         // suppresses one automatic advance after a stop
inline uint32_t TrackStartTick = 0;      // tick count of the last track start

void TogglePause();
void RefreshInfoFromPlayer();
void ApplyPendingSeek();
// Arms the one-second position timer 1034.
void StartPositionTimer();
// Tick of 1034: reads the position and redraws the time texts.
void OnPositionTimer();

// Older platform generation, command 204 after the player stopped: true when the stop is
// the end of the track (more than 1500 ms after its start) and not the stop that loading
// a new track causes. Clears JustStarted when it was set.
bool StopMeansTrackEnded();

}  // namespace qmv::playback
