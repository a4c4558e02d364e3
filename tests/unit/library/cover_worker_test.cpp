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

// Waits (generously) until the flag is set.
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(10ms);
    return flag;
}

TEST_F(CoverWorkerPassTest, BuildAlbumTableWaitsForTheRunningPass) {
    std::atomic<bool> inside{false}, passEnded{false};
    const AlbumEntry* seenTable = nullptr;
    std::thread pass([&] {
        ASSERT_TRUE(BeginCoverWorkerPass());
        inside = true;
        seenTable = AlbumTable.get();
        std::this_thread::sleep_for(100ms);  // inside the records
        // The table the pass started on is still the one in place.
        EXPECT_EQ(AlbumTable.get(), seenTable);
        EXPECT_EQ(AlbumTable[1].folder[1], u'M');
        passEnded = true;
        EndCoverWorkerPass();
    });
    ASSERT_TRUE(WaitFor(inside));
    EXPECT_TRUE(CoverWorkerPassRunning());
    BuildAlbumTable();
    EXPECT_TRUE(passEnded) << "the old table was replaced during the pass";
    EXPECT_FALSE(CoverWorkerPassRunning());
    pass.join();
    EXPECT_EQ(AlbumTableSize, 6);
}

TEST_F(CoverWorkerPassTest, ReleaseAlbumTableWaitsForTheRunningPass) {
    std::atomic<bool> inside{false}, passEnded{false};
    std::thread pass([&] {
        ASSERT_TRUE(BeginCoverWorkerPass());
        inside = true;
        std::this_thread::sleep_for(100ms);
        EXPECT_NE(AlbumTable.get(), nullptr);
        passEnded = true;
        EndCoverWorkerPass();
    });
    ASSERT_TRUE(WaitFor(inside));
    ReleaseAlbumTable();
    EXPECT_TRUE(passEnded);
    EXPECT_EQ(AlbumTable.get(), nullptr);
    pass.join();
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
