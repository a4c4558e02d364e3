// The transport, the event sink and the player's library files, with the recording player.
#include "device/power.h"
#include "playback/media_library_files.h"
#include "unit/playback/playback_fixture.h"

using namespace qmv;
using namespace qmv::playback;

namespace {

// Exercises playback control by calling the player functions directly or feeding them command and
// timer ids, then comparing the global playback state, the stored settings and the recorded player
// calls. The sink tests follow a player event through the window's message queue to the commands
// that arrive, and count references and module locks. The library-file tests check renames on
// disk. State is global, so a test first starts a queue or sets the variables it depends on, and
// later steps build on what earlier ones left.
class Transport : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseRecordingPlayer();
        // Queue indexes follow this order: 0 is "1 One", 1 is "2 Two", the last of album A, and 2
        // is "1 Three" in album B.
        BuildLibrary({"A/1 One.mp3", "A/2 Two.mp3", "B/1 Three.mp3"});
    }
};

TEST(FormatMinutesSeconds, Table) {
    struct Case { int32_t seconds; const char16_t* text; };
    // Minutes never roll over into hours, so 3600 gives 60:00. The sign is written apart from the
    // minutes: -5 has zero minutes and still has to show its minus.
    for (auto [s, text] : {Case{0, u"0:00"}, {65, u"1:05"}, {600, u"10:00"}, {-5, u"-0:05"}, {-125, u"-2:05"},
                           {59, u"0:59"}, {3600, u"60:00"}})
        EXPECT_EQ(FormatMinutesSeconds(s), text) << s;
}

TEST_F(Transport, TimeTextsShowElapsedAndRemaining) {
    struct Case { int32_t elapsed, duration; const char16_t* remaining; };
    // Up to the end the text is elapsed minus duration: 30 - 200 = -170, shown as -2:50. Past the
    // end it counts up one second late: 203 of 200 is 3 over and shows 0:02, and 5 with an unknown
    // duration of 0 shows 0:04.
    for (auto c : {Case{30, 200, u"-2:50"}, {200, 200, u"0:00"}, {201, 200, u"0:00"}, {203, 200, u"0:02"},
                   {5, 0, u"0:04"}, {0, 0, u"0:00"}}) {
        TrackDurationSeconds = c.duration;
        UpdateTimeTexts(c.elapsed);
        EXPECT_EQ(ElapsedText, FormatMinutesSeconds(c.elapsed));
        EXPECT_EQ(RemainingText, c.remaining) << c.elapsed << " of " << c.duration;
    }
}

TEST_F(Transport, KeySeekingStepsFiveSecondsMoreEachRepeatAndSeeksOnRelease) {
    StartQueueAt(0);
    PositionSeconds = 100;
    TrackDurationSeconds = 200;
    // The target is the position plus 5 * (n + 1) seconds, so repeats 0, 1 and 2 from 100 give
    // 105, 110 and 115. PositionSeconds itself stays at 100 until the seek is finished.
    for (auto [n, target] : {std::pair{0, 105}, {1, 110}, {2, 115}}) {
        SeekKeyDown(true, n);
        EXPECT_EQ(SeekTargetSeconds, target);
        EXPECT_TRUE(SeekInProgress);
        EXPECT_EQ(ElapsedText, FormatMinutesSeconds(target));
    }
    // Drops the calls made while starting the queue, so that the comparison below sees those of
    // FinishSeek alone.
    log_.calls.clear();
    FinishSeek();
    EXPECT_EQ(PositionSeconds, 115);
    EXPECT_FALSE(SeekInProgress);
    EXPECT_FALSE(SeekPending) << "applied at once while playing";
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"pause", "seek 115", "play"}));

    // The position is now 115, so the unclamped target would be 115 + 15 = 130.
    TrackDurationSeconds = 112;
    SeekKeyDown(true, 2);
    EXPECT_EQ(SeekTargetSeconds, 112) << "never beyond the duration";
    PositionSeconds = 7;
    // The step is taken from PositionSeconds and not from the previous target of 112: 7 - 10 = -3,
    // which is clamped to 0.
    SeekKeyDown(false, 1);
    EXPECT_EQ(SeekTargetSeconds, 0) << "never before the start";
}

TEST_F(Transport, PlayTrackWritesStatusAndTitleAndTogglePauseFlipsStatus) {
    StartQueueAt(1);
    EXPECT_EQ(StoredString(u"CurrentTitle"), u"2 Two") << "no tags: the file name";
    // Status is 0 while playing and 1 while paused, as the toggles below show.
    EXPECT_EQ(StoredNumber(u"Status"), 0);
    EXPECT_TRUE(TrackStarted);
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::Position) == false) << "PlayTrack stops the timer";
    TogglePause();
    EXPECT_EQ(StoredNumber(u"Status"), 1);
    EXPECT_FALSE(platform::TimerArmed(app::MainWindow, app::timer::Position));
    TogglePause();
    EXPECT_EQ(StoredNumber(u"Status"), 0);
    EXPECT_TRUE(platform::TimerArmed(app::MainWindow, app::timer::Position));
    // The hold is logind's sleep inhibitor: held exactly when the machine has granted it.
    EXPECT_EQ(AudioPowerHeld, device::SleepInhibitorHeld());
}

TEST_F(Transport, PlayerInfoFillsTheDurationAndMissingTexts) {
    StartQueueAt(0);
    EXPECT_TRUE(NoTagInfo);
    // The fraction is cut off, not rounded: 187.9 becomes 187.
    log_.duration = 187.9;
    log_.title = u"Player title";
    log_.artist = u"Player artist";
    // NoTagInfo is the gate. The first refresh fills the texts and clears it, even though the
    // album stays empty, and the second refresh then leaves the title alone.
    RefreshInfoFromPlayer();
    EXPECT_EQ(TrackDurationSeconds, 187);
    EXPECT_EQ(TitleText, u"Player title");
    EXPECT_EQ(ArtistText, u"Player artist");
    EXPECT_EQ(AlbumText, u"");
    EXPECT_FALSE(NoTagInfo);
    log_.title = u"Changed";
    RefreshInfoFromPlayer();
    EXPECT_EQ(TitleText, u"Player title") << "only once per track";
}

TEST_F(Transport, PositionTimerRedrawsOnlyWithThePanelShownAndNoSeek) {
    StartQueueAt(0);
    TrackDurationSeconds = 100;
    log_.position = 42.7;
    // The position is read from the player in any case, 42.7 becoming 42. It is only the redraw of
    // the elapsed text that depends on the panel and the seek.
    OnPositionTimer();
    EXPECT_EQ(PositionSeconds, 42);
    EXPECT_EQ(ElapsedText, u"0:00") << "panel closed";
    screens::InfoPanelShown = true;
    SeekInProgress = true;
    OnPositionTimer();
    EXPECT_EQ(ElapsedText, u"0:00") << "a seek is being chosen";
    SeekInProgress = false;
    // Goes through the window's timer dispatch this time, which shows that the timer id leads to
    // the same handler.
    app::HandleTimer(app::timer::Position);
    EXPECT_EQ(ElapsedText, u"0:42");
}

TEST_F(Transport, RestoredTrackComesBackPausedWithItsPositionPendingUntilTheReport) {
    config::LastMusic = u"\\Music\\A\\2 Two.mp3";
    config::LastPaused = 1;
    // LastDuration holds the saved position in seconds, not the track's length: 75 comes back as
    // the elapsed text 1:15.
    config::LastDuration = 75;
    PreparePlayer(80);
    library::RestoreLastTrack();  // makes the track current and hands it to the player
    EXPECT_EQ(CurrentTrackIndex, 1);
    EXPECT_EQ(log_.urls, (std::vector<std::u16string>{u"\\Music\\A\\2 Two.mp3"}));
    EXPECT_EQ(std::count(log_.calls.begin(), log_.calls.end(), "play"), 0) << "loaded, not playing";
    EXPECT_TRUE(PlaybackPaused);
    EXPECT_EQ(ElapsedText, u"1:15");
    EXPECT_TRUE(SeekPending);
    EXPECT_EQ(AlbumCounterText, u"2 of 2");
    EXPECT_EQ(app::ScreenMode, 2);

    app::HandleCommand(app::cmd::PlayerBuffering, 0, 0);  // the player opens the track
    EXPECT_EQ(log_.position, 75);
    EXPECT_TRUE(SeekPending) << "paused: the seek is made and stays pending";
    // Resuming does not clear the pending seek by itself. The next buffering report does, because
    // the player is no longer paused.
    TogglePause();
    app::HandleCommand(app::cmd::PlayerBuffering, 0, 0);
    EXPECT_FALSE(SeekPending);
    EXPECT_EQ(log_.calls.back(), "play");
}

TEST_F(Transport, SaveLastTrackKeepsPathPauseAndPosition) {
    StartQueueAt(2);
    TogglePause();
    PositionSeconds = 33;
    SaveLastTrack();
    EXPECT_EQ(StoredString(u"LastMusic"), u"\\Music\\B\\1 Three.mp3");
    EXPECT_EQ(StoredNumber(u"LastDuration"), 33);
}

// The first platform generation, fed with the reports the older player makes.
TEST_F(Transport, OlderGenerationFollowsStopsAndAppliesTheSeekOnPlayingAndPaused) {
    // Selects the older generation's handling, in which a stop report, not the media-end report,
    // moves the queue on.
    app::OsMinorVersion = 1;
    uint32_t now = 10000;
    // The clock is the local variable, so the time between a track's start and a stop report is
    // exactly what the test adds to it.
    platform::SetTickSource([&] { return now; });
    StartQueueAt(0);
    auto report = [](uint32_t id) { app::HandleCommand(id, id, 0); };
    report(app::cmd::AfterStopped);  // the stop that the URL change causes, late as it may come
    now += 5000;
    EXPECT_EQ(CurrentTrackIndex, 0);
    report(app::cmd::PlayerMediaEnded);
    EXPECT_EQ(CurrentTrackIndex, 0) << "8 is the newer generation's";
    // 5000 ms have passed since the start, so this stop counts as the end. Moving on starts a new
    // track and with it a new waiting time, which is why the stops at 0 and 1000 ms below are
    // ignored.
    report(app::cmd::AfterStopped);
    EXPECT_EQ(CurrentTrackIndex, 1) << "a stop long after the start is the track's end";
    report(app::cmd::AfterStopped);  // the new track's own stop
    now += 1000;
    report(app::cmd::AfterStopped);
    EXPECT_EQ(CurrentTrackIndex, 1) << "1 s after the start: ignored";

    // A pending seek: applied on the second Playing report, completed by Paused.
    SeekTargetSeconds = 40;
    SeekPending = true;
    log_.calls.clear();
    report(app::cmd::AfterPlaying);
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"pause", "seek 40"}));
    EXPECT_TRUE(SeekPending);
    report(app::cmd::PlayerBuffering);
    EXPECT_EQ(log_.calls.size(), 2u) << "buffering is the newer generation's";
    // Play is held back until the player confirms the pause. Only then is the seek complete and
    // the pending flag cleared.
    report(app::cmd::PlayerPaused);
    EXPECT_EQ(log_.calls.back(), "play");
    EXPECT_FALSE(SeekPending);
}

TEST_F(Transport, NewerGenerationAdvancesOnMediaEndOnlyOnceATrackStarted) {
    // No track has started, so the index stays at -1, meaning no current track.
    app::HandleCommand(app::cmd::PlayerMediaEnded, 0, 0);
    EXPECT_EQ(CurrentTrackIndex, -1);
    StartQueueAt(0);
    // If this stop moved the queue on as well, the media end after it would leave index 2 instead
    // of 1.
    app::HandleCommand(app::cmd::AfterStopped, 0, 0);
    app::HandleCommand(app::cmd::PlayerMediaEnded, 0, 0);
    EXPECT_EQ(CurrentTrackIndex, 1);
}

// The sink's commands, as the main window receives them.
class EventSinkTest : public test::PlaybackTest {
protected:
    // The sink posts its commands to the window, so messages must be pumped before anything can be
    // read. Clearing the list lets each comparison see just the commands since the last drain.
    std::vector<uint32_t> Drain() {
        platform::PumpMessages();
        std::vector<uint32_t> got = Commands();
        Commands().clear();
        return got;
    }
};

TEST_F(EventSinkTest, PlayStatesAndErrorsBecomeCommands) {
    EventSink* sink = EventSink::Create();
    // Create returns the sink with no reference counted, so this takes the first one.
    sink->AddRef();
    EXPECT_EQ(ModuleLockCount, 1);
    // Every second playing report adds command 201. Starting from 1, the first and third reports
    // post 3 alone, and the second and fourth post 3 and 201.
    PlayingReportCounter = 1;
    for (int i = 0; i < 4; ++i) sink->events.PlayStateChange(3);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{3, 3, 201, 3, 3, 201}));
    sink->events.PlayStateChange(1);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 204}));
    sink->events.MediaError();
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{8}));
    sink->events.PlayStateChange(10);
    sink->events.OtherEvent(0);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{10}));

    // The dispatch face: the same events by id, and its result codes.
    DispatchParameters playing{{3}, 0}, stopped{{1}, 0}, named{{3}, 1};
    // Invoke returns MemberNotFound even for events it handles, so the result code cannot tell
    // whether one was accepted. The drained commands below do: the null, named-argument and
    // unknown-id calls post nothing.
    EXPECT_EQ(sink->dispatch.Invoke(PlayStateChangeDispatchId, &playing), hr::MemberNotFound);
    EXPECT_EQ(sink->dispatch.Invoke(PlayStateChangeDispatchId, &stopped), hr::MemberNotFound);
    EXPECT_EQ(sink->dispatch.Invoke(MediaErrorDispatchId, &stopped), hr::MemberNotFound);
    EXPECT_EQ(sink->dispatch.Invoke(PlayStateChangeDispatchId, nullptr), hr::InvalidPointer);
    EXPECT_EQ(sink->dispatch.Invoke(PlayStateChangeDispatchId, &named), hr::NoNamedArguments);
    EXPECT_EQ(sink->dispatch.Invoke(1234, &playing), hr::MemberNotFound);
    EXPECT_EQ(sink->dispatch.GetTypeInfo(), hr::NotImplemented);
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{3, 1, 204, 8})) << "the counter goes on from the event face's reports";

    // The interface table.
    void* face = nullptr;
    EXPECT_EQ(sink->QueryInterface(PlayerEventsId, &face), hr::Ok);
    EXPECT_EQ(face, &sink->events);
    // These three ids share the dispatch face, while the player events id above has a face of its
    // own. Each successful query adds a reference.
    for (const Guid& id : {DispatchEventsId, StandardDispatchId, UnknownId}) {
        EXPECT_EQ(sink->QueryInterface(id, &face), hr::Ok);
        EXPECT_EQ(face, &sink->dispatch);
    }
    // A failed query sets the pointer to null and adds no reference.
    EXPECT_EQ(sink->QueryInterface(Guid{1, 2, 3, {4}}, &face), hr::NoInterface);
    EXPECT_EQ(face, nullptr);
    // One AddRef and four successful queries make 5 references, so this release returns 4. Three
    // more leave 1, and the one after the loop deletes the sink.
    EXPECT_EQ(sink->Release(), 4u);
    for (int i = 0; i < 3; ++i) sink->Release();
    sink->Release();
    EXPECT_EQ(ModuleLockCount, 0) << "deleted at the last release";
}

TEST_F(EventSinkTest, WithoutAMainWindowThePostsGoNowhere) {
    platform::DestroyWindow(app::MainWindow);
    EventSink* sink = EventSink::Create();
    sink->AddRef();
    sink->events.PlayStateChange(3);
    sink->events.MediaError();
    platform::PumpMessages();
    EXPECT_TRUE(Commands().empty());
    sink->Release();
}

TEST_F(EventSinkTest, StartPlayerControlConnectsTheSinkAndLogsTheVersion) {
    UseRecordingPlayer();
    ASSERT_TRUE(recording_->sink);
    EXPECT_EQ(log_.volume, 80);
    EXPECT_FALSE(log_.autoStart);
    recording_->sink({platform::PlayerEvent::Kind::PlayStateChange, platform::PlayState::Stopped, {}, {}});
    recording_->sink({platform::PlayerEvent::Kind::MediaError, platform::PlayState::Undefined, {}, {}});
    EXPECT_EQ(Drain(), (std::vector<uint32_t>{1, 204, 8}));
    // Disconnecting also gives up the last reference to the sink, so the module lock count falls
    // to 0.
    DisconnectPlayerEvents();
    EXPECT_FALSE(recording_->sink);
    EXPECT_EQ(ModuleLockCount, 0);
    // A factory that yields no player makes the start fail with -1.
    playback::PlayerFactory = [] { return std::unique_ptr<platform::MediaPlayer>(); };
    EXPECT_EQ(StartPlayerControl(app::MainWindow), -1);
}

class MediaLibraryFiles : public test::PlaybackTest {
protected:
    // The name ends at the dot, and the tests append mlb for the live file or bak for the one
    // moved aside.
    const std::string device = "Application Data/Microsoft/Media Player/XMEMediaLibrary.";
    // Below the default music folder of the moment.
    std::string card() {
        // Turns the device path into one relative to the test's root: \Music becomes
        // Music/MSMETADATA/XMEMediaLibrary. with the extension still to come.
        std::string folder = platform::ToUtf8(library::FindDefaultMusicFolder());
        std::replace(folder.begin(), folder.end(), '\\', '/');
        while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
        return (folder.empty() ? "" : folder + "/") + "MSMETADATA/XMEMediaLibrary.";
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(Host(relative)); }
};

TEST_F(MediaLibraryFiles, MovedAsideWhileRunningAndBackAtTheEnd) {
    MakeFile(device + "mlb", "d");
    MakeFile(card() + "mlb", "c");
    HideMediaLibrary();
    EXPECT_TRUE(Exists(device + "bak") && Exists(card() + "bak"));
    EXPECT_FALSE(Exists(device + "mlb") || Exists(card() + "mlb"));
    RestoreMediaLibrary();
    EXPECT_TRUE(Exists(device + "mlb") && Exists(card() + "mlb"));
    EXPECT_FALSE(Exists(device + "bak") || Exists(card() + "bak"));
}

TEST_F(MediaLibraryFiles, LeftoversAndClashes) {
    MakeFile(device + "bak", "left from a crash");
    // With no mlb present there is nothing to move, and the leftover bak must survive so that the
    // restore can bring it back.
    HideMediaLibrary();
    EXPECT_TRUE(Exists(device + "bak"));
    RestoreMediaLibrary();
    EXPECT_TRUE(Exists(device + "mlb"));
    EXPECT_FALSE(Exists(device + "bak"));

    MakeFile(card() + "mlb", "new");
    MakeFile(card() + "bak", "old");
    // The bak name is taken, so hiding leaves mlb in place, and that in turn blocks the restore.
    HideMediaLibrary();
    RestoreMediaLibrary();
    EXPECT_TRUE(Exists(card() + "mlb") && Exists(card() + "bak")) << "neither move succeeds";
    std::ifstream in(Host(card() + "mlb"));
    std::string content;
    in >> content;
    // Both names exist whether or not a move overwrote something, so the content is what proves
    // that the old file did not replace the new one.
    EXPECT_EQ(content, "new");
}

TEST_F(MediaLibraryFiles, AbsentFilesOnlyTest) {
    HideMediaLibrary();
    RestoreMediaLibrary();
    // Neither call may create folders on its way to files that do not exist.
    EXPECT_FALSE(Exists("Application Data"));
    EXPECT_FALSE(Exists(card() + "mlb") || Exists(card() + "bak"));
}

}  // namespace
