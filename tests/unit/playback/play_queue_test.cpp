// The play queue over small generated libraries, with a player double that records calls.
#include <set>

#include "unit/playback/playback_fixture.h"

using namespace qmv;
using namespace qmv::playback;

namespace {

class PlayQueue : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseRecordingPlayer();
        // Queue: 0 A\1, 1 A\2, 2 A\3, 3 B\1, 4 B\2.
        BuildLibrary({"A/1.mp3", "A/2.mp3", "A/3.mp3", "B/1.mp3", "B/2.mp3"});
        ASSERT_EQ(library::PlayQueueCount, 5);
    }

    // Playback running (or paused) at queue entry `index`.
    void StartAt(int32_t index, bool paused) {
        StartQueueAt(index);
        ASSERT_EQ(CurrentTrackIndex, index);
        ASSERT_FALSE(PlaybackPaused);
        if (paused) TogglePause();
        log_.calls.clear();
        log_.urls.clear();
    }

    std::u16string LoadedUrl() const { return log_.urls.empty() ? u"" : log_.urls.back(); }
    static std::u16string Track(const char* name) { return u"\\Music\\" + platform::FromUtf8(name); }
    bool Called(const std::string& call) const {
        return std::find(log_.calls.begin(), log_.calls.end(), call) != log_.calls.end();
    }
};

TEST_F(PlayQueue, EndOfTheQueueAndOfAnAlbumByRepeatMode) {
    struct Case {
        int32_t from;
        uint8_t repeat;
        bool paused;
        int32_t to;
        bool pausedAfter;
        bool restarted;
    };
    const Case cases[] = {
        // The queue's last track.
        {4, 0, false, 0, true, false},  // ran out: the first track, loaded paused
        {4, 0, true, 0, false, false},  // already paused: the same step resumes
        {4, 1, false, 0, false, false},
        {4, 1, true, 0, true, false},
        {4, 2, false, 3, false, false},  // the same album's first track
        {4, 2, true, 3, true, false},
        {4, 3, false, 4, false, true},
        {4, 3, true, 4, true, true},
        // An album's last track in the middle of the queue.
        {2, 0, false, 3, false, false},
        {2, 0, true, 3, true, false},
        {2, 1, false, 3, false, false},
        {2, 2, false, 0, false, false},
        {2, 2, true, 0, true, false},
        {2, 3, false, 2, false, true},
        // Within an album.
        {0, 0, false, 1, false, false},
        {0, 2, true, 1, true, false},
    };
    for (const Case& c : cases) {
        config::RepeatAlbum = 0;
        StartAt(c.from, c.paused);
        config::RepeatAlbum = c.repeat;
        AdvanceTrack();
        SCOPED_TRACE(testing::Message() << "from " << c.from << " repeat " << int(c.repeat) << " paused " << c.paused);
        EXPECT_EQ(CurrentTrackIndex, c.to);
        EXPECT_EQ(library::CurrentQueueEntry, &*std::next(library::PlayQueue.begin(), c.to));
        EXPECT_EQ(PlaybackPaused, c.pausedAfter);
        EXPECT_EQ(Called("stop"), c.restarted);
        if (!c.restarted) {
            EXPECT_EQ(LoadedUrl(), library::CurrentQueueEntry->path);
            EXPECT_EQ(Called("play"), !c.pausedAfter);
        }
        // The album counter follows the cursor: entries 0..2 are album A, 3..4 album B.
        int32_t album = c.to < 3 ? c.to : c.to - 3;
        EXPECT_EQ(AlbumTrackIndex, album);
        EXPECT_EQ(AlbumTrackCount, c.to < 3 ? 3 : 2);
        EXPECT_EQ(AlbumCounterText, platform::FormatText(u"%d of %d", {album + 1, AlbumTrackCount}));
    }
}

TEST_F(PlayQueue, PreviousStepsBackEarlyRestartsLateAndWrapsOnlyWhereItShould) {
    struct Case {
        int32_t from;
        double position;
        uint8_t repeat;
        int32_t to;
        bool restarted;
        bool loaded;
    };
    const Case cases[] = {
        {1, 1.5, 0, 0, false, true},   // within the first 2 s: back one
        {1, 2.9, 0, 0, false, true},   // 2 s counts as early (whole seconds)
        {1, 3.0, 0, 1, true, false},   // after 2 s: the track again
        {1, -1.0, 0, 1, true, false},  // a negative position counts as late
        {1, 0.0, 3, 1, true, false},   // repeat one: always the track again
        {3, 0.0, 0, 2, false, true},   // into the previous album, at its last track
        {3, 0.0, 2, 4, false, true},   // first of an album while repeating it: its last
        {0, 0.0, 0, 0, false, false},  // the queue's first track: nothing
        {0, 0.0, 1, 4, false, true},   // ... unless repeating the queue
        {0, 0.0, 2, 2, false, true},   // the first album wraps within itself like the others
    };
    for (const Case& c : cases) {
        config::RepeatAlbum = 0;
        StartAt(c.from, false);
        config::RepeatAlbum = c.repeat;
        log_.position = c.position;
        PreviousTrack();
        SCOPED_TRACE(testing::Message() << "from " << c.from << " at " << c.position << " repeat " << int(c.repeat));
        EXPECT_EQ(CurrentTrackIndex, c.to);
        EXPECT_EQ(Called("stop"), c.restarted);
        EXPECT_EQ(!log_.urls.empty(), c.loaded);
        EXPECT_EQ(AlbumTrackIndex, c.to < 3 ? c.to : c.to - 3);
        EXPECT_EQ(AlbumTrackCount, c.to < 3 ? 3 : 2);
        if (c.restarted) {
            EXPECT_EQ(ElapsedText, u"0:00");
        }
    }
}

TEST_F(PlayQueue, NextAndPreviousAlbumWrapAndKeepTheState) {
    struct Case {
        bool next;
        int32_t from;
        uint8_t repeat;
        bool paused;
        int32_t to;
        bool pausedAfter;
    };
    const Case cases[] = {
        {true, 1, 0, false, 3, false},
        {true, 1, 0, true, 3, true},
        {true, 3, 0, false, 0, true},   // past the last album with repeat off: paused
        {true, 4, 1, false, 0, false},  // with a repeat mode it plays on
        {true, 3, 2, false, 0, false},
        {true, 3, 3, false, 0, false},
        {true, 3, 0, true, 0, true},    // paused past the last album: it stays paused in every mode
        {true, 4, 1, true, 0, true},
        {true, 3, 2, true, 0, true},
        {true, 4, 3, true, 0, true},
        {false, 1, 0, false, 3, false},  // the first album: the last album's first track
        {false, 0, 0, true, 3, true},
        {false, 4, 0, false, 0, false},
        {false, 3, 2, true, 0, true},
    };
    for (const Case& c : cases) {
        config::RepeatAlbum = 0;
        StartAt(c.from, c.paused);
        config::RepeatAlbum = c.repeat;
        if (c.next) NextAlbum();
        else PreviousAlbum();
        SCOPED_TRACE(testing::Message() << (c.next ? "next" : "previous") << " from " << c.from << " repeat "
                                        << int(c.repeat) << " paused " << c.paused);
        EXPECT_EQ(CurrentTrackIndex, c.to);
        EXPECT_EQ(LoadedUrl(), library::CurrentQueueEntry->path);
        EXPECT_EQ(PlaybackPaused, c.pausedAfter);
        EXPECT_EQ(AlbumTrackIndex, 0);
        EXPECT_EQ(config::RepeatAlbum, c.repeat) << "the repeat mode is given back";
    }
}

TEST_F(PlayQueue, ShuffleVisitsEveryTrackOncePerCycleAndPausesAtItsEnd) {
    test::LibraryTest::ClearLibrary();
    std::filesystem::remove_all(Host("Music"));
    BuildLibrary({"S/a.mp3", "S/b.mp3", "S/c.mp3"});
    config::PlayShuffle = 1;
    uint32_t tick = 1000;
    platform::SetTickSource([&] { return tick; });
    for (int trial = 0; trial < 20; ++trial) {
        tick += 7919;  // another seed for every trial
        config::RepeatAlbum = 0;
        library::BuildPlayQueue();
        StartAt(0, false);
        std::set<int32_t> visited;
        for (int step = 0; step < 2; ++step) {
            AdvanceTrack();
            ++tick;
            EXPECT_FALSE(PlaybackPaused);
            EXPECT_TRUE(visited.insert(CurrentTrackIndex).second) << "a track came twice in one cycle";
        }
        EXPECT_EQ(visited, (std::set<int32_t>{1, 2}));
        log_.calls.clear();
        AdvanceTrack();  // every track has played
        EXPECT_TRUE(PlaybackPaused) << "the end of the cycle pauses with repeat off";
        EXPECT_FALSE(Called("play"));
        EXPECT_EQ(LoadedUrl(), library::CurrentQueueEntry->path);
    }
    // With repeat on the end of a cycle plays on.
    config::RepeatAlbum = 1;
    library::BuildPlayQueue();
    StartAt(0, false);
    for (int step = 0; step < 6; ++step) AdvanceTrack(), ++tick;
    EXPECT_FALSE(PlaybackPaused);
}

TEST_F(PlayQueue, AlbumShuffleStaysInTheAlbumAndVisitsItsTracksFirst) {
    config::PlayShuffle = 1;
    uint32_t tick = 5;
    platform::SetTickSource([&] { return tick; });
    for (int trial = 0; trial < 10; ++trial) {
        tick += 104729;
        config::RepeatAlbum = 0;
        library::BuildPlayQueue();
        StartAt(0, false);
        config::RepeatAlbum = 2;
        std::set<int32_t> firstTwo;
        for (int step = 0; step < 8; ++step) {
            int32_t before = CurrentTrackIndex;
            AdvanceTrack();
            ++tick;
            EXPECT_GE(CurrentTrackIndex, 0);
            EXPECT_LE(CurrentTrackIndex, 2) << "left the album";
            EXPECT_EQ(AlbumTrackIndex, CurrentTrackIndex);
            EXPECT_NE(CurrentTrackIndex, before);
            if (step < 2) firstTwo.insert(CurrentTrackIndex);
            EXPECT_FALSE(PlaybackPaused) << "the album variant never pauses";
        }
        EXPECT_EQ(firstTwo, (std::set<int32_t>{1, 2}));
    }
}

TEST_F(PlayQueue, ShuffleWithASingleCandidateEnds) {
    test::LibraryTest::ClearLibrary();
    std::filesystem::remove_all(Host("Music"));
    BuildLibrary({"One/x.mp3"});
    config::PlayShuffle = 1;
    for (uint8_t repeat : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        config::RepeatAlbum = 0;
        StartAt(0, false);
        config::RepeatAlbum = repeat;
        RandomTrack();
        EXPECT_EQ(CurrentTrackIndex, 0) << int(repeat);
        EXPECT_EQ(LoadedUrl(), Track("One\\x.mp3"));
    }
}

TEST_F(PlayQueue, JumpToAlbumTrackAlwaysPlays) {
    StartAt(3, true);
    JumpToAlbumTrack(1);
    EXPECT_EQ(CurrentTrackIndex, 4);
    EXPECT_EQ(AlbumTrackIndex, 1);
    EXPECT_FALSE(PlaybackPaused);
    EXPECT_EQ(LoadedUrl(), Track("B\\2.mp3"));
    JumpToAlbumTrack(2);  // beyond the album: nothing
    EXPECT_EQ(CurrentTrackIndex, 4);
}

TEST_F(PlayQueue, StartQueueAtBuildsTheQueueForANewRootAndCountsStarts) {
    library::PlayQueueRoot = u"\\Elsewhere";
    library::PlayQueue.front().PlayCount = 9;
    StartQueueAt(2);
    EXPECT_EQ(library::PlayQueueRoot, u"\\Music");
    EXPECT_EQ(library::PlayQueue.front().PlayCount, 0) << "a fresh queue";
    EXPECT_EQ(library::CurrentQueueEntry->PlayCount, 1);
    EXPECT_EQ(app::ScreenMode, 2);
    EXPECT_EQ(AlbumCounterText, u"3 of 3");
}

TEST_F(PlayQueue, ARefusedPathLeavesTheCursorMovedAndTheTextsAsTheyWere) {
    StartAt(0, false);
    std::u16string title = TitleText;
    log_.refuse = true;
    AdvanceTrack();
    EXPECT_EQ(CurrentTrackIndex, 1);
    EXPECT_EQ(TitleText, title);
}

TEST_F(PlayQueue, CommandsWithoutACurrentTrackDoNothing) {
    for (uint32_t id : {app::cmd::RemoteNext, app::cmd::RemotePrevious, app::cmd::RemoteRandom,
                        app::cmd::RemoteNextIfStarted, app::cmd::PlayerMediaEnded})
        app::HandleCommand(id, id, 0);
    NextAlbum();
    PreviousAlbum();
    EXPECT_EQ(CurrentTrackIndex, -1);
    EXPECT_TRUE(log_.urls.empty());
}

}  // namespace
