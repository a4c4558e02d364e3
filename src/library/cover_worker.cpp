#include "library/cover_worker.h"

#include "config/log.h"

namespace qmv::library {

namespace {
platform::Thread CoverWorkerThread;

void LoadPendingAlbums() {
    // The album table is filled here once album loading exists.
}

void CoverWorkerBody() {
    platform::Event* events[] = {ThreadStart.get(), ThreadStop.get()};
    while (!CoverWorkerAbort) {
        int which = platform::WaitForAny(events);
        if (which != 0 || CoverWorkerAbort) return;
        LoadPendingAlbums();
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
    CoverWorkerAbort = true;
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

}  // namespace qmv::library
