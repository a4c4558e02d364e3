// Present of a 480 x 800 frame on each back-end this machine has: the off-screen surface
// always; the SDL texture and the SDL bitmap when an X or Wayland display is there.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "graphics/display.h"

using namespace qmv::graphics;

namespace {

bool HaveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

void PresentFrame(benchmark::State& state, const char* backEnd) {
    if (std::string(backEnd) != "offscreen" && !HaveDisplay()) {
        state.SkipWithError("no X or Wayland display");
        return;
    }
    setenv("QMV_DISPLAY", backEnd, 1);
    setenv("QMV_SCREEN", "480x800", 1);
    setenv("QMV_OEM", "Benchmark", 1);
    int chosen = BackEndDirectDraw;
    if (!OpenDisplay(MainScreen, 0, chosen)) {
        state.SkipWithError("the display cannot be opened");
        return;
    }
    Canvas& c = MainScreen.canvas;
    for (uint32_t i = 0; i < c.pixelCount; ++i) c.backBuffer[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    for (auto _ : state) {
        bool shown = Present(MainScreen);
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.byteSize);
    CloseDisplay(MainScreen);
}

}  // namespace

BENCHMARK_CAPTURE(PresentFrame, offscreen, "offscreen")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PresentFrame, sdl_texture, "sdl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PresentFrame, sdl_bitmap, "bitmap")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
