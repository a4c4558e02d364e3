#include "library/cover_worker.h"

#include <condition_variable>
#include <mutex>

#include "config/log.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "platform/window.h"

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

// Set by StopCoverWorker (UI thread), read by the worker: unlike the abort flag, which a
// new pass clears, it stays set until the worker is started again.
std::atomic<bool> StopRequested{false};

bool PassShouldStop() { return CoverWorkerAbort.load() || StopRequested.load(); }

// The view shows record `record` now: the renderer's row shows three albums each side of
// the shown one, the software row at rest two (the third comes in only with a frame that is
// drawn anyway).
bool InSight(int32_t record) {
    const int32_t shown = ShownAlbumRecord.load();
    const int32_t reach = AlbumTableCover.openGl ? 3 : 2;
    return shown > 0 && record >= shown - reach && record <= shown + reach;
}

void AlbumLoaded(int32_t record) {
    if (InSight(record) && platform::MainWindow)
        platform::PostMessage(platform::MainWindow, AlbumLoadedMessage, static_cast<platform::WParam>(record));
}

void CoverWorkerBody() {
    platform::Event* events[] = {ThreadStart.get(), ThreadStop.get()};
    for (;;) {
        ThreadStart->Reset();
        if (StopRequested) return;
        int which = platform::WaitForAny(events);
        if (which == 1 || StopRequested) return;
        if (which != 0) {
            config::DebugLog(u"Error: DrawMusicFileEvent");
            return;
        }
        CoverWorkerAbort = false;
        if (!BeginCoverWorkerPass()) {
            if (StopRequested) return;
            continue;  // the view was left while the table was held: no pass this time
        }
        RunCoverWorkerPass();
        EndCoverWorkerPass();
    }
}
}  // namespace

int32_t RunCoverWorkerPass() {
    config::DebugLog(u"AF cache start");
    // The table's size and folders change only while passes are held off (BuildAlbumTable),
    // so they are read here without a lock; records with a folder are the albums.
    int32_t i = 1;
    for (; AlbumTable && i < AlbumTableSize && AlbumTable[i].folder[0] != u'\0'; ++i) {
        AlbumEntry& entry = AlbumTable[i];
        if (AlbumTableCover.openGl) {
            if (!LoadAlbumEntryInWorker(entry)) continue;
            if (i == ShownAlbumRecord.load()) ShownAlbumLabelStale = true;
            config::DebugLog(u"AF cacheing %d", i);
        } else {
            if (entry.state.load(std::memory_order_acquire) != AlbumNotLoaded || i == ShownAlbumRecord.load()) continue;
            config::DebugLog(u"AF cacheing %d", i);
            if (!LoadAlbumEntryInWorker(entry)) continue;
        }
        AlbumLoaded(i);
        if (PassShouldStop()) break;
    }
    config::DebugLog(u"AF cache end %d", i);
    return i;
}

bool StartCoverWorker() {
    ThreadStart = std::make_unique<platform::Event>(true, false, u"ThreadStart");
    ThreadStop = std::make_unique<platform::Event>(true, false, u"ThreadStop");
    CoverWorkerAbort = false;
    StopRequested = false;
    return CoverWorkerThread.Start(CoverWorkerBody);
}

bool StopCoverWorker() {
    {
        std::lock_guard<std::mutex> lock(PassMutex);
        CoverWorkerAbort = true;
        StopRequested = true;
    }
    PassChanged.notify_all();  // a worker waiting for a hold to end gives up
    // Set rather than pulsed: a worker between two waits still finds it.
    if (ThreadStop) ThreadStop->Set();
    if (!CoverWorkerThread.Join(500)) {
        // The worker is left to end with the process; it may still hold the events, so
        // they are kept alive with it.
        CoverWorkerThread.Abandon();
        (void)ThreadStart.release();
        (void)ThreadStop.release();
        return false;
    }
    ThreadStart.reset();
    ThreadStop.reset();
    StopRequested = false;  // the thread has ended; the abort flag stays set
    return true;
}

void WakeCoverWorker() {
    if (ThreadStart) ThreadStart->Pulse();
}

bool BeginCoverWorkerPass() {
    std::unique_lock<std::mutex> lock(PassMutex);
    PassChanged.wait(lock, [] { return PassHolds == 0 || PassShouldStop(); });
    if (PassShouldStop()) return false;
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

bool CoverWorkerPassesHeld() {
    std::lock_guard<std::mutex> lock(PassMutex);
    return PassHolds > 0;
}

}  // namespace qmv::library
