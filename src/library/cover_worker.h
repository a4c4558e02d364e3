// The cover worker: fills the album table in the background.
//
// The UI thread pulses "ThreadStart" for a pass and "ThreadStop" to end the thread; the
// abort flag is written by the UI thread and read by the worker between records.
#pragma once

#include <atomic>
#include <memory>

#include "platform/threads.h"

namespace qmv::library {

inline std::atomic<bool> CoverWorkerAbort{false};
inline std::unique_ptr<platform::Event> ThreadStart;
inline std::unique_ptr<platform::Event> ThreadStop;

// Creates both events and starts the thread; false when the thread cannot be started.
bool StartCoverWorker();
// Sets the abort flag, pulses "ThreadStop", gives the thread 500 ms, closes the events.
void StopCoverWorker();
// Starts a pass over the album table.
void WakeCoverWorker();
// Builds the picture of the current album's track list for the now-playing screen.
void DrawAlbumTrackPanel();

}  // namespace qmv::library
