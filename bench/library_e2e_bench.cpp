// A library of 20,000 tracks: a music-list frame while the list scrolls (the row ring
// renders only the rows that come into view) and after a jump (the whole ring again), and
// the real program's start on such a tree until its first presented frame, beside the scan
// floor: `find` over the same tree in the same run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "library/album_list.h"
#include "library/list_screens.h"
#include "library/music_list.h"
#include "platform/paths.h"
#include "screens/layout.h"

namespace {

using namespace qmv;
constexpr int Tracks = 20000;

// The build folder: the benchmark's own folder's parent (it holds qmv, qmvctl and gfx).
std::string BuildFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// 20,000 empty track files, ten to an album, fifty albums to an artist, under root/Music.
const std::string& LibraryTree() {
    static std::string root;
    if (!root.empty()) return root;
    char pattern[] = "/tmp/qmv-bench-XXXXXX";
    root = mkdtemp(pattern);
    for (int i = 0; i < Tracks; ++i) {
        const std::string album = root + "/Music/Artist " + std::to_string(i / 500) + "/Album " + std::to_string(i / 10);
        if (i % 10 == 0) std::filesystem::create_directories(album);
        std::ofstream(album + "/" + std::to_string(i % 10 + 1) + " Track " + std::to_string(i) + ".mp3");
    }
    std::atexit([] { std::filesystem::remove_all(root); });
    return root;
}

// Runs a program to its end with its output thrown away; its exit code.
int Run(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& environment) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The music list of 20,000 rows on an off-screen 480 x 800 back buffer with the build's skin.
void OpenMusicList() {
    static bool open = false;
    if (open) return;
    open = true;
    setenv("QMV_HOME", BuildFolder().c_str(), 1);
    platform::ResetPathsFromEnvironment();
    graphics::AllocateBackBuffer(graphics::MainScreen, 480, 800);
    graphics::MainScreen.format = graphics::Rgb565;
    graphics::SetView(graphics::MainScreen, 0);
    app::ScreenWidth = 480;
    app::ScreenHeight = 800;
    screens::ComputeStartupValues(480, 800);
    screens::LoadSkin();
    screens::ComputeLayouts();
    app::ALmaximum = 800 / screens::MusicRowHeight - 2;
    library::LibraryTrackList.clear();
    for (int i = 0; i < Tracks; ++i) {
        const std::string path = "\\Music\\Artist " + std::to_string(i / 500) + "\\Album " + std::to_string(i / 10) +
                                 "\\" + std::to_string(i % 10 + 1) + " Track number " + std::to_string(i) + ".mp3";
        library::LibraryTrackList.emplace_back(path.begin(), path.end());
    }
    library::LibraryTrackCount = Tracks;
    library::MusicRoot = u"\\Music";
    library::BuildDisplayList();
    library::RenderMusicTitle();
}

// One frame of a list flung at a steady 40 pixels a frame: a row enters about every
// second frame, so the ring renders one row now and then.
void BM_MusicListFrameWhileScrolling(benchmark::State& state) {
    OpenMusicList();
    const int32_t lowest = 800 / 2 - screens::MusicRowHeight * Tracks;
    int32_t clip = 0;
    const uint64_t rendersBefore = library::RowCacheRenders;
    for (auto _ : state) {
        graphics::ClearCanvas(0xFF);
        library::DrawMusicList(clip);
        clip -= 40;
        if (clip < lowest) clip = 0;
        benchmark::ClobberMemory();
    }
    state.counters["rows_rendered_per_frame"] =
        static_cast<double>(library::RowCacheRenders - rendersBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MusicListFrameWhileScrolling)->Unit(benchmark::kMicrosecond);

// One frame after a jump of more than a ring: every row of the ring is rendered again.
void BM_MusicListFrameAfterAJump(benchmark::State& state) {
    OpenMusicList();
    const int32_t h = screens::MusicRowHeight;
    int32_t row = 0;
    for (auto _ : state) {
        graphics::ClearCanvas(0xFF);
        library::DrawMusicList(-h * row);
        row = (row + 997) % (Tracks - 20);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MusicListFrameAfterAJump)->Unit(benchmark::kMicrosecond);

// The real program, off screen, on the 20,000-track tree: from its start until qmvctl has
// the first presented frame; then it is closed.
void BM_StartToFirstFrame(benchmark::State& state) {
    const std::string root = LibraryTree();
    const std::string build = BuildFolder();
    char pattern[] = "/tmp/qmv-bench-run-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/config");
    std::filesystem::create_directories(folder + "/run");
    std::filesystem::create_directory_symlink(build + "/gfx", folder + "/home/gfx");
    std::filesystem::create_directory_symlink(build + "/gfx1", folder + "/home/gfx1");
    std::ofstream(folder + "/config/user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n"
                                                  "\"LastFolder\"=\"\\\\Music\"\n";
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QMV_DISPLAY", "offscreen"},       {"QMV_ROOT", root},
        {"QMV_HOME", folder + "/home"},     {"QMV_CONFIG", folder + "/config"},
        {"XDG_RUNTIME_DIR", folder + "/run"}, {"QMV_OEM", "Test Device"},
        {"QMV_AUDIO_SINK", "fakesink sync=true"}, {"DISPLAY", ""}};
    const std::string frame = folder + "/frame.png";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            const std::string program = build + "/qmv";
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        bool answered = false;
        for (int i = 0; i < 3000 && !answered; ++i) {
            answered = Run({build + "/qmvctl", "snapshot", frame}, environment) == 0;
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        Run({build + "/qmvctl", "close"}, environment);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!answered) state.SkipWithError("no frame from the program");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor under any scan: `find` listing the same tree.
void BM_FindOverTheTree(benchmark::State& state) {
    const std::string root = LibraryTree();
    for (auto _ : state) benchmark::DoNotOptimize(Run({"/usr/bin/find", root + "/Music"}, {}));
}
BENCHMARK(BM_FindOverTheTree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
