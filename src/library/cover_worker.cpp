#include "library/cover_worker.h"

#include <condition_variable>
#include <mutex>

#include "config/log.h"

namespace qmv::library {

namespace {
platform::Thread CoverWorkerThread;

// Between the worker and the UI thread: whether a pass runs, and how many holds the UI
// thread has on the passes. Both change only under PassMutex; PassChanged tells the
// other side.
std::mutex PassMutex;
std::condition_variable PassChanged;
bool PassRunning = false;
int PassHolds = 0;

void LoadPendingAlbums() {
    // The album table is filled here once album loading exists.
}

void CoverWorkerBody() {
    platform::Event* events[] = {ThreadStart.get(), ThreadStop.get()};
    while (!CoverWorkerAbort) {
        int which = platform::WaitForAny(events);
        if (which != 0 || CoverWorkerAbort) return;
        if (!BeginCoverWorkerPass()) return;
        LoadPendingAlbums();
        EndCoverWorkerPass();
    }
}
}  // namespace

bool StartCoverWorker() {
    ThreadStart = std::make_unique<platform::Event>(true, false, u"ThreadStart");
    ThreadStop = std::make_unique<platform::Event>(true, false, u"ThreadStop");
    CoverWorkerAbort = false;
    return CoverWorkerThread.Start(CoverWorkerBody);
}

void StopCoverWorker() {
    {
        std::lock_guard<std::mutex> lock(PassMutex);
        CoverWorkerAbort = true;
    }
    PassChanged.notify_all();  // a worker waiting for a hold to end gives up
    if (ThreadStop) ThreadStop->Pulse();
    if (!CoverWorkerThread.Join(500)) {
        // The worker is left to end with the process; it may still hold the events, so
        // they are kept alive with it.
        CoverWorkerThread.Abandon();
        (void)ThreadStart.release();
        (void)ThreadStop.release();
        return;
    }
    ThreadStart.reset();
    ThreadStop.reset();
}

void WakeCoverWorker() {
    if (ThreadStart) ThreadStart->Pulse();
}

// The track-list picture comes with the album loading.
void DrawAlbumTrackPanel() {}

bool BeginCoverWorkerPass() {
    std::unique_lock<std::mutex> lock(PassMutex);
    PassChanged.wait(lock, [] { return PassHolds == 0 || CoverWorkerAbort; });
    if (CoverWorkerAbort) return false;
    PassRunning = true;
    return true;
}

void EndCoverWorkerPass() {
    {
        std::lock_guard<std::mutex> lock(PassMutex);
        PassRunning = false;
    }
    PassChanged.notify_all();
}

void HoldCoverWorkerPasses() {
    std::unique_lock<std::mutex> lock(PassMutex);
    ++PassHolds;
    PassChanged.wait(lock, [] { return !PassRunning; });
}

void ReleaseCoverWorkerPasses() {
    {
        std::lock_guard<std::mutex> lock(PassMutex);
        if (PassHolds > 0) --PassHolds;
    }
    PassChanged.notify_all();
}

bool CoverWorkerPassRunning() {
    std::lock_guard<std::mutex> lock(PassMutex);
    return PassRunning;
}

}  // namespace qmv::library
