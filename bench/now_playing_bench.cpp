// One now-playing frame composed into a 480 x 800 back buffer (cover, reflection, the
// information panel fully shown, the top panel and the control bar), beside a plain copy of
// a frame's bytes as the yardstick of the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "config/settings.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/scale.h"
#include "library/album_art.h"
#include "library/track_panels.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "playback/transport.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "support/program_folders.h"

using namespace qmv;

namespace {

constexpr int Width = 480, Height = 800;

// The skin lies beside the program in the build folder, one level above this benchmark.
void PrepareScreen() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::UseFreshRootAndBuildSkin();

    graphics::AllocateBackBuffer(graphics::MainScreen, Width, Height);
    app::ScreenWidth = Width;
    app::ScreenHeight = Height;
    screens::ComputeStartupValues(Width, Height);
    screens::LoadSkin();
    screens::ComputeLayouts();

    graphics::Surface& cover = library::NowPlayingCover;
    const int size = screens::NowPlayingCoverSize;
    graphics::SizeSurface(cover, size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            cover.pixels[y * size + x] = graphics::MakeColour(x & 255, (x + y) & 255, y & 255);
    library::CoverFound = true;  // as the album-art lookup leaves it
    graphics::ReflectSurface(library::NowPlayingReflection, library::NowPlayingCover, 0);
    screens::PublishNowPlayingCover();
    playback::TrackDurationSeconds = 240;
    playback::PositionSeconds = 75;
    screens::RenderTrackTexts(u"A Title Long Enough To Wrap Onto A Second Line", u"Some Artist", u"Some Album");
    playback::UpdateTimeTexts(75);
    screens::RenderAlbumCounterText(u"3 of 12");
    screens::InfoPanelShown = true;
    screens::InfoFade = 30;
}

// A frame as the program composes it while the cover stays: the kept cover layer copied,
// the panels and the control bar drawn over it.
void NowPlayingFrame(benchmark::State& state) {
    PrepareScreen();
    screens::ComposeNowPlaying();
    for (auto _ : state) {
        screens::ComposeNowPlaying();
        benchmark::DoNotOptimize(graphics::MainScreen.canvas.backBuffer[Width * Height / 2]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Width * Height * 2);
}
BENCHMARK(NowPlayingFrame)->Unit(benchmark::kMicrosecond);

// The first frame after a new cover: the screen cleared, the cover and its reflection
// drawn and kept.
void NowPlayingFrameAfterNewCover(benchmark::State& state) {
    PrepareScreen();
    for (auto _ : state) {
        screens::PublishNowPlayingCover();
        screens::ComposeNowPlaying();
        benchmark::DoNotOptimize(graphics::MainScreen.canvas.backBuffer[Width * Height / 2]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Width * Height * 2);
}
BENCHMARK(NowPlayingFrameAfterNewCover)->Unit(benchmark::kMicrosecond);

// The yardstick: the frame's bytes copied once.
void FrameMemcpy(benchmark::State& state) {
    std::vector<uint16_t> from(Width * Height, 0x1234), to(Width * Height);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Width * Height * 2);
}
BENCHMARK(FrameMemcpy)->Unit(benchmark::kMicrosecond);

// The turn from the cover to the track list and back, on the real clock: 18 frames a turn,
// the 14 turning frames paced to at least FlipFrameMs each.
void FlipPacing(benchmark::State& state) {
    PrepareScreen();
    graphics::Surface list;
    graphics::CreateBlankSurface(list, Width, Height / 2, 0x30, false);
    const screens::FlipPicture cover{&library::NowPlayingCover, &library::NowPlayingReflection, screens::Layout.coverY};
    const screens::FlipPicture tracks{&list, nullptr, screens::Layout.coverY};
    double framesShown = 0, millis = 0;
    for (auto _ : state) {
        const uint32_t before = graphics::MainScreen.presentedFrames;
        const auto start = std::chrono::steady_clock::now();
        screens::FlipCoverAndList(cover, tracks, true, nullptr);
        millis += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        framesShown += graphics::MainScreen.presentedFrames - before;
    }
    constexpr double paced = 14;
    state.counters["frames_per_flip"] = framesShown / static_cast<double>(state.iterations());
    state.counters["ms_per_flip"] = millis / static_cast<double>(state.iterations());
    state.counters["paced_floor_ms"] = paced * screens::FlipFrameMs;
    // Time per turning frame, with the four unpaced frames' share counted in: at least 33.
    state.counters["ms_per_paced_frame"] = millis / static_cast<double>(state.iterations()) / paced;
}
BENCHMARK(FlipPacing)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
