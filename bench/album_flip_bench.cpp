// The album row at 480 x 800: one frame as the frame timer composes it (the row, the status
// bar, the labels and the buttons) in software and through the OpenGL ES renderer (Mesa's
// llvmpipe here), at rest and while a finger drags it, and one whole step animation of
// each. Seven albums, three on each side of the shown one, their covers in memory. The
// step's 33 ms pacing is taken out by a clock that moves 40 ms at each look, so that the
// figure is the work of the frames. The memory of the texture slots and the covers is
// reported as counters.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "screens/scroll_views.h"
#include "app/startup.h"
#include "graphics/display.h"
#include "graphics/gl_renderer.h"
#include "library/album_list.h"
#include "library/album_loading.h"
#include "platform/clock.h"
#include "platform/gl_loader.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "screens/album_flip.h"
#include "screens/album_flip_parts.h"
#include "screens/layout.h"
#include "screens/now_playing.h"
#include "support/program_folders.h"
#include "screens/status_bar.h"

using namespace qmv;

namespace {

constexpr int Width = 480, Height = 800, Albums = 9;

uint32_t FakeNow = 0;

void PrepareFolders() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::UseFreshRootAndBuildSkin();
    platform::SetTickSource([] { return FakeNow += 40; });
    graphics::AllocateBackBuffer(graphics::MainScreen, Width, Height);
}

// The screen, the skin and an album table of covers made in memory for one drawing mode.
bool PrepareMode(bool openGl) {
    PrepareFolders();
    static int mode = -1;
    if (mode == static_cast<int>(openGl)) return true;
    if (mode >= 0) screens::LeaveAlbumFlip();
    graphics::CloseRenderer(graphics::MainScreen);
    if (openGl) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!platform::GlLibrariesLoadable() || !graphics::InitRenderer(graphics::MainScreen, Width, Height)) return false;
    }
    mode = static_cast<int>(openGl);
    screens::RendererAvailable = openGl;
    app::ScreenWidth = Width;
    app::ScreenHeight = Height;
    app::DrawOrientation = 0;
    screens::ComputeStartupValues(Width, Height);
    screens::LoadSkin();
    screens::ComputeLayouts();
    screens::RenderTrackTexts(u"A Title", u"Some Artist", u"Some Album");

    library::ReleaseAlbumTable();
    library::AlbumFolderList.clear();
    for (int i = 1; i <= Albums; ++i) library::AlbumFolderList.push_back(u"\\Music\\Album " + std::u16string(1, char16_t(u'0' + i)));
    library::AlbumCount = Albums;
    library::BuildAlbumTable();
    const int size = screens::CoverSize;
    for (int r = 1; r <= Albums; ++r) {
        library::AlbumEntry& e = library::AlbumTable[r];
        graphics::SizeSurface(e.cover, size, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                e.cover.pixels[y * size + x] = graphics::MakeColour((x * r) & 255, (x + y) & 255, (y * 3 + r * 20) & 255);
        library::CopyToField(e.album, u"Album");
        library::CopyToField(e.artist, u"Artist");
        e.widthRatio = e.heightRatio = 1.0f;
        e.state = library::AlbumLoadedOnUiThread;
    }
    app::ScreenMode = 2;
    screens::EnterAlbumFlip(0);
    screens::OnNeighbourTimer();
    screens::OnNeighbourTimer();
    for (int i = 0; i < 4; ++i) screens::StepNext(false);  // album 5: three on each side
    return screens::AlbumFlip.shown == 5;
}

void Frame(float offset) {
    screens::DrawAlbumFlip(offset);
    screens::DrawStatusBar();
    screens::DrawAlbumFlipButtons();
}

void Report(benchmark::State& state) {
    int64_t covers = 0;
    for (int r = 0; r <= Albums; ++r) {
        const library::AlbumEntry& e = library::AlbumTable[r];
        covers += int64_t{e.cover.pixelCapacity} + e.view.pixelCapacity;
    }
    state.counters["cover_bytes_per_album"] = static_cast<double>(covers) / (Albums + 1);
    state.counters["texture_slot_bytes"] = graphics::TextureSlotBytes(graphics::MainScreen);
}

void SoftwareRowFrame(benchmark::State& state) {
    if (!PrepareMode(false)) return state.SkipWithError("the row did not build");
    const float offset = static_cast<float>(state.range(0));
    for (auto _ : state) {
        Frame(offset);
        benchmark::DoNotOptimize(graphics::MainScreen.canvas.backBuffer[Width * Height / 2]);
    }
    Report(state);
}
BENCHMARK(SoftwareRowFrame)->Arg(0)->Arg(8)->Arg(-30)->Unit(benchmark::kMicrosecond);

void SoftwareStepAnimation(benchmark::State& state) {
    if (!PrepareMode(false)) return state.SkipWithError("the row did not build");
    bool forward = true;
    for (auto _ : state) {
        if (forward) screens::StepNext(false);
        else screens::StepPrevious(false);
        forward = !forward;
    }
    Report(state);
}
BENCHMARK(SoftwareStepAnimation)->Unit(benchmark::kMillisecond);

// The renderer's row drawn anew each frame (as while it moves).
void OpenGlRowFrame(benchmark::State& state) {
    if (!PrepareMode(true)) return state.SkipWithError("no OpenGL ES renderer");
    const float offset = static_cast<float>(state.range(0)) / 10.0f;
    Frame(offset);  // the slots filled once
    for (auto _ : state) {
        screens::flip::ForgetKeptRow();
        Frame(offset);
        benchmark::DoNotOptimize(graphics::MainScreen.canvas.backBuffer[Width * Height / 2]);
    }
    Report(state);
}
BENCHMARK(OpenGlRowFrame)->Arg(0)->Arg(25)->Unit(benchmark::kMicrosecond);

// A frame of the resting row whose overlay changed (the clock's minute, a fade step): the
// row the renderer drew last is copied back.
void OpenGlRestingRowFrame(benchmark::State& state) {
    if (!PrepareMode(true)) return state.SkipWithError("no OpenGL ES renderer");
    Frame(0.0f);
    for (auto _ : state) {
        Frame(0.0f);
        benchmark::DoNotOptimize(graphics::MainScreen.canvas.backBuffer[Width * Height / 2]);
    }
    Report(state);
}
BENCHMARK(OpenGlRestingRowFrame)->Unit(benchmark::kMicrosecond);

void OpenGlStepAnimation(benchmark::State& state) {
    if (!PrepareMode(true)) return state.SkipWithError("no OpenGL ES renderer");
    bool forward = true;
    for (auto _ : state) {
        if (forward) screens::StepNext(false);
        else screens::StepPrevious(false);
        Frame(0.0f);  // the frame after a step fills the slots anew
        forward = !forward;
    }
    Report(state);
}
BENCHMARK(OpenGlStepAnimation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
