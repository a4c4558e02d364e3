// A music-list frame over a 20,000-track display list: held still, scrolled as a fling
// scrolls it (the ring renders the rows coming into view), and jumping a long way each
// frame (the ring is rendered anew after a walk along the list). 480 x 800 at k = 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "app/startup.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "library/album_list.h"
#include "library/list_screens.h"
#include "screens/layout.h"

using namespace qmv;

namespace {

constexpr int32_t Tracks = 20000;

void PrepareList() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    graphics::AllocateBackBuffer(graphics::MainScreen, 480, 800);
    graphics::MainScreen.format = graphics::Rgb565;
    graphics::SetView(graphics::MainScreen, 0);
    app::ScreenWidth = 480;
    app::ScreenHeight = 800;
    screens::ComputeStartupValues(480, 800);
    app::ALmaximum = 800 / screens::MusicRowHeight - 2;
    library::LibraryTrackList.clear();
    char path[128];
    for (int32_t i = 0; i < Tracks; ++i) {
        std::snprintf(path, sizeof path, "\\Storage Card\\Music\\Album %04d\\%02d Track number %d.mp3", i / 12,
                      i % 12 + 1, i);
        std::u16string text(path, path + std::char_traits<char>::length(path));
        library::LibraryTrackList.push_back(std::move(text));
    }
    library::LibraryTrackCount = Tracks;
    library::MusicRoot = u"\\Storage Card\\Music";
    library::RenderMusicTitle();
    library::BuildDisplayList();
}

int32_t Bottom() { return -screens::MusicRowHeight * (Tracks - library::RowCache.size); }

void Frame(int32_t clipY) {
    graphics::ClearCanvas(0xFF);
    library::DrawMusicList(clipY);
}

void BM_MusicListFrameStill(benchmark::State& state) {
    PrepareList();
    Frame(-5000);
    const uint64_t before = library::RowCacheRenders;
    for (auto _ : state) Frame(-5000);
    state.counters["rows/frame"] =
        benchmark::Counter(static_cast<double>(library::RowCacheRenders - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MusicListFrameStill)->Unit(benchmark::kMicrosecond);

// A fling's step: 40 pixels a frame, down the whole list and up again.
void BM_MusicListFrameScrolling(benchmark::State& state) {
    PrepareList();
    int32_t clip = 0, step = -40;
    Frame(clip);
    const uint64_t before = library::RowCacheRenders;
    for (auto _ : state) {
        clip += step;
        if (clip < Bottom() || clip > 0) {
            step = -step;
            clip = std::clamp(clip, Bottom(), 0);
        }
        Frame(clip);
    }
    state.counters["rows/frame"] =
        benchmark::Counter(static_cast<double>(library::RowCacheRenders - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MusicListFrameScrolling)->Unit(benchmark::kMicrosecond);

// Every frame lands far from the last: between the top, the middle and the end.
void BM_MusicListFrameJumping(benchmark::State& state) {
    PrepareList();
    const int32_t stops[] = {0, Bottom() / 2, Bottom(), Bottom() / 4, Bottom() * 3 / 4};
    size_t next = 0;
    Frame(0);
    const uint64_t before = library::RowCacheRenders;
    for (auto _ : state) {
        Frame(stops[next]);
        next = (next + 1) % std::size(stops);
    }
    state.counters["rows/frame"] =
        benchmark::Counter(static_cast<double>(library::RowCacheRenders - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MusicListFrameJumping)->Unit(benchmark::kMicrosecond);

// The ring filled from nothing, as after every BuildDisplayList.
void BM_RowCacheFirstFill(benchmark::State& state) {
    PrepareList();
    for (auto _ : state) {
        library::RowCache.filled = false;
        library::RefillRowCache(0);
    }
}
BENCHMARK(BM_RowCacheFirstFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
