// The dummy player core, the remote windows and the bus face's requests, on the UI thread of
// the test with a main window "QMV" that runs the real command dispatch and a recording
// player.
#include "playback/dummy_core.h"
#include "playback/mpris.h"
#include "playback/remote_plugins.h"
#include "support/environment.h"
#include "unit/playback/playback_fixture.h"

using namespace qmv;
using namespace qmv::playback;

namespace {

// Fixture for the tests below: the recording player writes each call it gets as text into log_,
// and the library has four tracks in two albums, so queue indexes run from 0 to 3.
class RemoteControls : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        UseRecordingPlayer();
        BuildLibrary({"A/1.mp3", "A/2.mp3", "A/3.mp3", "B/1.mp3"});
        log_.duration = 200;
    }
    // The remote windows and plugins go before the base fixture takes down what they post to. This
    // also runs after tests that started neither, so both calls have to cope with nothing to undo.
    void TearDown() override {
        RestoreRemoteWindows();
        ReleasePlugins();
        PlaybackTest::TearDown();
    }

    // The commands posted so far, once the window has had them.
    std::vector<uint32_t> Posted() {
        // One message can lead to another: a press posted to a remote window makes that window
        // post a command to the main window. Several rounds let such a chain finish before the
        // commands are read.
        for (int i = 0; i < 3; ++i) platform::PumpMessages();
        return Commands();
    }
    // No session bus: the bus face stays away, the windows still come.
    test::ScopedEnvironment noBus_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    // Starts a track and then forgets what starting it caused, so that a test sees just its own
    // commands and calls. The pump has to come before the clearing, or messages still queued from
    // the start would be counted later. The length is fixed at 200 seconds, which the seek limits
    // and the reported length in the tests rest on.
    void StartPlaying(int32_t index) {
        StartQueueAt(index);
        TrackDurationSeconds = 200;
        platform::PumpMessages();
        Commands().clear();
        log_.calls.clear();
    }
    // Compares whole entries, so "seek 4" does not match "seek 45". It tells neither how often nor
    // in what order the calls came.
    bool Called(const std::string& call) const {
        return std::find(log_.calls.begin(), log_.calls.end(), call) != log_.calls.end();
    }
};

// The table decides what the core answers to, and its order is part of the check. Even UnknownId
// is refused, although COM objects normally answer it.
TEST_F(RemoteControls, CoreAnswersOnlyItsInterfaceTable) {
    DummyCore core;
    ASSERT_EQ(DummyCoreInterfaces().size(), 2u);
    EXPECT_EQ(DummyCoreInterfaces()[0].id, ConnectionPointContainerId);
    EXPECT_EQ(DummyCoreInterfaces()[1].id, CoreInterfaceId);
    for (const InterfaceEntry& entry : DummyCoreInterfaces()) {
        void* face = nullptr;
        EXPECT_EQ(core.QueryInterface(entry.id, &face), hr::Ok) << entry.face;
        EXPECT_EQ(face, &core);
    }
    for (const Guid& other : {UnknownId, StandardDispatchId, PluginUiInterfaceId, DummyCoreClassId}) {
        // Starts as a valid pointer so that the null check below proves that a refusal clears the
        // output.
        void* face = &core;
        EXPECT_EQ(core.QueryInterface(other, &face), hr::NoInterface);
        EXPECT_EQ(face, nullptr);
    }
    // Both counts stay at zero: references do not control the core's lifetime, which here is
    // simply that of the local variable.
    EXPECT_EQ(core.AddRef(), 0u);
    EXPECT_EQ(core.Release(), 0u);
}

// Separates methods that answer hr::False from those that answer hr::Ok. Neither group may write
// to its outputs, so a caller that reads an output after hr::Ok still finds its own old value.
TEST_F(RemoteControls, CoreMethodsThatReturnOneAndThoseThatSucceed) {
    DummyCore core;
    void* out = &core;  // an output the methods must leave as it was
    int16_t flag = 7;
    struct Case { const char* method; int32_t result; };
    // The methods run while this table is being built, so the outputs can be checked once after
    // the loop for the whole group.
    const Case cases[] = {
        {"get_settings", core.get_settings(&out)},
        {"put_currentMedia", core.put_currentMedia(&ProgramMediaItem())},
        {"get_mediaCollection", core.get_mediaCollection(&out)},
        {"get_playlistCollection", core.get_playlistCollection(&out)},
        {"get_network", core.get_network(&out)},
        {"put_currentPlaylist", core.put_currentPlaylist(nullptr)},
        {"get_cdromCollection", core.get_cdromCollection(&out)},
        {"get_closedCaption", core.get_closedCaption(&out)},
        {"get_isOnline", core.get_isOnline(&flag)},
        {"get_error", core.get_error(&out)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, hr::False) << c.method;
    EXPECT_EQ(out, &core);
    EXPECT_EQ(flag, 7);

    // Starting values that no method would plausibly write, so that an output touched by mistake
    // shows.
    std::u16string text = u"kept";
    int32_t number = 42;
    const Case succeeding[] = {
        {"close", core.close()},
        {"get_URL", core.get_URL(&text)},
        {"put_URL", core.put_URL(u"x")},
        {"get_openState", core.get_openState(&number)},
        {"get_playState", core.get_playState(&number)},
        {"get_versionInfo", core.get_versionInfo(&text)},
        {"launchURL", core.launchURL(u"x")},
        {"get_status", core.get_status(&text)},
        {"GetIDsOfNames", core.GetIDsOfNames(nullptr, 0, &number)},
    };
    for (const Case& c : succeeding) EXPECT_EQ(c.result, hr::Ok) << c.method;
    EXPECT_EQ(text, u"kept");
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(Posted().empty()) << "none of them posts anything";
}

// Checks identity, not just success: the object from a get method and the one from Invoke must be
// the same pointer, and the current media must be the program's one shared item.
TEST_F(RemoteControls, CoreHandsOutItsObjectsByMethodAndByDispatchId) {
    DummyCore core;
    DummyControls* controls = nullptr;
    DummyPlaylist* playlist = nullptr;
    DummyMedia* media = nullptr;
    EXPECT_EQ(core.get_controls(&controls), hr::Ok);
    EXPECT_EQ(core.get_currentPlaylist(&playlist), hr::Ok);
    EXPECT_EQ(core.get_currentMedia(&media), hr::Ok);
    EXPECT_EQ(media, &ProgramMediaItem());
    DummyMedia* item = nullptr;
    EXPECT_EQ(controls->get_currentItem(&item), hr::Ok);
    EXPECT_EQ(item, &ProgramMediaItem());

    // The playlist's own item, whatever the index; the count is left untouched.
    DummyMedia *first = nullptr, *far = nullptr;
    EXPECT_EQ(playlist->get_Item(0, &first), hr::Ok);
    EXPECT_EQ(playlist->get_Item(99, &far), hr::Ok);
    EXPECT_EQ(first, far);
    EXPECT_NE(first, &ProgramMediaItem());
    int32_t count = 42;
    EXPECT_EQ(playlist->get_count(&count), hr::Ok);
    EXPECT_EQ(count, 42);
    // Starts at 5 to show that the marker really is written as 0, unlike the count above, which
    // reports success and keeps its 42.
    int32_t marker = 5;
    EXPECT_EQ(controls->get_currentMarker(&marker), hr::Ok);
    EXPECT_EQ(marker, 0);

    void* result = nullptr;
    EXPECT_EQ(core.Invoke(2, &result), hr::Ok);
    EXPECT_EQ(result, controls);
    EXPECT_EQ(core.Invoke(3, &result), hr::Ok);
    EXPECT_EQ(result, playlist);
    // Id 1 succeeds as well, but what it leaves in result is not checked; id 4 is the first one
    // past the known members.
    EXPECT_EQ(core.Invoke(1, &result), hr::Ok);
    EXPECT_EQ(core.Invoke(4, &result), hr::MemberNotFound);
    const DispatchName* names = nullptr;
    uint32_t typeInfos = 0;
    EXPECT_EQ(core.GetTypeInfoCount(&typeInfos), hr::Ok);
    EXPECT_EQ(typeInfos, 1u);
    ASSERT_EQ(core.GetTypeInfo(0, &names), hr::Ok);
    // The name at index 1 carries dispatch id 2, the same id that made Invoke hand out the
    // controls above.
    EXPECT_EQ(names[1].name, u"get_controls");
    EXPECT_EQ(names[1].dispatchId, 2);
}

// Play, stop and pause share command 101, which toggles, so the window cannot tell which of the
// three was pressed. Comparing the whole list also catches a method that posts twice.
TEST_F(RemoteControls, TransportPostsItsCommandsToTheWindowQmv) {
    DummyCore core;
    DummyControls* controls = nullptr;
    core.get_controls(&controls);
    struct Case { const char* method; int32_t (DummyControls::*call)(); uint32_t command; };
    const Case cases[] = {{"play", &DummyControls::play, 101},           {"stop", &DummyControls::stop, 101},
                          {"pause", &DummyControls::pause, 101},         {"next", &DummyControls::next, 102},
                          {"previous", &DummyControls::previous, 103},   {"fastForward", &DummyControls::fastForward, 105},
                          {"fastReverse", &DummyControls::fastReverse, 106}};
    for (const Case& c : cases) {
        Commands().clear();
        // Calls through a pointer to member, which lets one loop cover all seven methods.
        EXPECT_EQ((controls->*c.call)(), hr::Ok) << c.method;
        EXPECT_EQ(Posted(), std::vector<uint32_t>{c.command}) << c.method;
    }
}

// The transport methods merely post; the command runs when the window gets its message. Posted is
// therefore called here for its pumping, and its result is dropped.
TEST_F(RemoteControls, TransportPlayPausesMusicThatPlaysAndNextFollowsShuffle) {
    DummyCore core;
    DummyControls* controls = nullptr;
    core.get_controls(&controls);
    StartPlaying(0);
    controls->play();
    Posted();
    EXPECT_TRUE(PlaybackPaused) << "play while playing pauses";
    controls->stop();
    Posted();
    EXPECT_FALSE(PlaybackPaused) << "stop toggles like play and pause";

    const int32_t before = CurrentTrackIndex;
    controls->fastReverse();
    Posted();
    EXPECT_EQ(CurrentTrackIndex, before);
    EXPECT_FALSE(PlaybackPaused);
    EXPECT_TRUE(log_.calls.empty() || !Called("url")) << "fastReverse changes nothing";

    // This setting is a global that outlives the test body, so it is put back at the end. The
    // check that the track changed holds on every run only if the draw leaves out the current
    // track.
    config::PlayShuffle = 1;
    controls->next();
    Posted();
    EXPECT_NE(CurrentTrackIndex, before) << "next with shuffle draws another track";
    config::PlayShuffle = 0;
}

// A remote may press a button after the main window has gone. The methods still report success,
// and the press is simply lost.
TEST_F(RemoteControls, TransportWithoutTheWindowStillSucceeds) {
    DummyCore core;
    DummyControls* controls = nullptr;
    core.get_controls(&controls);
    platform::DestroyWindow(app::MainWindow);
    EXPECT_EQ(controls->play(), hr::Ok);
    EXPECT_EQ(controls->next(), hr::Ok);
    EXPECT_TRUE(Posted().empty());
}

// Both functions translate a raw press into a command number, with 0 meaning that the press is
// ignored.
TEST_F(RemoteControls, PressesOfTheOtherStackAndTheRemoteWindow) {
    struct Press { platform::WParam button; uint32_t command; };
    for (auto [button, command] : {Press{1, 101}, {2, 101}, {3, 0}, {4, 0}, {5, 0}, {6, 102}, {7, 103}, {0, 0}})
        EXPECT_EQ(BroadcomPressCommand(button), command) << button;

    // The command depends on the distance between message and offset: -2 to 2 give 400 to 404, and
    // anything else gives 0. For example, 0xC016 with offset 0xC018 is -2, so 400, while 0xC015 is
    // -3, so 0. The last row guards against wrapping: 0xFFFFFFFF less 1 looks like -2 when read as
    // a signed 32-bit number, yet it must not give 400.
    struct Message { uint32_t message; int32_t offset; uint32_t command; };
    for (auto [message, offset, command] :
         {Message{0xC016, 0xC018, 400}, {0xC017, 0xC018, 401}, {0xC018, 0xC018, 402}, {0xC019, 0xC018, 403},
          {0xC01A, 0xC018, 404}, {0xC015, 0xC018, 0}, {0xC01B, 0xC018, 0}, {0xC0FE, 0xC100, 400},
          {0xC102, 0xC100, 404}, {0xC018, 0xC100, 0}, {0, 2, 400}, {5, 0, 0}, {0xFFFFFFFF, 1, 0}})
        EXPECT_EQ(HtcRemoteCommand(message, offset), command) << std::hex << message << " " << offset;
}

TEST_F(RemoteControls, RemoteWindowsPostTheirCommandsAndSayWhenNothingIsHidden) {
    // Moves the range away from the default offset, so that the test can tell whether the setting
    // is followed.
    config::HTCRemoteOffset = 0xC100;
    StartRemoteControls(false);
    EXPECT_FALSE(PluginsLoaded);
    EXPECT_EQ(RemoteCore(), nullptr) << "no dummy core stays without the bus face";
    const platform::WindowHandle target = platform::FindWindow(BroadcomTargetClass, BroadcomTargetTitle);
    const platform::WindowHandle remote = platform::FindWindow(HtcRemoteClass, {});
    ASSERT_NE(target, 0u);
    ASSERT_NE(remote, 0u);
    EXPECT_FALSE(platform::IsWindowVisible(target));

    platform::PostMessage(target, BroadcomPressMessage, 6);
    platform::PostMessage(target, BroadcomPressMessage, 4);
    // Runs from three below the offset to three above it, one step too far at each end, so just
    // the middle five messages become 400 to 404.
    for (uint32_t m = 0xC0FD; m <= 0xC103; ++m) platform::PostMessage(remote, m);
    platform::PostMessage(remote, 0xC018);  // the default offset means nothing now
    // The 102 comes from button 6; button 4 adds nothing.
    const std::vector<uint32_t> expected = {102, 400, 401, 402, 403, 404};
    EXPECT_EQ(Posted(), expected);
}

// A main window that records what reaches it, for the target window's close.
std::vector<uint32_t> RecordedMessages;
// Swallows Close, because the default handling would destroy the window, and the recorder has to
// outlast the request it records.
intptr_t RecordingProcedure(platform::WindowHandle w, uint32_t m, platform::WParam wp, platform::LParam lp) {
    RecordedMessages.push_back(m);
    return m == platform::msg::Close ? 0 : platform::DefaultWindowProcedure(w, m, wp, lp);
}

// The same target window disappears in two ways. Taken down by RestoreRemoteWindows it must stay
// silent, since a Close sent on then would reach the main window during an ordinary shutdown;
// closed from outside it must pass the Close on.
TEST_F(RemoteControls, ClosingTheTargetWindowClosesTheProgramButItsOwnShutdownDoesNot) {
    ASSERT_TRUE(platform::RegisterWindowClass(u"Recorder", RecordingProcedure));
    platform::DestroyWindow(app::MainWindow);
    // The recorder takes the place of the main window before the remote windows start, so a Close
    // that the target passes on arrives here.
    app::MainWindow = platform::CreateWindow(u"Recorder", u"Recorder", {});
    StartRemoteControls(false);
    // Creating the window has already recorded messages; they are dropped so that the search below
    // sees those of the shutdown.
    RecordedMessages.clear();
    RestoreRemoteWindows();
    platform::PumpMessages();
    EXPECT_TRUE(std::find(RecordedMessages.begin(), RecordedMessages.end(), platform::msg::Close) ==
                RecordedMessages.end());
    EXPECT_EQ(platform::FindWindow(BroadcomTargetClass, {}), 0u);

    // Starting again after a restore has to work, as the second half needs a fresh target window.
    StartRemoteControls(false);
    const platform::WindowHandle target = platform::FindWindow(BroadcomTargetClass, BroadcomTargetTitle);
    ASSERT_NE(target, 0u);
    platform::PostMessage(target, platform::msg::Close);
    for (int i = 0; i < 3; ++i) platform::PumpMessages();
    EXPECT_FALSE(platform::IsWindow(target));
    EXPECT_TRUE(std::find(RecordedMessages.begin(), RecordedMessages.end(), platform::msg::Close) !=
                RecordedMessages.end())
        << "the program closes through its own close, so that it saves what it keeps";
}

// CarryOutMprisRequest returns the command to run, or 0 for none. As 101 is a toggle, Play may
// return it only while paused and Pause only while playing; otherwise a repeated Play from the bus
// would pause the music. The dummy core's play has no such guard.
TEST_F(RemoteControls, BusPlayOnlyPlaysPauseOnlyPausesAndStopPauses) {
    using Kind = MprisRequest::Kind;
    EXPECT_EQ(CarryOutMprisRequest({Kind::Play}), 0u) << "nothing loaded";
    EXPECT_EQ(CarryOutMprisRequest({Kind::PlayPause}), 0u);
    StartPlaying(0);
    struct Case { Kind kind; bool paused; uint32_t command; };
    for (auto [kind, paused, command] :
         {Case{Kind::Play, false, 0}, {Kind::Play, true, 101}, {Kind::Pause, false, 101}, {Kind::Pause, true, 0},
          {Kind::Stop, false, 101}, {Kind::Stop, true, 0}, {Kind::PlayPause, false, 101}, {Kind::PlayPause, true, 101},
          {Kind::Next, false, 102}, {Kind::Previous, true, 103}}) {
        // Set by hand for each row: the returned command is not run here, so no row depends on the
        // one before it.
        PlaybackPaused = paused;
        EXPECT_EQ(CarryOutMprisRequest({kind}), command) << static_cast<int>(kind) << " paused " << paused;
    }
}

// Bus times are in microseconds and the player's in seconds. A seek is relative: 30 s plus
// 15000000 us gives "seek 45". A result below zero becomes 0, and one beyond the 200 s length asks
// for the next track instead.
TEST_F(RemoteControls, BusSeeksGoThroughTheTransport) {
    using Kind = MprisRequest::Kind;
    StartPlaying(1);
    log_.position = 30;
    EXPECT_EQ(CarryOutMprisRequest({Kind::Seek, 15000000}), 0u);
    EXPECT_TRUE(Called("seek 45"));
    EXPECT_EQ(SeekTargetSeconds, 45);
    EXPECT_EQ(CarryOutMprisRequest({Kind::Seek, -100000000}), 0u);
    EXPECT_TRUE(Called("seek 0")) << "before the start is the start";
    EXPECT_EQ(CarryOutMprisRequest({Kind::Seek, 500000000}), 102u) << "past the end is the next track";

    log_.calls.clear();
    // The id ends in the queue index. SetPosition carries it so that a request meant for a track
    // that has since changed is dropped. Unlike a relative seek, a position past the end (300 s of
    // 200 s) is ignored and does not skip on.
    const std::string id = CurrentMprisState().trackId;
    EXPECT_EQ(id, "/org/qmv/track/1");
    EXPECT_EQ(CarryOutMprisRequest({Kind::SetPosition, 60000000, "/org/qmv/track/0"}), 0u);
    EXPECT_EQ(CarryOutMprisRequest({Kind::SetPosition, 300000000, id}), 0u);
    EXPECT_TRUE(log_.calls.empty()) << "another track's id, or past the end: nothing";
    EXPECT_EQ(CarryOutMprisRequest({Kind::SetPosition, 60000000, id}), 0u);
    EXPECT_TRUE(Called("seek 60"));
}

// A volume change has to reach three places: the setting, the player and the stored number that
// other programs can read.
TEST_F(RemoteControls, BusVolumeLoopAndShuffleAreSettingsThatAreSaved) {
    using Kind = MprisRequest::Kind;
    CarryOutMprisRequest({Kind::Volume, 30});
    EXPECT_EQ(config::MusicVolume, 30);
    EXPECT_EQ(log_.volume, 30);
    EXPECT_EQ(StoredNumber(u"MusicVolume"), 30);
    CarryOutMprisRequest({Kind::Loop, 3});
    EXPECT_EQ(config::RepeatAlbum, 3);
    CarryOutMprisRequest({Kind::Shuffle, 1});
    EXPECT_EQ(config::PlayShuffle, 1);
    // Reads the values back through a newly opened key after the reset, so the variables in config
    // alone cannot satisfy the checks.
    platform::ResetRegistry();
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
    ASSERT_NE(key, 0u);
    auto repeat = platform::QueryRegistryValue(key, u"RepeatAlbum");
    auto shuffle = platform::QueryRegistryValue(key, u"PlayShuffle");
    platform::CloseRegistryKey(key);
    // Stops here if either value is absent, because both are dereferenced next. Each is stored as
    // a single byte.
    ASSERT_TRUE(repeat && shuffle);
    EXPECT_EQ(repeat->data, std::vector<uint8_t>{3});
    EXPECT_EQ(shuffle->data, std::vector<uint8_t>{1});
    config::RepeatAlbum = 0;
    config::PlayShuffle = 0;
}

// With nothing loaded the state still has to be complete: a placeholder track id and no next
// track. Once track 2 plays, its 200 seconds become 200000000 microseconds.
TEST_F(RemoteControls, StateReportsTheTrackTruthfully) {
    MprisState idle = CurrentMprisState();
    EXPECT_EQ(PlaybackStatusOf(idle), "Stopped");
    EXPECT_EQ(idle.trackId, NoTrackId);
    EXPECT_FALSE(idle.canGoNext);
    StartPlaying(2);
    MprisState state = CurrentMprisState();
    EXPECT_EQ(PlaybackStatusOf(state), "Playing");
    EXPECT_EQ(state.lengthUs, 200000000);
    EXPECT_TRUE(state.canGoNext && state.canGoPrevious && state.canSeek);
    EXPECT_EQ(state.url, FileUrl(platform::HostPath(u"\\Music\\A\\3.mp3")));
    TogglePause();
    EXPECT_EQ(PlaybackStatusOf(CurrentMprisState()), "Paused");
}

// Repeat modes 1 and 2 both read as "Playlist", so the way back needs the current mode: "Playlist"
// keeps 2 when 2 is set, and otherwise gives 1. Names are case-sensitive, and an unknown one gives
// -1.
TEST(MprisValues, LoopStatesAndRepeatModes) {
    struct Case { uint8_t repeat; const char* loop; };
    for (auto [repeat, loop] : {Case{0, "None"}, {1, "Playlist"}, {2, "Playlist"}, {3, "Track"}})
        EXPECT_EQ(LoopStatusOf(repeat), loop) << int(repeat);
    struct Set { const char* loop; uint8_t current; int repeat; };
    for (auto [loop, current, repeat] : {Set{"None", 2, 0}, {"Track", 0, 3}, {"Playlist", 0, 1}, {"Playlist", 3, 1},
                                         {"Playlist", 2, 2}, {"playlist", 0, -1}, {"", 1, -1}})
        EXPECT_EQ(RepeatForLoopStatus(loop, current), repeat) << loop << " from " << int(current);
}

// Escaping works on the UTF-8 bytes, so one accented letter becomes two escapes, %C3%A9. Slashes
// stay as separators, while a percent sign is itself escaped, turning 100% into 100%25, or a
// reader would take it for the start of an escape.
TEST(MprisValues, FileUrlsEscapeWhatIsNotPlain) {
    struct Case { const char* path; const char* url; };
    for (auto [path, url] : {Case{"/a/b.jpg", "file:///a/b.jpg"},
                             {"/Music/Album One/folder.jpg", "file:///Music/Album%20One/folder.jpg"},
                             {"/m/R\xC3\xA9sum\xC3\xA9#1?.jpg", "file:///m/R%C3%A9sum%C3%A9%231%3F.jpg"},
                             {"/x/100%.mp3", "file:///x/100%25.mp3"}})
        EXPECT_EQ(FileUrl(path), url);
}

}  // namespace
