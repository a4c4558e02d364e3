// Playback tests: a temporary device root with a small generated library, a main window of
// class "QMV" that hands commands and timers to the real dispatch and records the command
// ids, and either a recording player double or the real player.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "graphics/display.h"
#include "library/album_list.h"
#include "library/media_info.h"
#include "library/storage.h"
#include "library/tag_cache.h"
#include "platform/clock.h"
#include "platform/media_player.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/transport.h"
#include "screens/now_playing.h"
#include "unit/library/library_fixture.h"

namespace qmv::test {

// Records every call; its position and state are what the test sets.
class RecordingPlayer : public platform::MediaPlayer {
public:
    // Kept apart from the player, which is created by the factory and owned by the host, so a test
    // can set values beforehand and still read the calls after the player is gone.
    struct Log {
        std::vector<std::u16string> urls;
        std::vector<std::string> calls;  // "url", "play", "pause", "stop", "seek N"
        double position = 0;
        double duration = 0;
        int32_t volume = 0;
        bool autoStart = true;
        // While set, SetUrl fails and records neither the path nor a "url" call, so urls.back()
        // remains the last path that was accepted.
        bool refuse = false;
        std::u16string title, album, artist;
    };
    // Only a reference is kept: the log must outlive the player.
    explicit RecordingPlayer(Log& log) : log_(log) {}
    bool SetUrl(std::u16string_view path) override {
        if (log_.refuse) return false;
        log_.urls.emplace_back(path);
        log_.calls.push_back("url");
        log_.position = 0;
        return true;
    }
    void Play() override { log_.calls.push_back("play"); }
    void Pause() override { log_.calls.push_back("pause"); }
    // Rewinds as well as records, so code that stops and replays a track reads position 0
    // afterwards.
    void Stop() override {
        log_.calls.push_back("stop");
        log_.position = 0;
    }
    double Position() const override { return log_.position; }
    void SetPosition(double s) override {
        // The fraction is cut off in the record only: a seek to 12.9 is logged as "seek 12" while
        // the position becomes 12.9.
        log_.calls.push_back("seek " + std::to_string(static_cast<int>(s)));
        log_.position = s;
    }
    // Fixed, whatever Play, Pause or Stop were called; tests look at the recorded calls instead.
    platform::PlayState State() const override { return platform::PlayState::Undefined; }
    int32_t Volume() const override { return log_.volume; }
    void SetVolume(int32_t v) override { log_.volume = v; }
    void SetAutoStart(bool on) override { log_.autoStart = on; }
    void SetErrorDialogs(bool) override {}
    int32_t PlaylistCount() const override { return log_.urls.empty() ? 0 : 1; }
    double ItemDuration() const override { return log_.duration; }
    std::u16string ItemInfo(std::u16string_view a) const override {
        return a == u"Title" ? log_.title : a == u"Album" ? log_.album : a == u"Artist" ? log_.artist : u"";
    }
    std::u16string VersionInfo() const override { return u"recording 1"; }
    // Holds one sink: a second Advise replaces the first, and Unadvise drops it whatever number it
    // is given.
    uint32_t Advise(platform::PlayerEventSink s) override {
        sink = std::move(s);
        return 7;
    }
    bool Unadvise(uint32_t) override {
        sink = nullptr;
        return true;
    }
    void Close() override {}
    // Public so that a test can raise player events itself; empty before Advise and after
    // Unadvise.
    platform::PlayerEventSink sink;

private:
    Log& log_;
};

// Mono 16-bit PCM WAVE of a sine tone.
inline void WriteToneWav(const std::string& hostPath, double seconds, double frequency, int rate = 44100,
                         double amplitude = 0.5) {
    // Rounded down to whole samples: 0.5 s at 44100 gives 22050.
    auto samples = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> pcm(samples);
    for (uint32_t i = 0; i < samples; ++i)
        pcm[i] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * i / rate)));
    // Writes the bytes as they lie in memory, which gives the little-endian fields of WAVE on a
    // little-endian host.
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::filesystem::create_directories(std::filesystem::path(hostPath).parent_path());
    std::ofstream out(hostPath, std::ios::binary);
    out.write("RIFF", 4);
    // Counts everything after this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
    // header, then two bytes per sample. 22050 samples give 44136.
    u32(out, 36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);
    u16(out, 1);
    u32(out, static_cast<uint32_t>(rate));
    // Bytes per second: one channel of two bytes, so 88200 at a rate of 44100.
    u32(out, static_cast<uint32_t>(rate * 2));
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, samples * 2);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// SetUp leaves a main window but starts no player. A test picks one, for instance with
// UseRecordingPlayer, and then fills the queue with BuildLibrary.
class PlaybackTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        SetEnv("XDG_RUNTIME_DIR", base_ / "runtime");
        std::filesystem::create_directories(base_ / "runtime");
        platform::ResetWindowRuntime();
        app::ResetApplicationState();
        ResetPlayback();
        // The list is static and would otherwise still hold the commands of the previous test.
        Commands().clear();
        ASSERT_TRUE(library::CreateMediaInfoService());
        ASSERT_TRUE(platform::RegisterWindowClass(u"QMV", &PlaybackTest::Procedure));
        app::MainWindow = platform::CreateWindow(u"QMV", u"QMV", {});
        ASSERT_NE(app::MainWindow, 0u);
    }
    void TearDown() override {
        // Events are cut off before the player closes, so none arrives during the shutdown.
        playback::DisconnectPlayerEvents();
        playback::ClosePlayerControl();
        // The recording factory captures this fixture, and a test's tick source may capture its
        // local variables, so both are replaced before they can be called again.
        playback::PlayerFactory = platform::OpenGStreamerPlayer;
        platform::SetTickSource(nullptr);
        platform::ResetWindowRuntime();
        library::CloseMediaInfoService();
        ResetPlayback();
        app::ResetApplicationState();
        LibraryTest::TearDown();
    }

    // Playback state lives in globals that outlast a test, so this runs both before and after each
    // one. An index of -1 stands for no current track.
    static void ResetPlayback() {
        using namespace playback;
        PlaybackPaused = false;
        TrackStarted = false;
        PositionSeconds = SeekTargetSeconds = TrackDurationSeconds = 0;
        library::MeasuredTrackSeconds.clear();
        SeekPending = SeekInProgress = JustStarted = NoTagInfo = AudioPowerHeld = false;
        TrackStartTick = 0;
        CurrentTrackIndex = -1;
        AlbumTrackCount = 0;
        AlbumTrackIndex = -1;
        TitleText.clear(), ArtistText.clear(), AlbumText.clear();
        ElapsedText.clear(), RemainingText.clear(), AlbumCounterText.clear();
        PlayingReportCounter = 1;
        screens::InfoPanelShown = screens::TrackListShown = false;
        graphics::MainScreen.suspended = false;  // earlier tests may have left it suspended
    }

    // The command ids the window received, in order; filled on the UI thread.
    static std::vector<uint32_t>& Commands() {
        static std::vector<uint32_t> commands;
        return commands;
    }

    // Static, since a window procedure has no fixture to refer to; hence the static command list.
    // A command is recorded before it is handled, so one sent directly from within a handler is
    // listed after the one that caused it. Timers are handled but not recorded.
    static intptr_t Procedure(platform::WindowHandle w, uint32_t m, platform::WParam wp, platform::LParam lp) {
        if (m == platform::msg::Command) {
            Commands().push_back(static_cast<uint32_t>(wp));
            app::HandleCommand(static_cast<uint32_t>(wp), wp, lp);
            return 0;
        }
        if (m == platform::msg::Timer) {
            app::HandleTimer(static_cast<uint32_t>(wp));
            return 0;
        }
        return platform::DefaultWindowProcedure(w, m, wp, lp);
    }

    // Starts the host with the recording player.
    void UseRecordingPlayer() {
        // Must be set before StartPlayerControl. The host owns the player; recording_ only points
        // at it and is valid no longer than the host keeps it.
        playback::PlayerFactory = [this] {
            auto player = std::make_unique<RecordingPlayer>(log_);
            recording_ = player.get();
            return player;
        };
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_EQ(playback::StartPlayerControl(app::MainWindow), 0);
        playback::PreparePlayer(80);
    }

    // Music files by device path under \Music; scanned into the queue with \Music as root.
    void BuildLibrary(const std::vector<std::string>& files) {
        for (const std::string& f : files) MakeFile("Music/" + f);
        ScanMusic();
    }
    // Can be called again after files change, as the track list is emptied first. The queue's root
    // is set to match the music root, because StartQueueAt builds a fresh queue when the two
    // differ.
    void ScanMusic() {
        library::MusicRoot = u"\\Music";
        library::LibraryTrackList.clear();
        library::ScanLibrary(library::MusicRoot);
        library::BuildPlayQueue();
        library::PlayQueueRoot = library::MusicRoot;
    }

    // Pumps the UI thread's messages until `done` or the time-out.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        // The condition is checked after each round of messages, about every 10 ms, on the calling
        // thread. A time-out of zero returns false without pumping or checking.
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            platform::PumpMessages();
            if (done()) return true;
            platform::SleepMs(10);
        }
        return false;
    }

    // Gives nothing when the settings key does not exist; the key is closed before the value is
    // returned.
    static std::optional<std::u16string> StoredString(std::u16string_view name) {
        platform::ResetRegistry();
        platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
        if (!key) return std::nullopt;
        auto value = platform::QueryRegistryString(key, name);
        platform::CloseRegistryKey(key);
        return value;
    }
    static std::optional<int32_t> StoredNumber(std::u16string_view name) {
        platform::ResetRegistry();
        platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
        if (!key) return std::nullopt;
        auto value = platform::QueryRegistryValue(key, name);
        platform::CloseRegistryKey(key);
        // Only the size is checked, not the value's type: anything other than four bytes counts as
        // no number. The copy avoids reading an int through a possibly misaligned byte pointer.
        if (!value || value->data.size() != 4) return std::nullopt;
        int32_t v = 0;
        std::memcpy(&v, value->data.data(), 4);
        return v;
    }

    // Owned by the fixture, so it is still there when TearDown closes the player that refers to
    // it.
    RecordingPlayer::Log log_;
    RecordingPlayer* recording_ = nullptr;
};

}  // namespace qmv::test
