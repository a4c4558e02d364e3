// The album table and the cover worker's passes: the table is never freed or replaced while
// a pass is inside it. A test thread stands in for the worker's pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "library/album_list.h"
#include "library/cover_worker.h"
#include "library_fixture.h"

using namespace qmv;
using namespace qmv::library;
using namespace std::chrono_literals;

namespace {

class CoverWorkerPassTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        CoverWorkerAbort = false;
        AlbumFolderList = {u"\\Music\\A", u"\\Music\\B"};
        AlbumCount = 2;
        BuildAlbumTable();
    }
};

// Waits until `done` holds; the time limit is only a guard against a hang.
template <class Done>
bool WaitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return done();
}
bool WaitFor(const std::atomic<bool>& flag) {
    return WaitFor([&] { return flag.load(); });
}

// The pass stays inside the records until the UI thread has asked to hold the passes, so
// the UI thread's call is known to meet a running pass however the threads are scheduled.
// Once asked, the pass gives a call that failed to wait a moment to replace the table
// before it looks; a call that waits cannot have returned while the pass is inside.
TEST_F(CoverWorkerPassTest, BuildAlbumTableWaitsForTheRunningPass) {
    std::atomic<bool> inside{false}, passEnded{false}, built{false};
    bool asked = false, builtDuringPass = true;
    const AlbumEntry* tableDuringPass = nullptr;
    const AlbumEntry* seenTable = nullptr;
    char16_t folderUnit = 0;
    std::thread pass([&] {
        if (!BeginCoverWorkerPass()) return;
        seenTable = AlbumTable.get();
        inside = true;
        asked = WaitFor(CoverWorkerPassesHeld);
        std::this_thread::sleep_for(20ms);
        tableDuringPass = AlbumTable.get();
        folderUnit = AlbumTable[1].folder[1];
        builtDuringPass = built;
        passEnded = true;
        EndCoverWorkerPass();
    });
    ASSERT_TRUE(WaitFor(inside));
    EXPECT_TRUE(CoverWorkerPassRunning());
    BuildAlbumTable();
    built = true;
    EXPECT_TRUE(passEnded) << "the build returned during the pass";
    EXPECT_FALSE(CoverWorkerPassRunning());
    pass.join();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(builtDuringPass);
    EXPECT_EQ(tableDuringPass, seenTable) << "the old table was replaced during the pass";
    EXPECT_EQ(folderUnit, u'M');
    EXPECT_EQ(AlbumTableSize, 6);
}

TEST_F(CoverWorkerPassTest, ReleaseAlbumTableWaitsForTheRunningPass) {
    std::atomic<bool> inside{false}, passEnded{false};
    bool asked = false;
    const AlbumEntry* tableDuringPass = nullptr;
    std::thread pass([&] {
        if (!BeginCoverWorkerPass()) return;
        inside = true;
        asked = WaitFor(CoverWorkerPassesHeld);
        std::this_thread::sleep_for(20ms);  // a release that failed to wait frees the table now
        tableDuringPass = AlbumTable.get();
        passEnded = true;
        EndCoverWorkerPass();
    });
    ASSERT_TRUE(WaitFor(inside));
    ReleaseAlbumTable();
    EXPECT_TRUE(passEnded);
    EXPECT_EQ(AlbumTable.get(), nullptr);
    pass.join();
    EXPECT_TRUE(asked);
    EXPECT_NE(tableDuringPass, nullptr) << "the table was freed during the pass";
}

TEST_F(CoverWorkerPassTest, NoPassStartsWhileTheTableIsHeld) {
    std::atomic<bool> started{false};
    HoldCoverWorkerPasses();
    std::thread pass([&] {
        if (BeginCoverWorkerPass()) {
            started = true;
            EndCoverWorkerPass();
        }
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(started);
    ReleaseCoverWorkerPasses();
    pass.join();
    EXPECT_TRUE(started);
}

TEST_F(CoverWorkerPassTest, RealWorkerPassesAndStops) {
    ASSERT_TRUE(StartCoverWorker());
    for (int i = 0; i < 20; ++i) {
        WakeCoverWorker();
        BuildAlbumTable();  // whatever the worker is doing, this neither crashes nor hangs
    }
    StopCoverWorker();
    EXPECT_FALSE(CoverWorkerPassRunning());
    // A pass woken after the stop never starts: the abort flag ends the wait.
    EXPECT_FALSE(BeginCoverWorkerPass());
}

}  // namespace
