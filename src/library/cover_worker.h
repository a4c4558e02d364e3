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
#include <cstdint>
#include <memory>

#include "platform/threads.h"

namespace qmv::library {

// Written by the UI thread (set when the album-flip view is left and at shutdown), cleared
// by the worker when a pass starts, read by the worker between records.
inline std::atomic<bool> CoverWorkerAbort{false};
// The record the album-flip view shows: written by the UI thread, read by the worker,
// which leaves that record to the UI thread outside OpenGL mode.
inline std::atomic<int32_t> ShownAlbumRecord{0};
// Posted by the worker to the main window when it has loaded a record the album-flip view
// shows (the shown one or a neighbour it draws at rest: three each side with OpenGL, two in
// software), so that the view draws it at once; wParam: the record. Records out of sight
// post nothing.
inline constexpr uint32_t AlbumLoadedMessage = 32910;
inline std::unique_ptr<platform::Event> ThreadStart;
inline std::unique_ptr<platform::Event> ThreadStop;

// Creates both events and starts the thread; false when the thread cannot be started.
bool StartCoverWorker();
// Sets the abort flag, signals "ThreadStop", gives the thread 500 ms (it stops after the
// record it is loading), then gives it up; closes the events.
// True when the thread ended within the time.
bool StopCoverWorker();
// Starts a pass over the album table.
void WakeCoverWorker();
// Runs one pass over the album table on the calling thread (the worker's own body; tests
// call it directly): every record not yet loaded is loaded, except, outside OpenGL mode,
// the one the view shows; each one in the view's sight posts AlbumLoadedMessage; stops
// after a record when the abort flag is set. The index at which it ended (AlbumCount + 1
// when it ran through).
int32_t RunCoverWorkerPass();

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
// True from the moment the UI thread asks to hold the passes (it may still be waiting for
// the running one to end) until the last release.
bool CoverWorkerPassesHeld();

}  // namespace qmv::library
