// The path helpers, the display list, the play queue and the album table over a small
// scanned library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/album_list.h"
#include "library/storage.h"
#include "library_fixture.h"
#include "platform/text.h"

using namespace qmv;
using namespace qmv::library;
using qmv::test::LibraryTest;

namespace {

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(text); }

TEST(FolderOfPath, Table) {
    struct Case { const char16_t* path; const char16_t* folder; };
    // The cut is made at the last backslash, so a trailing one is simply dropped. When that
    // backslash is the first character, or there is none, the result is the root.
    for (auto [path, folder] : {Case{u"\\", u"\\"}, {u"\\a", u"\\"}, {u"\\a\\b", u"\\a"},
                                {u"\\x.mp3", u"\\"}, {u"\\Music\\A\\x.mp3", u"\\Music\\A"},
                                {u"\\Music\\", u"\\Music"}, {u"", u"\\"}})
        EXPECT_EQ(FolderOfPath(path), folder) << Utf8(path);
}

TEST(FolderOfPath, StaysWithinAPathBuffer) {
    // The second backslash stands at index 301 here and is lost when the path is cut. In the path
    // below it stands at index 251 and survives, so the folder comes out whole.
    std::u16string longPath = u"\\" + std::u16string(300, u'a') + u"\\b";
    EXPECT_EQ(FolderOfPath(longPath), u"\\");  // the cut copy has no second backslash
    std::u16string fits = u"\\" + std::u16string(250, u'a') + u"\\b.mp3";
    EXPECT_EQ(FolderOfPath(fits), u"\\" + std::u16string(250, u'a'));
}

TEST(NameOfPath, Table) {
    struct Case { const char16_t* path; const char16_t* name; };
    for (auto [path, name] : {Case{u"\\Music\\Song.mp3", u"Song.mp3"}, {u"\\Song.mp3", u"Song.mp3"},
                              {u"\\Music\\", u""}, {u"\\", u""}, {u"", u""}, {u"\\a\\b\\c", u"c"}})
        EXPECT_EQ(NameOfPath(path), name) << Utf8(path);
}

TEST(PlayQueueEntry, PlayCountWrapsFrom255To0) {
    // Starting at 254 shows both sides of the wrap: 255 is still counted, and the next start gives
    // 0.
    PlayQueueEntry entry{u"\\a.mp3", 254};
    CountStart(entry);
    EXPECT_EQ(entry.PlayCount, 255);
    CountStart(entry);
    EXPECT_EQ(entry.PlayCount, 0);
    CountStart(entry);
    EXPECT_EQ(entry.PlayCount, 1);
}

// Three albums with five tracks.
class AlbumListTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Made out of order and in mixed case on purpose. The scan sorts without regard to case,
        // so the tracks are alpha\a.wav, Beta\1.mp3, Beta\2.mp3, Gamma\g.wma and Gamma\h.mp3, at 0
        // to 4. Other lies outside the root and is not counted.
        MakeFile("Music/Beta/2.mp3");
        MakeFile("Music/Beta/1.mp3");
        MakeFile("Music/alpha/a.wav");
        MakeFile("Music/Gamma/g.wma");
        MakeFile("Music/Gamma/h.mp3");
        MakeFile("Other/o.mp3");
        MusicRoot = u"\\Music";
        ASSERT_EQ(ScanLibrary(MusicRoot), 5);
        app::ALmaximum = 10;
    }
    void TearDown() override {
        app::ALmaximum = 0;
        LibraryTest::TearDown();
    }
};

// A library large enough to be copied in two halves at once comes out whole and in order,
// an odd count included.
TEST_F(AlbumListTest, LargeLibraryIsCopiedWholeAndInOrder) {
    for (int tracks : {8192, 20001}) {
        LibraryTrackList.clear();
        for (int i = 0; i < tracks; ++i)
            LibraryTrackList.push_back(u"\\Music\\A\\" + platform::FromUtf8(std::to_string(i)) + u".mp3");
        // The count is kept apart from the list, so a test that fills the list by hand has to set
        // both.
        LibraryTrackCount = tracks;
        BuildDisplayList();
        EXPECT_EQ(DisplayList, LibraryTrackList) << tracks;
    }
}

TEST_F(AlbumListTest, DisplayListCopiesTheLibraryAndResetsTheRowCache) {
    // Stale values in the cache, and an old track in the list below, show that building replaces
    // what was there instead of adding to it.
    RowCache = {16, 12, true};
    DisplayList.push_back(u"\\old.mp3");
    BuildDisplayList();
    EXPECT_EQ(DisplayList, LibraryTrackList);
    EXPECT_EQ(DisplayList.front(), u"\\Music\\alpha\\a.wav");
    EXPECT_EQ(RowCache.size, 5);  // fewer tracks than rows
    EXPECT_EQ(RowCache.firstRow, 0);
    EXPECT_FALSE(RowCache.filled);
    LibraryTrackList.clear();  // a copy, not a view
    EXPECT_EQ(DisplayList.size(), 5u);

    struct Case { int32_t rowsOnScreen; int32_t tracks; int32_t size; };
    // The size is the smallest of the rows on screen, 16 and the track count: 30 rows and 40
    // tracks give 16. The library list is empty by now, so the number comes from LibraryTrackCount
    // and not from the list.
    for (auto [rows, tracks, size] : {Case{10, 40, 10}, {30, 40, 16}, {30, 3, 3}, {30, 0, 0}}) {
        app::ALmaximum = rows;
        LibraryTrackCount = tracks;
        BuildDisplayList();
        EXPECT_EQ(RowCache.size, size) << rows << " " << tracks;
    }
    ClearDisplayList();
    EXPECT_TRUE(DisplayList.empty());
}

TEST_F(AlbumListTest, PlayQueueFollowsTheLibraryWithFreshCounts) {
    PlayQueue.push_back({u"\\old.mp3", 9});
    BuildPlayQueue();
    EXPECT_EQ(PlayQueueCount, 5);
    ASSERT_EQ(PlayQueue.size(), 5u);
    auto track = LibraryTrackList.begin();
    for (const PlayQueueEntry& entry : PlayQueue) {
        EXPECT_EQ(entry.path, *track++);
        EXPECT_EQ(entry.PlayCount, 0);
    }
    // Walked backwards as well.
    EXPECT_EQ(PlayQueue.rbegin()->path, u"\\Music\\Gamma\\h.mp3");
}

TEST_F(AlbumListTest, ThreeAlbumsStillGiveSixRecords) {
    BuildPlayQueue();
    ASSERT_TRUE(AlbumTableBuilt);
    ASSERT_EQ(AlbumTableSize, 6);
    // Record 0 has no folder and the albums start at record 1, so three albums fill records 1 to
    // 3, while 4 and 5 stay blank.
    EXPECT_EQ(std::u16string(AlbumTable[0].folder), u"");
    EXPECT_EQ(std::u16string(AlbumTable[1].folder), u"\\Music\\alpha");
    EXPECT_EQ(std::u16string(AlbumTable[2].folder), u"\\Music\\Beta");
    EXPECT_EQ(std::u16string(AlbumTable[3].folder), u"\\Music\\Gamma");
    for (int32_t i = 0; i < AlbumTableSize; ++i) {
        EXPECT_EQ(AlbumTable[i].state.load(), AlbumNotLoaded) << i;
        if (i >= 4) {
            EXPECT_EQ(AlbumTable[i].folder[0], u'\0') << i;
        }
    }
}

TEST_F(AlbumListTest, TableSizesFollowTheAlbumCount) {
    struct Case { int32_t albums; int32_t size; };
    // The size is the album count plus one, but at least 6: 5 albums just fit, and 6 need 7
    // records.
    for (auto [albums, size] : {Case{0, 6}, {4, 6}, {5, 6}, {6, 7}, {20, 21}}) {
        AlbumFolderList.clear();
        for (int32_t i = 0; i < albums; ++i) AlbumFolderList.push_back(u"\\A" + platform::FromUtf8(std::to_string(i)));
        AlbumCount = albums;
        BuildAlbumTable();
        EXPECT_EQ(AlbumTableSize, size) << albums;
        if (albums > 0) {
            EXPECT_EQ(std::u16string(AlbumTable[albums].folder), AlbumFolderList.back());
        }
    }
}

TEST_F(AlbumListTest, CurrentAlbumFromTheCurrentEntrysFolder) {
    BuildPlayQueue();
    auto entry = PlayQueue.begin();
    std::advance(entry, 1);  // \Music\Beta\1.mp3
    CurrentQueueEntry = &*entry;
    FindCurrentAlbumIndex();
    // The index counts from 0 in the folder list, where Beta is second; its record in the album
    // table is number 2.
    EXPECT_EQ(CurrentAlbumIndex, 1);

    // This entry is not part of the queue, so the album is found by the folder of its path alone,
    // and in any letter case.
    PlayQueueEntry otherCase{u"\\MUSIC\\gamma\\h.mp3", 0};
    CurrentQueueEntry = &otherCase;
    FindCurrentAlbumIndex();
    EXPECT_EQ(CurrentAlbumIndex, 2);

    PlayQueueEntry elsewhere{u"\\Other\\o.mp3", 0};
    CurrentQueueEntry = &elsewhere;
    FindCurrentAlbumIndex();
    EXPECT_EQ(CurrentAlbumIndex, 2);  // unchanged
    // The pointer aims at a local of this test and must not outlive it.
    CurrentQueueEntry = nullptr;
}

TEST_F(AlbumListTest, ARescanWithMoreAlbumsDoesNotWalkPastTheTable) {
    BuildPlayQueue();
    // Folders 10 to 21. The one looked up below is the last of the twelve, well beyond the six
    // records of the old table.
    for (int i = 0; i < 12; ++i) MakeFile("Many/" + std::to_string(10 + i) + "/t.mp3");
    LibraryTrackList.clear();
    ASSERT_EQ(ScanLibrary(u"\\Many"), 12);
    ASSERT_EQ(AlbumTableSize, 6);  // the old table stays until the queue is built again
    PlayQueueEntry entry{u"\\Many\\21\\t.mp3", 0};
    CurrentQueueEntry = &entry;
    CurrentAlbumIndex = 0;
    FindCurrentAlbumIndex();
    EXPECT_EQ(CurrentAlbumIndex, 0);
    CurrentQueueEntry = nullptr;
}

TEST_F(AlbumListTest, RestoreOutsideTheRootBuildsTheQueueAndNothingElse) {
    config::LastMusic = u"\\Other\\o.mp3";
    // A marker value: had the restore set the root, it would show.
    PlayQueueRoot = u"\\Before";
    RestoreLastTrack();
    EXPECT_EQ(PlayQueue.size(), 5u);
    EXPECT_EQ(playback::CurrentTrackIndex, -1);
    EXPECT_EQ(PlayQueueRoot, u"\\Before");
    // BuildPlayQueue leaves the album table built, as the tests above show; here the queue is
    // filled without it.
    EXPECT_FALSE(AlbumTableBuilt);
    EXPECT_EQ(CurrentQueueEntry, nullptr);
}

TEST_F(AlbumListTest, RestoreOfAMissingFileOrAnEmptyLibraryDoesNothing) {
    config::LastMusic = u"\\Music\\Beta\\gone.mp3";
    RestoreLastTrack();
    EXPECT_TRUE(PlayQueue.empty());
    config::LastMusic = u"\\Music\\Beta\\1.mp3";
    // The list still holds its five tracks, so it is the count of zero that stops the restore.
    LibraryTrackCount = 0;
    RestoreLastTrack();
    EXPECT_TRUE(PlayQueue.empty());
    EXPECT_EQ(playback::CurrentTrackIndex, -1);
}

TEST_F(AlbumListTest, RestoreMakesTheLastTrackCurrent) {
    config::LastMusic = u"\\music\\BETA\\2.mp3";  // found whatever the case
    MakeFile("music/BETA/2.mp3");  // the host's names are case-sensitive
    RestoreLastTrack();
    // Tracks count from 0 in library order: a.wav, 1.mp3, 2.mp3.
    EXPECT_EQ(playback::CurrentTrackIndex, 2);
    EXPECT_EQ(PlayQueueCount, 5);
    ASSERT_NE(CurrentQueueEntry, nullptr);
    // The entry has the library's spelling of the path, not the one stored in the setting.
    EXPECT_EQ(CurrentQueueEntry->path, u"\\Music\\Beta\\2.mp3");
    // Restoring a track counts as one start of it.
    EXPECT_EQ(CurrentQueueEntry->PlayCount, 1);
    EXPECT_EQ(PlayQueueRoot, u"\\Music");
    EXPECT_TRUE(AlbumTableBuilt);
    EXPECT_EQ(AlbumTableSize, 6);
}

}  // namespace
