// The player's cost: CPU time per second of MP3 playback, and the time from PlayTrack to
// the player's first Playing report.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "config/settings.h"
#include "platform/media_player.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "playback/mpris.h"
#include "playback/player_host.h"
#include "playback/transport.h"

using namespace qmv;

namespace {

// The lambda in the static runs on the first call alone, so later calls hand back the same folder.
// The variables are set before the two resets, which would otherwise take up the old environment.
std::string Root() {
    static std::string root = [] {
        char pattern[] = "/tmp/qmv-bench-XXXXXX";
        std::string folder = mkdtemp(pattern);
        setenv("QMV_ROOT", folder.c_str(), 1);
        setenv("QMV_CONFIG", (folder + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        platform::ResetPathsFromEnvironment();
        platform::ResetRegistry();
        return folder;
    }();
    return root;
}

// Writes a 16-bit stereo WAV at 44100 Hz by hand, a 440 Hz sine with the same value in both
// channels. The integers go out in the machine's own byte order, which is what WAV wants on a
// little-endian host.
void WriteTone(const std::string& path, double seconds) {
    const int rate = 44100;
    auto samples = static_cast<uint32_t>(seconds * rate);
    std::vector<int16_t> pcm(samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440.0 * i / rate));
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts what follows its own first eight bytes: 36 bytes of header and four per
    // sample pair. For 20 s that is 882000 pairs, 3528000 data bytes and a size of 3528036.
    u32(36 + samples * 4);
    out.write("WAVEfmt ", 8);
    // Format chunk of 16 bytes: PCM, two channels, the rate, the bytes per second (176400), four
    // bytes per sample pair, 16 bits per sample.
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    out.write("data", 4);
    u32(samples * 4);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// A 20 s stereo MP3 (lame), or empty when lame is missing.
std::u16string Mp3Track() {
    // Encoded once per process; a failed run is remembered too, as the empty string. The result is
    // a device path, relative to the root where the MP3 was written.
    static std::u16string track = [] {
        std::string wav = Root() + "/tone.wav", mp3 = Root() + "/tone.mp3";
        WriteTone(wav, 20.0);
        std::string command = "lame --quiet -b 192 '" + wav + "' '" + mp3 + "'";
        return std::system(command.c_str()) == 0 ? std::u16string(u"\\tone.mp3") : std::u16string();
    }();
    return track;
}

// This clock adds up the CPU time of all threads in the process, so decoding on the player's own
// threads counts while the waiting benchmark thread adds next to nothing.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Turns player events into flags that a benchmark thread can wait on. The sink keeps a plain
// pointer to this object, so the waiter must outlive the delivery of events.
struct EndWaiter {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false, playing = false;
    platform::PlayerEventSink Sink() {
        return [this](const platform::PlayerEvent& e) {
            std::lock_guard lock(mutex);
            // An error counts as the end as well, so a failed playback wakes the waiter at once
            // and does not sit out the timeout.
            if (e.kind == platform::PlayerEvent::Kind::MediaError || e.state == platform::PlayState::MediaEnded)
                ended = true;
            if (e.state == platform::PlayState::Playing) playing = true;
            changed.notify_all();
        };
    }
};

// Decodes the MP3 as fast as the sink takes it: the player's whole CPU time (all its
// threads) divided by the seconds of audio played.
void BM_CpuPerSecondOfMp3(benchmark::State& state) {
    std::u16string track = Mp3Track();
    if (track.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    setenv("QMV_AUDIO_SINK", "fakesink sync=false", 1);
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        auto player = platform::OpenGStreamerPlayer();
        EndWaiter waiter;
        player->Advise(waiter.Sink());
        player->SetAutoStart(false);
        // Taken before SetUrl, so the cost of opening the file is part of the measured time.
        double before = ProcessCpuSeconds();
        player->SetUrl(track);
        player->Play();
        std::unique_lock lock(waiter.mutex);
        // The flag is tested under the mutex before sleeping, so an end reported before this line
        // is not missed.
        waiter.changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiter.ended; });
        lock.unlock();
        cpu += ProcessCpuSeconds() - before;
        // Must match the length Mp3Track encodes. Over three iterations the divisor is 60 s, so
        // 0.3 s of CPU time would be shown as 5 ms.
        audio += 20.0;
        player->Close();
    }
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpu / audio;
}
BENCHMARK(BM_CpuPerSecondOfMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

// From PlayTrack to the first Playing report, with a sink that keeps time.
void BM_PlayTrackToFirstPlaying(benchmark::State& state) {
    Root();
    WriteTone(Root() + "/short.wav", 2.0);
    setenv("QMV_AUDIO_SINK", "fakesink sync=true", 1);
    playback::Player = platform::OpenGStreamerPlayer();
    playback::PreparePlayer(80);
    EndWaiter waiter;
    uint32_t cookie = playback::Player->Advise(waiter.Sink());
    for (auto _ : state) {
        {
            // Clears the flag left by the previous iteration, which would end the next wait at
            // once. The lock is released before PlayTrack because the sink takes the same mutex.
            std::lock_guard lock(waiter.mutex);
            waiter.playing = false;
        }
        auto start = std::chrono::steady_clock::now();
        playback::PlayTrack(u"\\short.wav", 0, false);
        std::unique_lock lock(waiter.mutex);
        waiter.changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiter.playing; });
        // Only this interval is counted, which is why the registration below asks for manual time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Ends the subscription while the waiter its sink points to still exists.
    playback::Player->Unadvise(cookie);
    playback::Player->Close();
    playback::Player.reset();
}
BENCHMARK(BM_PlayTrackToFirstPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What every message of the main window costs the bus face when nothing it reports changed:
// the state made again and compared, the position read. On a session bus of its own.
void BM_PublishRemoteStateUnchanged(benchmark::State& state) {
    Root();
    // With --fork the started process exits once the daemon runs on its own, so pclose does not
    // wait for the bus to end. The address and the pid are read as two lines, in that order.
    FILE* daemon = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
    char address[512] = {}, pid[32] = {};
    if (!daemon || !fgets(address, sizeof address, daemon) || !fgets(pid, sizeof pid, daemon)) {
        state.SkipWithError("no dbus-daemon");
        if (daemon) pclose(daemon);
        return;
    }
    pclose(daemon);
    // The newline would become part of the address; the one after the pid does no harm, since atoi
    // stops there.
    address[strcspn(address, "\n")] = 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    WriteTone(Root() + "/short.wav", 2.0);
    setenv("QMV_AUDIO_SINK", "fakesink sync=true", 1);
    playback::Player = platform::OpenGStreamerPlayer();
    playback::PreparePlayer(80);
    playback::PlayTrack(u"\\short.wav", 0, true);
    playback::TitleText = u"A title of some length";
    playback::ArtistText = u"An artist";
    playback::AlbumText = u"An album";
    if (!playback::StartMpris(0, nullptr)) state.SkipWithError("no bus face");
    // The first publication happens outside the loop, so the timed ones find the state already
    // published.
    playback::PublishMprisState();
    for (auto _ : state) playback::PublishMprisState();
    playback::StopMpris();
    playback::Player->Close();
    playback::Player.reset();
    // The forked daemon survives pclose, so it is ended by its pid, after the bus face and the
    // player are gone.
    kill(static_cast<pid_t>(std::atoi(pid)), SIGTERM);
}
BENCHMARK(BM_PublishRemoteStateUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
