// The real player with a sink that keeps time (or writes a WAVE file), over generated
// tone tracks.
#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "config/log.h"
#include "library/tag_cache.h"
#include "unit/playback/playback_fixture.h"

using namespace qmv;
using namespace qmv::playback;
using namespace std::chrono_literals;

namespace {

class RealPlayer : public test::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        SetEnv("QMV_AUDIO_SINK", std::string("fakesink sync=true"));
    }
    void StartRealPlayer() {
        ASSERT_EQ(StartPlayerControl(app::MainWindow), 0) << "GStreamer's playbin is needed";
        PreparePlayer(100);
    }
    void Tone(const std::string& relative, double seconds, double frequency = 440) {
        test::WriteToneWav(Host("Music/" + relative), seconds, frequency);
    }
    bool WaitForCommand(uint32_t id, size_t from = 0, std::chrono::milliseconds timeout = 20s) {
        return PumpUntil([&] { return std::find(Commands().begin() + long(from), Commands().end(), id) != Commands().end(); },
                         timeout);
    }
};

TEST_F(RealPlayer, ALibraryPlaysThroughOnItsOwn) {
    Tone("Album/1.wav", 1.0);
    Tone("Album/2.wav", 1.0, 660);
    Tone("Album/3.wav", 1.0, 880);
    ScanMusic();
    StartRealPlayer();
    std::vector<int32_t> started;
    StartQueueAt(0);
    started.push_back(CurrentTrackIndex);
    ASSERT_TRUE(PumpUntil([&] {
        if (started.back() != CurrentTrackIndex) started.push_back(CurrentTrackIndex);
        return started.size() == 4;
    }, 30s)) << "tracks started: " << started.size();
    EXPECT_EQ(started, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_TRUE(PlaybackPaused) << "the queue ran out: its first track waits, paused";
    EXPECT_EQ(std::count(Commands().begin(), Commands().end(), 8u), 3);
    EXPECT_EQ(StoredNumber(u"Status"), 1);
}

TEST_F(RealPlayer, PositionTimerSeekPauseAndResume) {
    Tone("Album/long.wav", 6.0);
    ScanMusic();
    StartRealPlayer();
    StartQueueAt(0);
    screens::InfoPanelShown = true;  // starting from the music list closes the panel
    EXPECT_EQ(StoredString(u"CurrentTitle"), u"long");
    EXPECT_EQ(StoredNumber(u"Status"), 0);
    ASSERT_TRUE(WaitForCommand(3)) << "no Playing report";
    EXPECT_EQ(TrackDurationSeconds, 6);
    // The position timer ticks once a second.
    ASSERT_TRUE(PumpUntil([] { return PositionSeconds >= 1; }, 10s));
    EXPECT_EQ(ElapsedText, FormatMinutesSeconds(PositionSeconds));

    SeekTo(4);
    platform::SleepMs(300);
    double position = Player->Position();
    EXPECT_NEAR(position, 4.0, 1.0) << "the seek lands within a second";

    SeekTo(1);
    ASSERT_TRUE(PumpUntil([] { return Player->Position() < 2.5; }, 5s));
    TogglePause();
    EXPECT_EQ(StoredNumber(u"Status"), 1);
    ASSERT_TRUE(PumpUntil([] { return Player->State() == platform::PlayState::Paused; }, 5s))
        << testing::PrintToString(Commands());
    double paused = Player->Position();
    platform::SleepMs(700);
    EXPECT_NEAR(Player->Position(), paused, 0.05) << "paused: the position stays";
    TogglePause();
    ASSERT_TRUE(PumpUntil([] { return Player->State() == platform::PlayState::Playing; }, 5s));
    platform::SleepMs(500);
    double resumed = Player->Position();
    EXPECT_GE(resumed, paused);
    EXPECT_LT(resumed, paused + 2.0) << "resumed from where it paused";
}

// A remote control's relative seek reads the position right after the last seek: while the
// paused pipeline re-prerolls, the position is where the seek goes, never the start.
TEST_F(RealPlayer, APositionReadWhileASeekSettlesIsTheSeeksTarget) {
    Tone("Album/long.wav", 30.0);
    ScanMusic();
    StartRealPlayer();
    StartQueueAt(0);
    ASSERT_TRUE(WaitForCommand(3)) << "no Playing report";
    TogglePause();
    ASSERT_TRUE(PumpUntil([] { return Player->State() == platform::PlayState::Paused; }, 5s));
    for (double target : {12.0, 17.0, 14.0, 3.0, 25.0}) {
        Player->SetPosition(target);
        for (int read = 0; read < 20; ++read) {
            ASSERT_NEAR(Player->Position(), target, 0.3) << "read " << read << " after the seek to " << target;
            platform::SleepMs(5);
        }
    }
}

TEST_F(RealPlayer, MissingAndCorruptFilesGiveMediaErrorsAndTheQueueGoesOn) {
    Tone("Album/1 good.wav", 0.5);
    MakeFile("Music/Album/2 corrupt.mp3", std::string(5000, '\x5a'));
    Tone("Album/3 missing.wav", 0.5);
    Tone("Album/4 good.wav", 0.5);
    ScanMusic();
    std::filesystem::remove(Host("Music/Album/3 missing.wav"));
    StartRealPlayer();
    StartQueueAt(1);
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 3; }, 20s)) << "stuck at " << CurrentTrackIndex;
    EXPECT_GE(std::count(Commands().begin(), Commands().end(), 8u), 2);
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 0; }, 20s)) << "the good track ends";
    EXPECT_TRUE(PlaybackPaused);
    // The errors are reported once each, and the good track after them really plays.
    // (A preroll finished before the play call may add a Paused report.)
    std::vector<uint32_t> got = Commands();
    got.erase(std::remove(got.begin(), got.end(), 2u), got.end());
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 204, 6, 8, 1, 204, 6, 8, 1, 204, 6, 3, 8}));
}

TEST_F(RealPlayer, TrackThePlayerCannotPlayIsLoggedWithItsReasonAndSkipped) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    // IMA-ADPCM as ffmpeg writes it: it plays where a decoder takes it, else it is skipped
    // with the player's reason like any other track the player cannot play.
    Tone("Album/src.wav", 0.6);
    std::string command = "ffmpeg -v error -y -i '" + Host("Music/Album/src.wav") + "' -c:a adpcm_ima_wav '" +
                          Host("Music/Album/1 adpcm.wav") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(Host("Music/Album/src.wav"));
    // A WAVE whose format tag names no codec at all: no player has a decoder for it.
    Tone("Album/2 unknown codec.wav", 0.6);
    {
        std::fstream wave(Host("Music/Album/2 unknown codec.wav"), std::ios::in | std::ios::out | std::ios::binary);
        wave.seekp(20);
        wave.write("\x44\x33", 2);
    }
    Tone("Album/3 good.wav", 0.6);
    ScanMusic();
    config::OpenLogFile(u"qmv.log");
    StartRealPlayer();
    StartQueueAt(0);
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 2; }, 20s)) << "stuck at " << CurrentTrackIndex;
    ASSERT_TRUE(WaitForCommand(3, Commands().size())) << "the good track plays";
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 0; }, 20s)) << "the good track ends";
    config::CloseLogFile();

    std::map<std::string, std::string> reasons;  // the track's device path, the player's reason
    for (const std::string& line : test::ReadUtf16Lines(platform::WritableProgramFolderHost() + "/qmv.log")) {
        const std::string message = test::LogMessage(line);
        if (message.rfind("MediaError ", 0) != 0) continue;
        size_t colon = message.find(": ");
        ASSERT_NE(colon, std::string::npos) << message;
        reasons[message.substr(11, colon - 11)] = message.substr(colon + 2);
    }
    ASSERT_EQ(reasons.count("\\Music\\Album\\2 unknown codec.wav"), 1u) << testing::PrintToString(reasons);
    EXPECT_EQ(reasons.count("\\Music\\Album\\3 good.wav"), 0u);
    for (const auto& [track, reason] : reasons) {
        EXPECT_GT(reason.size(), 10u) << track << ": the player's own words, " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
    }
}

TEST_F(RealPlayer, ReportsArriveInTheOrderThePlayerMadeThem) {
    Tone("Album/1.wav", 1.5);
    Tone("Album/2.wav", 1.5);
    ScanMusic();
    StartRealPlayer();
    // A second connection sees every report on the player's thread, as it is made.
    std::mutex mutex;
    std::vector<uint32_t> expected;
    uint8_t counter = 1;
    uint32_t cookie = Player->Advise([&](const platform::PlayerEvent& e) {
        std::lock_guard lock(mutex);
        if (e.kind == platform::PlayerEvent::Kind::MediaError) {
            expected.push_back(8);
            return;
        }
        auto n = static_cast<uint32_t>(e.state);
        expected.push_back(n);
        if (n == 1) expected.push_back(204);
        if (n == 3) {
            if (counter) --counter;
            else expected.push_back(201), counter = 1;
        }
    });
    ASSERT_NE(cookie, 0u);
    StartQueueAt(0);
    ASSERT_TRUE(WaitForCommand(3));
    TogglePause();
    platform::SleepMs(200);
    TogglePause();
    SeekTo(1);
    RestartTrack();
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 0 && PlaybackPaused && TrackStarted &&
                                      std::count(Commands().begin(), Commands().end(), 8u) == 2; },
                          20s));
    // Every report made reaches the UI thread in its order: the waits end once all have
    // arrived, before and after the second connection goes (a report lost, doubled or out of
    // order shows in the comparison).
    auto allArrived = [&] {
        std::lock_guard lock(mutex);
        return Commands() == expected;
    };
    PumpUntil(allArrived, 10s);
    Player->Unadvise(cookie);
    PumpUntil(allArrived, 10s);
    std::lock_guard lock(mutex);
    EXPECT_GE(expected.size(), 10u);
    EXPECT_EQ(Commands(), expected);
}

// Reads a mono 16-bit WAVE file's samples (the "data" chunk, found by name).
std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::string(&bytes[i], 4) == "data") {
            size_t n = std::min<size_t>(size, bytes.size() - i - 8) / 2;
            std::vector<int16_t> samples(n);
            std::memcpy(samples.data(), &bytes[i + 8], n * 2);
            return samples;
        }
        i += 8 + size + (size & 1);
    }
    return {};
}

struct ToneFigures {
    double frequency = 0;
    double rms = 0;
};

ToneFigures Measure(const std::vector<int16_t>& samples, int rate) {
    ToneFigures f;
    if (samples.size() < 1000) return f;
    // Skip the edges; count rising zero crossings with sub-sample interpolation.
    size_t begin = samples.size() / 10, end = samples.size() - samples.size() / 10;
    double first = -1, last = -1;
    int crossings = 0;
    double sum = 0;
    for (size_t i = begin; i < end; ++i) {
        sum += double(samples[i]) * samples[i];
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            double t = static_cast<double>(i - 1) + double(-samples[i - 1]) / (samples[i] - samples[i - 1]);
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    f.rms = std::sqrt(sum / double(end - begin));
    if (crossings > 0) f.frequency = crossings * rate / (last - first);
    return f;
}

TEST_F(RealPlayer, ToneComesOutAtItsPitchAndVolumeFiftyHalvesIt) {
    Tone("Album/tone.wav", 1.0, 523.25);
    ToneFigures figures[2];
    int volumes[2] = {100, 50};
    for (int i = 0; i < 2; ++i) {
        std::string out = base_ / ("out" + std::to_string(i) + ".wav");
        SetEnv("QMV_AUDIO_SINK", "audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=44100 ! wavenc ! filesink location=" + out);
        auto player = platform::OpenGStreamerPlayer();
        ASSERT_TRUE(player);
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        player->Advise([&](const platform::PlayerEvent& e) {
            std::lock_guard lock(mutex);
            if (e.kind == platform::PlayerEvent::Kind::MediaError || e.state == platform::PlayState::MediaEnded) {
                ended = true;
                changed.notify_all();
            }
        });
        player->SetAutoStart(false);
        player->SetVolume(volumes[i]);
        ASSERT_TRUE(player->SetUrl(u"\\Music\\Album\\tone.wav"));
        player->Play();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return ended; }));
        }
        player->Close();
        figures[i] = Measure(ReadWavSamples(out), 44100);
    }
    EXPECT_NEAR(figures[0].frequency, 523.25, 523.25 * 0.02);
    EXPECT_GT(figures[0].rms, 0.5 * 32767 * 0.7 * 0.9) << "a tone, not silence";
    EXPECT_NEAR(figures[1].rms / figures[0].rms, 0.5, 0.5 * 0.05);
    EXPECT_NEAR(figures[1].frequency, 523.25, 523.25 * 0.02);
}

TEST_F(RealPlayer, Mp3TracksPlayWithTheirTagsWhenLameIsThere) {
    if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "lame is not installed";
    Tone("src.wav", 1.0);
    std::filesystem::create_directories(Host("Music/Mp3"));
    std::string command = "lame --quiet --tt 'Tagged tone' --ta 'Test artist' --tl 'Test album' '" + Host("Music/src.wav") +
                          "' '" + Host("Music/Mp3/tone.mp3") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(Host("Music/src.wav"));
    ScanMusic();
    StartRealPlayer();
    StartQueueAt(0);
    EXPECT_EQ(TitleText, u"Tagged tone");
    EXPECT_EQ(StoredString(u"CurrentTitle"), u"Tagged tone");
    ASSERT_TRUE(WaitForCommand(3));
    EXPECT_EQ(Player->ItemInfo(u"Artist"), u"Test artist");
    EXPECT_EQ(Player->ItemInfo(u"Album"), u"Test album");
    EXPECT_GT(Player->ItemDuration(), 0.9);
    ASSERT_TRUE(WaitForCommand(8));
}

// The older generation follows stops: every Playing start comes twice (so that 201 follows
// each start), a track loaded paused is not reported paused, and the end is MediaEnded
// and then Stopped, on which the queue advances.
TEST_F(RealPlayer, TheOlderGenerationGetsItsOwnReportSequence) {
    SetEnv("QMV_OS_VERSION", std::string("5.1"));
    OsMinorVersion = 1;
    Tone("Album/1.wav", 2.0);
    Tone("Album/2.wav", 2.0, 660);
    ScanMusic();
    StartRealPlayer();
    StartQueueAt(0);
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 1; }, 20s)) << testing::PrintToString(Commands());
    ASSERT_TRUE(PumpUntil([] { return CurrentTrackIndex == 0 && PlaybackPaused; }, 20s))
        << "the end of the last track: " << testing::PrintToString(Commands());
    const std::vector<uint32_t> track = {1, 204, 6, 3, 3, 201, 8, 1, 204};
    std::vector<uint32_t> expected = track;
    expected.insert(expected.end(), track.begin(), track.end());
    expected.insert(expected.end(), {1, 204, 6});  // the first track again, loaded paused
    auto withoutPauses = [] {
        std::vector<uint32_t> got = Commands();
        got.erase(std::remove(got.begin(), got.end(), 2u), got.end());
        return got;
    };
    // The last reports arrive in their time; then a moment more for a report that should
    // never come (a pause of the track loaded paused).
    PumpUntil([&] { return withoutPauses() == expected; }, 10s);
    PumpUntil([] { return false; }, 300ms);
    // The pause at the queue's end is reported when the pipeline settles in it before the
    // next load; the track loaded paused after it never is.
    std::vector<uint32_t> got = Commands();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(got.end() - 3, got.end()), (std::vector<uint32_t>{1, 204, 6}));
    got.erase(std::remove(got.begin(), got.end(), 2u), got.end());
    EXPECT_EQ(got, expected);
}

TEST_F(RealPlayer, TheOlderGenerationRestoresThePositionAndRestartsWithoutSkipping) {
    SetEnv("QMV_OS_VERSION", std::string("5.1"));
    OsMinorVersion = 1;
    Tone("Album/1.wav", 6.0);
    Tone("Album/2.wav", 6.0, 660);
    ScanMusic();
    StartRealPlayer();
    // The last exit left track 1 playing at 4 s: it plays on from there.
    config::LastMusic = library::JoinPath(library::MusicRoot, u"Album\\1.wav");
    config::LastPaused = 0;
    SeekTargetSeconds = 4;
    library::RestoreLastTrack();
    ASSERT_EQ(CurrentTrackIndex, 0);
    ASSERT_TRUE(PumpUntil([] { return !SeekPending; }, 10s)) << testing::PrintToString(Commands());
    ASSERT_TRUE(PumpUntil([] { return Player->Position() >= 4.0; }, 3s)) << "the seek was dropped";
    EXPECT_EQ(CurrentTrackIndex, 0);
    // Repeating the track, its end restarts it; the restart's own stop does not skip on.
    config::RepeatAlbum = 3;
    ASSERT_TRUE(WaitForCommand(8, 0, 10s));
    const size_t ended = Commands().size();
    ASSERT_TRUE(PumpUntil([] { return Player->Position() >= 1.0; }, 5s));
    EXPECT_EQ(CurrentTrackIndex, 0);
    EXPECT_EQ(std::count(Commands().begin() + long(ended), Commands().end(), 204u), 1) << "one restart";
    // Previous more than two seconds in restarts the track too, and stays on it.
    ASSERT_TRUE(PumpUntil([] { return Player->Position() >= 3.0; }, 5s));
    config::RepeatAlbum = 0;
    PreviousTrack();
    platform::SleepMs(500);
    platform::PumpMessages();
    EXPECT_EQ(CurrentTrackIndex, 0);
    EXPECT_FALSE(PlaybackPaused);
    EXPECT_LT(Player->Position(), 2.0);
}

// An MP3 without a Xing header whose first second is noise: its length estimated from the
// first frame and the file size is far too short; the player learns the real one as it plays.
TEST_F(RealPlayer, ALengthTheStreamLearnsReplacesTheEstimate) {
    if (std::system("command -v lame >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lame and ffmpeg make the fixture";
    std::filesystem::create_directories(Host("Music/Vbr"));
    const std::string wav = Host("Music/src.wav"), mp3 = Host("Music/Vbr/long.mp3");
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i anoisesrc=duration=2:amplitude=0.8 -f lavfi -i "
                             "sine=frequency=440:duration=7 -filter_complex '[0][1]concat=n=2:v=0:a=1' -ar 44100 '" +
                             wav + "' && lame --quiet --vbr-new -t '" + wav + "' '" + mp3 + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::filesystem::remove(wav);
    ScanMusic();
    StartRealPlayer();
    StartQueueAt(0);
    const int32_t estimate = TrackDurationSeconds;
    EXPECT_LT(estimate, 7) << "the fixture no longer fools the estimate";
    // The length grows as the stream is read, at the pace the track plays: a slow machine (or
    // a sanitizer build) plays it slower than its clock, so the limit only guards a hang.
    ASSERT_TRUE(PumpUntil([] { return TrackDurationSeconds >= 8; }, 60s))
        << "the player's length never came: " << TrackDurationSeconds << " (position " << PositionSeconds
        << ", paused " << PlaybackPaused << ", reports " << testing::PrintToString(Commands()) << ")";
    EXPECT_LE(TrackDurationSeconds, 10);
    EXPECT_NE(std::find(Commands().begin(), Commands().end(), MediaChangeCommand), Commands().end());
    EXPECT_EQ(RemainingText, FormatMinutesSeconds(static_cast<int32_t>(
                                 std::trunc(PositionSeconds - TrackDurationSeconds - 0.9))));
    EXPECT_EQ(library::MeasuredTrackSeconds[library::CurrentQueueEntry->path],
              static_cast<uint32_t>(TrackDurationSeconds));
}

}  // namespace

namespace {

// The formats MoreFormats adds, made by their encoders, play through the same playbin: each
// track reaches its end, none gives a media error, and the length the reader gave is the
// player's.
TEST_F(RealPlayer, FlacVorbisOpusAndAacTracksPlayToTheirEnd) {
    for (const char* tool : {"flac", "oggenc", "opusenc", "ffmpeg"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    Tone("src.wav", 2.0);
    std::filesystem::create_directories(Host("Music/New"));
    const std::string src = "'" + Host("Music/src.wav") + "'", out = "'" + Host("Music/New") + "/";
    for (const std::string& command :
         {"flac -s -f -o " + out + "1.flac' " + src, "oggenc -Q -o " + out + "2.ogg' " + src,
          "opusenc --quiet " + src + " " + out + "3.opus'",
          "ffmpeg -v error -y -i " + src + " -c:a aac " + out + "4.m4a'",
          "ffmpeg -v error -y -i " + src + " -c:a aac " + out + "5.aac'"})
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    std::filesystem::remove(Host("Music/src.wav"));
    ScanMusic();
    ASSERT_EQ(library::LibraryTrackCount, 5);
    StartRealPlayer();
    const auto start = std::chrono::steady_clock::now();
    StartQueueAt(0);
    std::vector<int32_t> started = {CurrentTrackIndex}, seconds = {TrackDurationSeconds};
    ASSERT_TRUE(PumpUntil([&] {
        if (started.back() != CurrentTrackIndex) {
            started.push_back(CurrentTrackIndex);
            seconds.push_back(TrackDurationSeconds);
        }
        return started.size() == 6;
    }, 60s)) << "tracks started: " << started.size();
    EXPECT_EQ(started, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(seconds[i], 2) << i;
    // Every track's end came as the player's end of media after it played in real time (a
    // media error would have moved on at once): five ends in no less than five times two
    // seconds.
    EXPECT_EQ(std::count(Commands().begin(), Commands().end(), 8u), 5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 9500ms);
}

}  // namespace
