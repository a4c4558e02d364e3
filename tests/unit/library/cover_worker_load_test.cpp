// The cover worker filling a 200-album table while the UI thread prepares records: every
// record is loaded exactly once, by one thread, and the UI thread only ever sees a record
// untouched or whole; a stop in the middle of a pass ends the thread within its 500 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "album_fixture.h"
#include "library/album_loading.h"
#include "library/cover_worker.h"

using namespace qmv;
using namespace qmv::library;
using namespace std::chrono_literals;

namespace {

constexpr int Albums = 200;

class CoverWorkerLoadTest : public test::AlbumTest {
protected:
    void SetUp() override {
        AlbumTest::SetUp();
        CoverWorkerAbort = false;
        ShownAlbumRecord = 0;
        std::vector<std::string> folders;
        const test::Bytes cover = test::EncodeJpeg(32, 32, 200, 100, 0);
        for (int i = 0; i < Albums; ++i) {
            std::string folder = "Music/A" + std::to_string(1000 + i);
            Put(folder + "/cover.jpg", cover);
            PutTrack(folder + "/1.mp3", "One", "Artist", "Album " + std::to_string(i));
            folders.push_back(folder);
        }
        BuildTable(folders);
    }
    void TearDown() override {
        ShownAlbumRecord = 0;
        AlbumTest::TearDown();
    }
};

TEST_F(CoverWorkerLoadTest, EveryRecordLoadedExactlyOnceWhileTheUiPrepares) {
    std::vector<int> byUi(Albums + 1, 0), byWorker(Albums + 1, 0);
    std::thread worker([&] {
        for (int i = 1; i <= Albums; ++i) byWorker[size_t(i)] += LoadAlbumEntryInWorker(AlbumTable[i]) ? 1 : 0;
    });
    // The UI thread walks the table in a shuffled order, as a user flicking through it.
    std::vector<int> order;
    for (int i = 1; i <= Albums; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        bool wasLoaded = AlbumEntryLoaded(AlbumTable[i]);
        uint8_t before = AlbumTable[i].state;
        if (i % 2) {
            PrepareAlbumEntry(i);
        } else {
            byUi[size_t(i)] += LoadAlbumEntry(AlbumTable[i]) ? 1 : 0;
        }
        if (i % 2 && !wasLoaded && before == AlbumNotLoaded && AlbumTable[i].state == AlbumLoadedOnUiThread) byUi[size_t(i)] += 1;
        // Whoever loaded it, the record is whole when the UI thread goes on with it.
        const std::string number = std::to_string(i - 1);
        const bool whole = AlbumEntryLoaded(AlbumTable[i]) &&
                           test::FieldText(AlbumTable[i].album) == u"Album " + std::u16string(number.begin(), number.end()) &&
                           AlbumTable[i].cover.width == 64;
        EXPECT_TRUE(whole) << i;
        if (!whole) break;
    }
    worker.join();
    for (int i = 1; i <= Albums; ++i) {
        uint8_t state = AlbumTable[i].state;
        EXPECT_EQ(byWorker[size_t(i)], state == AlbumLoadedByWorker ? 1 : 0) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(byUi[size_t(i)] + byWorker[size_t(i)], 1) << i;
        }
        EXPECT_TRUE(state == AlbumLoadedByWorker || state == AlbumLoadedOnUiThread) << i;
    }
}

TEST_F(CoverWorkerLoadTest, RealWorkerPassFillsTheTableAroundTheShownRecord) {
    ShownAlbumRecord = 5;
    ASSERT_TRUE(StartCoverWorker());
    // The UI thread prepares the shown record and its neighbours, then wakes the worker.
    for (int i = 4; i <= 6; ++i) PrepareAlbumEntry(i);
    WakeCoverWorker();
    int loaded = 0;
    for (int wait = 0; wait < 3000 && loaded < Albums; ++wait) {
        std::this_thread::sleep_for(10ms);
        if (wait % 50 == 49) WakeCoverWorker();  // a pulse may arrive before the worker waits
        loaded = 0;
        for (int i = 1; i <= Albums; ++i) loaded += AlbumEntryLoaded(AlbumTable[i]) ? 1 : 0;
    }
    EXPECT_TRUE(StopCoverWorker());
    EXPECT_EQ(loaded, Albums);
    for (int i = 4; i <= 6; ++i) EXPECT_EQ(AlbumTable[i].state, AlbumLoadedOnUiThread) << i;
    EXPECT_EQ(AlbumTable[7].state, AlbumLoadedByWorker);
}

TEST_F(CoverWorkerLoadTest, StopInTheMiddleOfAPassEndsWithinItsTime) {
    // Large covers make each record slow enough for the pass to be caught in its middle.
    const test::Bytes big = test::EncodeJpeg(600, 600, 10, 200, 10);
    for (int i = 0; i < Albums; ++i) Put("Music/A" + std::to_string(1000 + i) + "/cover.jpg", big);
    ASSERT_TRUE(StartCoverWorker());
    int loaded = 0;
    for (int wait = 0; wait < 1000 && loaded == 0; ++wait) {
        WakeCoverWorker();
        std::this_thread::sleep_for(5ms);
        loaded = 0;
        for (int i = 1; i <= Albums; ++i) loaded += AlbumEntryLoaded(AlbumTable[i]) ? 1 : 0;
    }
    ASSERT_GT(loaded, 0);
    EXPECT_TRUE(StopCoverWorker()) << "the thread did not end within 500 ms";
    int after = 0;
    for (int i = 1; i <= Albums; ++i) after += AlbumTable[i].state != AlbumNotLoaded ? 1 : 0;
    std::this_thread::sleep_for(100ms);
    int later = 0;
    for (int i = 1; i <= Albums; ++i) later += AlbumTable[i].state != AlbumNotLoaded ? 1 : 0;
    EXPECT_EQ(after, later) << "nothing is loaded after the stop";
    EXPECT_LT(later, Albums) << "the pass was stopped, not run through";
}

TEST_F(CoverWorkerLoadTest, PassSkipsTheShownRecordAndStopsOnAbort) {
    ShownAlbumRecord = 3;
    BuildTable({"Music/A1000", "Music/A1001", "Music/A1002", "Music/A1003"});
    EXPECT_EQ(RunCoverWorkerPass(), 5);  // ran through: AlbumCount + 1
    EXPECT_EQ(AlbumTable[3].state, AlbumNotLoaded) << "left to the UI thread";
    EXPECT_EQ(AlbumTable[4].state, AlbumLoadedByWorker);

    // With the renderer the shown record is loaded too, and its label marked for the UI.
    AlbumTableCover.openGl = true;
    ShownAlbumLabelStale = false;
    EXPECT_EQ(RunCoverWorkerPass(), 5);
    EXPECT_EQ(AlbumTable[3].state, AlbumLoadedByWorker);
    EXPECT_TRUE(ShownAlbumLabelStale);
    AlbumTableCover.openGl = false;

    BuildTable({"Music/A1000", "Music/A1001", "Music/A1002", "Music/A1003"});
    CoverWorkerAbort = true;
    EXPECT_EQ(RunCoverWorkerPass(), 1) << "stops after the first loaded record";
    EXPECT_EQ(AlbumTable[2].state, AlbumNotLoaded);
    CoverWorkerAbort = false;
}

}  // namespace
