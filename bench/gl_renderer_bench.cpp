// The cover row through Mesa's llvmpipe at 480 x 800, drawn and read back into the back
// buffer, beside the yardstick: a bare draw of seven textured quads through the same GL
// context with the same read-back. Both off screen (EGL's surfaceless platform), in one run.
// llvmpipe rasterises on threads of its own, so the times are wall-clock times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "graphics/display.h"
#include "graphics/gl_renderer.h"
#include "platform/gl_loader.h"

using namespace qmv::graphics;
namespace platform = qmv::platform;
namespace gl = platform::gl;

namespace {

constexpr int32_t Width = 480, Height = 800;
constexpr int32_t CoverSide = 256;  // 128 units at the 192-dpi scale

// On a machine shared with other work the fastest repetition says most.
double Fastest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// One renderer for the whole run, its slots filled with distinct covers.
Screen& BenchScreen() {
    static Screen screen;
    static bool ready = false;
    if (!ready) {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        AllocateBackBuffer(screen, Width, Height);
        if (InitRenderer(screen, Width, Height)) {
            std::vector<uint16_t> pixels(CoverSide * CoverSide);
            for (int slot = 0; slot < TextureSlotCount; ++slot) {
                for (int y = 0; y < CoverSide; ++y)
                    for (int x = 0; x < CoverSide; ++x)
                        pixels[y * CoverSide + x] = static_cast<uint16_t>((x * 7 + y * 13 + slot * 4099) * 31);
                UploadTexture(screen, pixels.data(), CoverSide, CoverSide, slot, 1.0f, slot == 3 ? 0.75f : 1.0f);
            }
        }
        ready = true;
    }
    return screen;
}

// The bench screen when its renderer came up; otherwise null, and the benchmark says why.
Screen* ScreenWithRenderer(benchmark::State& state) {
    Screen& screen = BenchScreen();
    if (screen.renderer.available) return &screen;
    state.SkipWithError(("no renderer: " + screen.renderer.status).c_str());
    return nullptr;
}

// The yardstick's scene: seven quads of the row's size across and turned as the row places
// them (angles in degrees about the vertical axis), in fixed point.
constexpr int32_t One = 65536;
const int16_t QuadVertices[] = {-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0};
const uint8_t QuadIndices[] = {0, 3, 1, 2};
const int32_t QuadX[TextureSlotCount] = {-18, -14, -10, 0, 10, 14, 18};
const int32_t QuadAngle[TextureSlotCount] = {260, 260, 260, 180, 100, 100, 100};

// A frame of the scene begun: cleared, the quad's vertices given and the camera set back.
void BeginQuadFrame(const platform::GlFunctions& g) {
    g.Clear(gl::ColourBufferBit | gl::DepthBufferBit);
    g.LoadIdentity();
    g.VertexPointer(3, gl::Short, 0, QuadVertices);
    g.Translatex(0, 0, -15 * One);
    g.Scalex(36044, 36044, One);  // 0.55
}

// Quad `i` put in its place with its slot's texture bound; the caller pops the matrix.
void PlaceQuad(const platform::GlFunctions& g, const Screen& screen, int i) {
    g.PushMatrix();
    g.Translatex(QuadX[i] * One, 0, i == 3 ? 0 : -8 * One);
    g.Rotatex(QuadAngle[i] * One, 0, One, 0);
    g.BindTexture(gl::Texture2D, screen.renderer.textureNames[i]);
}

// The frame read back into the back buffer as the renderer reads it.
void ReadQuadFrame(const platform::GlFunctions& g, Screen& screen) {
    g.PixelStorei(gl::PackAlignment, 2);
    g.ReadPixels(0, 0, Width, Height, gl::Rgb, gl::UnsignedShort565, screen.canvas.backBuffer);
    benchmark::DoNotOptimize(screen.canvas.backBuffer[Width * Height / 2]);
}

void RowFrame(benchmark::State& state) {
    Screen* bench = ScreenWithRenderer(state);
    if (!bench) return;
    Screen& screen = *bench;
    const float offset = static_cast<float>(state.range(0));
    for (auto _ : state) {
        if (!RenderCoverRow(screen, 0, 0, offset, 0.0f, 0, 0.55f, true, false, false)) {
            state.SkipWithError("RenderCoverRow failed");
            break;
        }
        benchmark::DoNotOptimize(screen.canvas.backBuffer[Width * Height / 2]);
    }
    state.counters["slot_bytes"] = TextureSlotBytes(screen);
}
BENCHMARK(RowFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// The yardstick: seven textured quads in perspective, no reflections, no per-slot logic,
// the same glReadPixels into the same back buffer.
void BareSevenQuads(benchmark::State& state) {
    Screen* bench = ScreenWithRenderer(state);
    if (!bench) return;
    Screen& screen = *bench;
    const platform::GlFunctions& g = platform::GlOf(*screen.renderer.context);
    g.CullFace(gl::Back);
    for (auto _ : state) {
        BeginQuadFrame(g);
        for (int i = 0; i < TextureSlotCount; ++i) {
            PlaceQuad(g, screen, i);
            g.DrawElements(gl::TriangleStrip, 4, gl::UnsignedByte, QuadIndices);
            g.PopMatrix();
        }
        g.Finish();
        ReadQuadFrame(g, screen);
    }
}
BENCHMARK(BareSevenQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// The same seven quads each with a black backing and a blended mirror image below it, as
// the row draws them: what the scene itself costs, apart from the renderer's own code.
void BareSevenQuadsWithReflections(benchmark::State& state) {
    Screen* bench = ScreenWithRenderer(state);
    if (!bench) return;
    Screen& screen = *bench;
    const platform::GlFunctions& g = platform::GlOf(*screen.renderer.context);
    g.BlendFunc(gl::SrcAlpha, gl::OneMinusSrcAlpha);
    for (auto _ : state) {
        BeginQuadFrame(g);
        for (int i = 0; i < TextureSlotCount; ++i) {
            PlaceQuad(g, screen, i);
            g.CullFace(gl::Front);
            g.PushMatrix();
            g.Scalex(One, -One, One);
            g.Translatex(0, -10 * One, 1310);
            g.Color4x(0, 0, 0, One);
            g.DrawElements(gl::TriangleStrip, 4, gl::UnsignedByte, QuadIndices);
            g.Translatex(0, 0, -1310);
            g.Enable(gl::Blend);
            g.Color4x(One, One, One, 0x9999);
            g.DrawElements(gl::TriangleStrip, 4, gl::UnsignedByte, QuadIndices);
            g.Disable(gl::Blend);
            g.Color4x(One, One, One, One);
            g.PopMatrix();
            g.CullFace(gl::Back);
            g.DrawElements(gl::TriangleStrip, 4, gl::UnsignedByte, QuadIndices);
            g.PopMatrix();
        }
        ReadQuadFrame(g, screen);
    }
}
BENCHMARK(BareSevenQuadsWithReflections)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// The fixed part of every frame: clearing and reading 480 x 800 back.
void ClearAndReadBack(benchmark::State& state) {
    Screen& screen = BenchScreen();
    const platform::GlFunctions& g = platform::GlOf(*screen.renderer.context);
    for (auto _ : state) {
        g.Clear(gl::ColourBufferBit | gl::DepthBufferBit);
        ReadBackFrame(screen);
    }
}
BENCHMARK(ClearAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

// Loading one cover into a slot, as a step of the row does for each new neighbour.
void SlotUpload(benchmark::State& state) {
    Screen* bench = ScreenWithRenderer(state);
    if (!bench) return;
    Screen& screen = *bench;
    std::vector<uint16_t> pixels(CoverSide * CoverSide, 0x8410);
    for (auto _ : state) UploadTexture(screen, pixels.data(), CoverSide, CoverSide, 6, 1.0f, 1.0f);
}
BENCHMARK(SlotUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
