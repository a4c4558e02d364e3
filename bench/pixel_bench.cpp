// The pixel operations on a 480 x 800 canvas, each alone and as a whole now-playing-like
// frame, beside pixman doing the nearest equivalent on r5g6b5 images and memcpy/memset of
// the same bytes. The ns_per_pixel counter is the time per destination pixel in
// nanoseconds (the trailing "s" is the library's rate suffix).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/blit.h"
#include "graphics/canvas.h"
#include "graphics/display.h"
#include "graphics/surface.h"

using namespace qmv::graphics;

namespace {

// The draws below give their positions as plain numbers that fit these sizes: the cover at 30, 60
// ends at x = 450 and y = 480, where the reflection starts, and the reflection ends at 690. Each
// benchmark counts its full rectangles, so a size that pushed a picture past the screen edge would
// count pixels that no longer lie on the screen.
constexpr int ScreenW = 480, ScreenH = 800;
constexpr int CoverSide = 420, ReflectionRows = 210;
constexpr int BandW = 480, BandH = 100;
constexpr int TextW = 300, TextH = 30, TextCount = 10;
constexpr int BarW = 480, BarH = 60, BarCount = 3;
constexpr uint16_t TextKey = 0x0000;

// The library multiplies the value by the iterations, divides by the time and then inverts, which
// leaves seconds per (pixels x 1e-9), or nanoseconds per pixel. A clear of 384,000 pixels that
// takes 192 microseconds shows as 0.5. The pixel count must be that of one iteration, not of the
// whole run.
void SetPerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(pixels) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The program's side: the canvas and the frame's pictures.
struct Scene {
    Surface cover, reflection, text, bar;
    Scene() {
        int backEnd = BackEndDirectDraw;
        // Set before OpenDisplay so that the opening can see it. The text repeats ScreenW and
        // ScreenH and has to change with them, since the pixel counts and the row step in
        // BM_Copy_Memcpy use the constants.
        setenv("QMV_SCREEN", "480x800", 1);
        OpenDisplay(MainScreen, 0, backEnd);
        // A fixed seed gives the same pictures in every run. The cover, reflection and text draw
        // from this one generator in turn, so resizing one changes the ones after it.
        std::mt19937 random(1);
        CreateBlankSurface(cover, CoverSide, CoverSide, 0, false);
        for (int i = 0; i < CoverSide * CoverSide; ++i) cover.pixels[i] = static_cast<uint16_t>(random());
        CreateBlankSurface(reflection, CoverSide, ReflectionRows, 0, true);
        for (int i = 0; i < CoverSide * ReflectionRows; ++i) {
            reflection.pixels[i] = static_cast<uint16_t>(random());
            reflection.alpha[i] = 20;
        }
        // Text: mostly background (the key) with strokes of colour.
        CreateBlankSurface(text, TextW, TextH, 0, false);
        // About one pixel in four becomes a white stroke, so a keyed draw meets short, irregular
        // runs. The loop starts at 1, which keeps the first pixel from ever being a stroke.
        for (int i = 1; i < TextW * TextH; ++i) text.pixels[i] = random() % 4 == 0 ? uint16_t(0xFFFF) : TextKey;
        CreateBlankSurface(bar, 1, BarH, 0, false);
        // Each row gets its own colour, from 0x1000 up to 0x1887 in row 59, well inside 16 bits.
        for (int i = 0; i < BarH; ++i) bar.pixels[i] = static_cast<uint16_t>(0x1000 + i * 37);
        const ColourValue band{FillColourKind, 0x39E7};
        // FillRect is given no colour in the benchmarks, so the band's colour is set once here.
        SetFillColour(&band);
    }
};

// Built on the first call and shared by all benchmarks after that. Some call it only for its side
// effect, the opened MainScreen. The back buffer is shared too, so a benchmark starts on whatever
// the one before it left there.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// pixman's side: the same pictures as r5g6b5 (and a1r5g5b5, a8) images.
struct PixmanScene {
    std::vector<uint16_t> screenBits, coverBits, reflectionBits, textBits, barBits;
    std::vector<uint8_t> reflectionAlpha;
    pixman_image_t *screen, *cover, *reflection, *reflectionMask, *text, *bar, *halfMask;
    PixmanScene() {
        // The program's scene has to exist first, because its pictures are copied from here on.
        Scene& s = TheScene();
        // pixman draws into this buffer of its own, not into MainScreen. The images made below
        // point straight into these vectors without copying them, so no vector may be resized or
        // reassigned once its image exists.
        screenBits.assign(ScreenW * ScreenH, 0);
        coverBits.assign(s.cover.pixels.get(), s.cover.pixels.get() + CoverSide * CoverSide);
        reflectionBits.assign(s.reflection.pixels.get(), s.reflection.pixels.get() + CoverSide * ReflectionRows);
        // a8 holds 0..255: alpha 20 of 32 is 160.
        reflectionAlpha.assign(CoverSide * ReflectionRows, 160);
        // The key pixels become transparent a1r5g5b5 pixels.
        textBits.resize(TextW * TextH);
        // White is 0xFFFF in r5g6b5 and, with the alpha bit set, in a1r5g5b5 as well, so strokes
        // need no conversion. Another stroke colour would.
        for (int i = 0; i < TextW * TextH; ++i) textBits[i] = s.text.pixels[i] == TextKey ? 0 : 0xFFFF;
        barBits.assign(2 * BarH, 0);  // one pixel and padding per 4-byte row
        // pixman wants row strides in multiples of four bytes, so each one-pixel row takes two
        // 16-bit entries and only the first is used.
        for (int i = 0; i < BarH; ++i) barBits[2 * i] = s.bar.pixels[i];
        screen = pixman_image_create_bits(PIXMAN_r5g6b5, ScreenW, ScreenH, reinterpret_cast<uint32_t*>(screenBits.data()), ScreenW * 2);
        cover = pixman_image_create_bits(PIXMAN_r5g6b5, CoverSide, CoverSide, reinterpret_cast<uint32_t*>(coverBits.data()), CoverSide * 2);
        reflection = pixman_image_create_bits(PIXMAN_r5g6b5, CoverSide, ReflectionRows,
                                              reinterpret_cast<uint32_t*>(reflectionBits.data()), CoverSide * 2);
        // The stride here is one byte per pixel, so CoverSide must stay a multiple of four.
        reflectionMask = pixman_image_create_bits(PIXMAN_a8, CoverSide, ReflectionRows,
                                                  reinterpret_cast<uint32_t*>(reflectionAlpha.data()), CoverSide);
        text = pixman_image_create_bits(PIXMAN_a1r5g5b5, TextW, TextH, reinterpret_cast<uint32_t*>(textBits.data()), TextW * 2);
        bar = pixman_image_create_bits(PIXMAN_r5g6b5, 1, BarH, reinterpret_cast<uint32_t*>(barBits.data()), 4);
        pixman_transform_t stretch;
        // The transform leads from destination to source, hence 1/480 to widen one column to 480.
        // In 16.16 fixed point that is 136, and the centre of the last column, 479.5 x 136 =
        // 65212, stays below 65536, so every column still reads source column 0.
        pixman_transform_init_scale(&stretch, pixman_double_to_fixed(1.0 / BarW), pixman_fixed_1);
        pixman_image_set_transform(bar, &stretch);
        pixman_image_set_filter(bar, PIXMAN_FILTER_NEAREST, nullptr, 0);
        const pixman_color_t half{0, 0, 0, 0x8000};
        halfMask = pixman_image_create_solid_fill(&half);
    }
    void Band() {
        // The channels are those of 0x39E7 (7, 15 and 7) shifted to the top of 16 bits. The alpha
        // is 14 of 32 scaled to 65535, which gives 28671; the 14 matches the one passed to
        // FillRect.
        const pixman_color_t colour{0x3800, 0x3C00, 0x3800, static_cast<uint16_t>(14 * 0xFFFF / 32)};
        const pixman_box32_t box{0, 500, BandW, 500 + BandH};
        pixman_image_fill_boxes(PIXMAN_OP_OVER, screen, &colour, 1, &box);
    }
    void Clear() {
        // pixman_fill counts its stride in 32-bit words, so 480 pixels of 16 bits are 240, unlike
        // the byte strides used to create the images.
        pixman_fill(reinterpret_cast<uint32_t*>(screenBits.data()), ScreenW / 2, 16, 0, 0, ScreenW, ScreenH, 0);
    }
};

PixmanScene& ThePixmanScene() {
    static PixmanScene scene;
    return scene;
}

// --- each operation alone -------------------------------------------------------------

void BM_Clear_Qmv(benchmark::State& state) {
    TheScene();
    for (auto _ : state) {
        ClearCanvas(0);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, ScreenW * ScreenH);
}
void BM_Clear_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        p.Clear();
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, ScreenW * ScreenH);
}
void BM_Clear_Memset(benchmark::State& state) {
    TheScene();
    for (auto _ : state) {
        std::memset(MainScreen.canvas.backBuffer, 0, MainScreen.canvas.byteSize);
        // Makes the compiler assume the memory is read, so that a fill whose result nobody uses is
        // not dropped.
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, ScreenW * ScreenH);
}

void BM_Copy_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    // The argument, 0 or 1, comes from the registration at the end. The view belongs to the shared
    // MainScreen, so it is put back to 0 after the loop for the benchmarks that follow.
    SetView(MainScreen, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DrawSurface(s.cover, 30, 60, 0, 0, 0, 0, ModeCopy, 32);
        benchmark::ClobberMemory();
    }
    SetView(MainScreen, 0);
    SetPerPixel(state, CoverSide * CoverSide);
}
void BM_Copy_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, p.cover, nullptr, p.screen, 0, 0, 0, 0, 30, 60, CoverSide, CoverSide);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * CoverSide);
}
void BM_Copy_Memcpy(benchmark::State& state) {
    auto& s = TheScene();
    uint16_t* screen = MainScreen.canvas.backBuffer;
    // A width the compiler cannot see, so that the library's memcpy runs as it does for
    // the program rather than an inlined fixed-size copy.
    size_t rowBytes = CoverSide * 2;
    benchmark::DoNotOptimize(rowBytes);
    for (auto _ : state) {
        // The cover is narrower than the screen, so it is copied row by row; the first row lands
        // at pixel 60 x 480 + 30 = 28,830.
        for (int y = 0; y < CoverSide; ++y)
            std::memcpy(screen + (60 + y) * ScreenW + 30, s.cover.pixels.get() + y * CoverSide, rowBytes);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * CoverSide);
}

void BM_ConstantBlend_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        // 16 of 32 is one half, the counterpart of the 0x8000 alpha in pixman's halfMask. The
        // screen is not reset between iterations, so each blend works on the result of the last.
        DrawSurface(s.cover, 30, 60, 0, 0, 0, 0, ModeBlend, 16);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * CoverSide);
}
void BM_ConstantBlend_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, p.cover, p.halfMask, p.screen, 0, 0, 0, 0, 30, 60, CoverSide, CoverSide);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * CoverSide);
}

void BM_AlphaBlend_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        // The mode is ModeCopy, as for the cover; what differs is that this surface was created
        // with an alpha plane, 20 in every pixel.
        DrawSurface(s.reflection, 30, 480, 0, 0, 0, 0, ModeCopy, 32);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * ReflectionRows);
}
void BM_AlphaBlend_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        // An r5g6b5 source is opaque, so the mask alone sets the strength: 160 of 255, or 0.627,
        // against 20 of 32, or 0.625.
        pixman_image_composite32(PIXMAN_OP_OVER, p.reflection, p.reflectionMask, p.screen, 0, 0, 0, 0, 30, 480, CoverSide,
                                 ReflectionRows);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, CoverSide * ReflectionRows);
}

void BM_BandFill_Qmv(benchmark::State& state) {
    TheScene();
    for (auto _ : state) {
        FillRect(0, 500, BandW, 500 + BandH, 14);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, BandW * BandH);
}
void BM_BandFill_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        p.Band();
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, BandW * BandH);
}

void BM_KeyedText_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        for (int i = 0; i < TextCount; ++i) DrawSurface(s.text, 90, 20 + i * 40, 0, 0, 0, 0, ModeColourKey, 32);
        benchmark::ClobberMemory();
    }
    // Key pixels count as well, though they leave the screen unchanged: 300 x 30 x 10 = 90,000 per
    // iteration.
    SetPerPixel(state, TextW * TextH * TextCount);
}
void BM_KeyedText_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        for (int i = 0; i < TextCount; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, p.text, nullptr, p.screen, 0, 0, 0, 0, 90, 20 + i * 40, TextW, TextH);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, TextW * TextH * TextCount);
}

void BM_StretchColumn_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        // The bars start at y = 0, 300 and 600, and the last ends at 660.
        for (int i = 0; i < BarCount; ++i) StretchColumn(s.bar, 0, i * 300, BarW, 0, ModeCopy, 32);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, BarW * BarH * BarCount);
}
void BM_StretchColumn_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        for (int i = 0; i < BarCount; ++i)
            pixman_image_composite32(PIXMAN_OP_SRC, p.bar, nullptr, p.screen, 0, 0, 0, 0, 0, i * 300, BarW, BarH);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, BarW * BarH * BarCount);
}

// --- the whole frame ------------------------------------------------------------------

constexpr int64_t FramePixels = int64_t(ScreenW) * ScreenH + CoverSide * CoverSide + CoverSide * ReflectionRows +
                                BandW * BandH + TextW * TextH * TextCount + BarW * BarH * BarCount;

// The order matters because the blends read what lies beneath: the band at 500 to 600 falls on the
// reflection and the text on the cover. BM_Frame_Pixman has to keep the same order and positions
// for the two to compare.
void BM_Frame_Qmv(benchmark::State& state) {
    auto& s = TheScene();
    for (auto _ : state) {
        ClearCanvas(0);
        for (int i = 0; i < BarCount; ++i) StretchColumn(s.bar, 0, i * 300, BarW, 0, ModeCopy, 32);
        DrawSurface(s.cover, 30, 60, 0, 0, 0, 0, ModeCopy, 32);
        DrawSurface(s.reflection, 30, 480, 0, 0, 0, 0, ModeCopy, 32);
        FillRect(0, 500, BandW, 500 + BandH, 14);
        for (int i = 0; i < TextCount; ++i) DrawSurface(s.text, 90, 20 + i * 40, 0, 0, 0, 0, ModeColourKey, 32);
        benchmark::ClobberMemory();
    }
    // Overlapping layers are counted each time, 873,000 pixels on a screen of 384,000, so
    // ns_per_pixel here is per pixel handled, not per screen pixel.
    state.counters["pixels"] = static_cast<double>(FramePixels);
    SetPerPixel(state, FramePixels);
}

void BM_Frame_Pixman(benchmark::State& state) {
    auto& p = ThePixmanScene();
    for (auto _ : state) {
        p.Clear();
        for (int i = 0; i < BarCount; ++i)
            pixman_image_composite32(PIXMAN_OP_SRC, p.bar, nullptr, p.screen, 0, 0, 0, 0, 0, i * 300, BarW, BarH);
        pixman_image_composite32(PIXMAN_OP_SRC, p.cover, nullptr, p.screen, 0, 0, 0, 0, 30, 60, CoverSide, CoverSide);
        pixman_image_composite32(PIXMAN_OP_OVER, p.reflection, p.reflectionMask, p.screen, 0, 0, 0, 0, 30, 480, CoverSide,
                                 ReflectionRows);
        p.Band();
        for (int i = 0; i < TextCount; ++i)
            pixman_image_composite32(PIXMAN_OP_OVER, p.text, nullptr, p.screen, 0, 0, 0, 0, 90, 20 + i * 40, TextW, TextH);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state, FramePixels);
}

}  // namespace

// Benchmarks run in the order they are registered, which puts each operation beside its yardsticks
// in the output. The scenes are built before a timing loop begins, so their cost is in no result.
BENCHMARK(BM_Clear_Qmv);
BENCHMARK(BM_Clear_Pixman);
BENCHMARK(BM_Clear_Memset);
BENCHMARK(BM_Copy_Qmv)->Arg(0)->Arg(1);
BENCHMARK(BM_Copy_Pixman);
BENCHMARK(BM_Copy_Memcpy);
BENCHMARK(BM_ConstantBlend_Qmv);
BENCHMARK(BM_ConstantBlend_Pixman);
BENCHMARK(BM_AlphaBlend_Qmv);
BENCHMARK(BM_AlphaBlend_Pixman);
BENCHMARK(BM_BandFill_Qmv);
BENCHMARK(BM_BandFill_Pixman);
BENCHMARK(BM_KeyedText_Qmv);
BENCHMARK(BM_KeyedText_Pixman);
BENCHMARK(BM_StretchColumn_Qmv);
BENCHMARK(BM_StretchColumn_Pixman);
BENCHMARK(BM_Frame_Qmv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame_Pixman)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
