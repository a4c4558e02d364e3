// The cover worker: fills the album table in the background.
//
// The UI thread pulses "ThreadStart" for a pass and "ThreadStop" to end the thread; the
// abort flag is written by the UI thread and read by the worker between records.
//
// A pass is the worker's time inside the album table's records. The UI thread must not free
// or replace the table during one: it holds the passes off (waiting for a running one to
// end) while it does, and a pass that is woken meanwhile starts only after the release.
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

// The worker's side: marks a pass as running, first waiting while the UI thread holds the
// passes off; false (and no pass) when the abort flag was set meanwhile. Each true is
// followed by EndCoverWorkerPass.
bool BeginCoverWorkerPass();
void EndCoverWorkerPass();

// The UI thread's side, around freeing or replacing the album table: waits until a running
// pass has ended and keeps new ones from starting until the matching release. Holds nest.
void HoldCoverWorkerPasses();
void ReleaseCoverWorkerPasses();
bool CoverWorkerPassRunning();

}  // namespace qmv::library
