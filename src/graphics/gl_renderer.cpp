#include "graphics/gl_renderer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/gl_loader.h"

namespace qmv::graphics {

namespace {

namespace gl = platform::gl;

// Quads of GL shorts, three per vertex, in the order the texture coordinates follow.
constexpr int16_t SquareQuad[] = {-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0};
constexpr int16_t TallQuad[] = {-5, -10, 0, 5, -10, 0, 5, 10, 0, -5, 10, 0};
constexpr int32_t TextureCoordinates[] = {FixedOne, 0, 0, 0, 0, FixedOne, FixedOne, FixedOne};
constexpr uint8_t QuadIndices[] = {0, 3, 1, 2};

// Slots 0..6 from left to right: where each stands in the row and how it is turned.
constexpr int32_t SlotX[TextureSlotCount] = {-18, -14, -10, 0, 10, 14, 18};
constexpr int32_t SlotAngle[TextureSlotCount] = {260, 260, 260, 180, 100, 100, 100};

constexpr int32_t ReflectionOpacity = 0x9999;  // 0.6
constexpr int32_t CameraDistance = 15;

constexpr int32_t Fixed(float value) {
    return static_cast<int32_t>(value * 65536.0f);
}
constexpr int32_t FixedInt(int32_t value) {
    return value * FixedOne;
}
// Degrees to the fixed-point angle GL takes.
constexpr int32_t Degrees(int32_t degrees) {
    return degrees * FixedOne;
}

// Every operation's check: an armed set-up runs at the first use.
bool Ready(Screen& screen) {
    if (screen.renderer.setUpPending) CompleteRendererSetUp(screen);
    return screen.renderer.available;
}

const platform::GlFunctions& GlOf(const Screen& screen) {
    return platform::GlOf(*screen.renderer.context);
}

void DrawQuad(const platform::GlFunctions& g) {
    g.DrawElements(gl::TriangleStrip, 4, gl::UnsignedByte, QuadIndices);
}

// The mirror image under the quad: flipped about the quad's lower edge (y = -10 after the
// flip puts it just below a quad of that height), blended at 0.6 over what is behind it.
void DrawReflection(const platform::GlFunctions& g, int32_t quadHeight) {
    g.PushMatrix();
    g.Scalex(FixedOne, -FixedOne, FixedOne);
    g.Translatex(0, FixedInt(-quadHeight), 0);
    g.BlendFunc(gl::SrcAlpha, gl::OneMinusSrcAlpha);
    g.Enable(gl::Blend);
    g.Color4x(FixedOne, FixedOne, FixedOne, ReflectionOpacity);
    DrawQuad(g);
    g.Disable(gl::Blend);
    g.Color4x(FixedOne, FixedOne, FixedOne, FixedOne);
    g.PopMatrix();
}

// A black quad just behind the reflection, so that the reflection is blended over black
// and not over the covers further back.
void DrawBacking(const platform::GlFunctions& g) {
    g.PushMatrix();
    g.Scalex(FixedOne, -FixedOne, FixedOne);
    g.Translatex(0, FixedInt(-10), Fixed(0.02f));
    g.Color4x(0, 0, 0, FixedOne);
    DrawQuad(g);
    g.Color4x(FixedOne, FixedOne, FixedOne, FixedOne);
    g.PopMatrix();
}

// Copies rows of a frame read from GL into the back buffer; topFirst gives GL's top row
// the back buffer's first row instead of its bottom row.
void CopyRows(Canvas& c, const uint16_t* frame, int32_t width, int32_t height, bool topFirst) {
    const int32_t rows = std::min(height, c.height);
    const int32_t columns = std::min(width, c.width);
    auto* base = reinterpret_cast<uint8_t*>(c.backBuffer);
    for (int32_t y = 0; y < rows; ++y) {
        const uint16_t* from = frame + static_cast<size_t>(topFirst ? height - 1 - y : y) * width;
        uint8_t* to = base + static_cast<ptrdiff_t>(y) * c.yStride;
        if (c.xStride == 2) {
            std::memcpy(to, from, static_cast<size_t>(columns) * 2);
        } else {
            for (int32_t x = 0; x < columns; ++x)
                std::memcpy(to + static_cast<ptrdiff_t>(x) * c.xStride, from + x, 2);
        }
    }
}

// The read-back always gives 5-6-5; a 5-5-5 back buffer gets its green narrowed.
void NarrowGreen(Canvas& c) {
    auto* base = reinterpret_cast<uint8_t*>(c.backBuffer);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            uint16_t p;
            uint8_t* at = base + static_cast<ptrdiff_t>(y) * c.yStride + static_cast<ptrdiff_t>(x) * c.xStride;
            std::memcpy(&p, at, 2);
            p = static_cast<uint16_t>((p >> 1 & 0x7FE0) | (p & 0x1F));
            std::memcpy(at, &p, 2);
        }
}

// Scratch rows for a back buffer laid out otherwise than GL's frame; kept for reuse.
std::unique_ptr<uint16_t[]> Scratch;
size_t ScratchCount = 0;

uint16_t* ScratchFor(size_t count) {
    if (count > ScratchCount) {
        Scratch.reset(new (std::nothrow) uint16_t[count]);
        ScratchCount = Scratch ? count : 0;
    }
    return Scratch.get();
}

bool ReadBack(Screen& screen, bool topFirst) {
    Renderer& r = screen.renderer;
    Canvas& c = screen.canvas;
    if (!c.backBuffer) return false;
    const platform::GlFunctions& g = GlOf(screen);
    // glReadPixels itself waits for the drawing to finish.
    g.PixelStorei(gl::PackAlignment, 2);
    const bool direct = !topFirst && c.xStride == 2 && c.yStride == 2 * r.glWidth && c.width == r.glWidth &&
                        c.height == r.glHeight;
    if (direct) {
        // GL's rows come bottom first: its bottom row lands in the back buffer's first row.
        g.ReadPixels(0, 0, r.glWidth, r.glHeight, gl::Rgb, gl::UnsignedShort565, c.backBuffer);
    } else {
        uint16_t* frame = ScratchFor(static_cast<size_t>(r.glWidth) * static_cast<size_t>(r.glHeight));
        if (!frame) return false;
        g.ReadPixels(0, 0, r.glWidth, r.glHeight, gl::Rgb, gl::UnsignedShort565, frame);
        CopyRows(c, frame, r.glWidth, r.glHeight, topFirst);
    }
    if (g.GetError() != gl::NoError) return false;
    if (screen.format.formatCode == Rgb555.formatCode) NarrowGreen(c);
    return true;
}

// Shows a frame drawn for the swap: by the window surface's swap, or, without a window
// (off screen, the frame buffer), read back the right way up and presented.
bool ShowBySwap(Screen& screen) {
    platform::GlContext& context = *screen.renderer.context;
    GlOf(screen).Finish();
    if (platform::HasWindowSurface(context)) return platform::SwapGlBuffers(context);
    return ReadBack(screen, true) && Present(screen);
}

void UseSlotTexture(const platform::GlFunctions& g, const Renderer& r, int slot) {
    g.BindTexture(gl::Texture2D, r.textureNames[slot]);
}

}  // namespace

bool InitRenderer(Screen& screen, int32_t width, int32_t height) {
    CloseRenderer(screen);
    Renderer& r = screen.renderer;
    platform::NativeWindow native;
    if (screen.device) native = screen.device->NativeWindowForGl();
    std::string failure;
    r.context = platform::OpenGlContext(native, width, height, failure);
    if (!r.context) {
        r.status = failure;
        return false;
    }
    const platform::GlFunctions& g = platform::GlOf(*r.context);
    // 4. Black, flat then smooth shading, depth test, culling and texturing.
    g.ClearColorx(0, 0, 0, FixedOne);
    g.ShadeModel(gl::Flat);
    g.Enable(gl::DepthTest);
    g.Enable(gl::CullFace);
    g.Enable(gl::Texture2D);
    g.ShadeModel(gl::Smooth);
    // 5. The viewport, the projection and the slots' texture names.
    r.glWidth = width;
    r.glHeight = height;
    g.Viewport(0, 0, width, height);
    r.available = true;
    SetPerspective(screen);
    g.GenTextures(TextureSlotCount, r.textureNames);
    // The arrays every drawing uses; the vertex array is set per drawing.
    g.EnableClientState(gl::VertexArray);
    g.EnableClientState(gl::TextureCoordArray);
    g.ActiveTexture(gl::Texture0);
    g.ClientActiveTexture(gl::Texture0);
    g.TexCoordPointer(2, gl::Fixed, 0, TextureCoordinates);
    g.PixelStorei(gl::UnpackAlignment, 2);
    if (g.GetError() != gl::NoError) {
        r.status = "GL set-up failed";
        CloseRenderer(screen);
        r.status = "GL set-up failed";
        return false;
    }
    const platform::GlConfigChannels channels = platform::ContextChannels(*r.context);
    r.status = std::string(platform::ContextPlatform(*r.context)) + " " + std::to_string(channels.red) + "-" +
               std::to_string(channels.green) + "-" + std::to_string(channels.blue) + " depth " +
               std::to_string(channels.depth) + (platform::HasWindowSurface(*r.context) ? " window" : "");
    return true;
}

bool PrepareRenderer(Screen& screen, int32_t width, int32_t height) {
    CloseRenderer(screen);
    Renderer& r = screen.renderer;
    std::string failure;
    if (!platform::GlEntryPointsResolve(failure)) {
        r.status = failure;
        return false;
    }
    r.setUpPending = true;
    r.glWidth = width;
    r.glHeight = height;
    return true;
}

bool CompleteRendererSetUp(Screen& screen) {
    Renderer& r = screen.renderer;
    if (!r.setUpPending) return r.available;
    const int32_t width = r.glWidth, height = r.glHeight;
    r.setUpPending = false;
    return InitRenderer(screen, width, height);
}

void CloseRenderer(Screen& screen) {
    Renderer& r = screen.renderer;
    if (r.context) {
        if (r.available) platform::GlOf(*r.context).DeleteTextures(TextureSlotCount, r.textureNames);
        platform::CloseGlContext(r.context);
    }
    r = Renderer{};
}

void SetPerspective(Screen& screen) {
    if (!Ready(screen)) return;
    const Renderer& r = screen.renderer;
    const platform::GlFunctions& g = GlOf(screen);
    g.MatrixMode(gl::Projection);
    g.LoadIdentity();
    const float aspect = static_cast<float>(r.glWidth) / static_cast<float>(r.glHeight);
    constexpr float zNear = 1.0f, zFar = 50.0f;
    const auto tangent = static_cast<float>(std::tan(45.0 * M_PI / 360.0));
    const int32_t top = Fixed(zNear * tangent);
    const int64_t aspectFixed = Fixed(aspect);
    const auto right = static_cast<int32_t>((static_cast<int64_t>(top) * aspectFixed) >> 16);
    const auto left = static_cast<int32_t>((static_cast<int64_t>(-top) * aspectFixed) >> 16);
    g.Frustumx(left, right, -top, top, Fixed(zNear), Fixed(zFar));
    g.MatrixMode(gl::ModelView);
}

bool UploadTexture(Screen& screen, const uint16_t* pixels, int32_t width, int32_t height, int slot, float xRatio,
                   float yRatio) {
    if (slot < 0 || slot >= TextureSlotCount || !Ready(screen)) return false;
    Renderer& r = screen.renderer;
    r.xScale[slot] = Fixed(xRatio);
    r.yScale[slot] = Fixed(yRatio);
    if (!pixels) return true;
    if (width <= 0 || height <= 0) return false;
    const platform::GlFunctions& g = GlOf(screen);
    g.BindTexture(gl::Texture2D, r.textureNames[slot]);
    g.TexParameterx(gl::Texture2D, gl::TextureMinFilter, static_cast<int32_t>(gl::Linear));
    g.TexParameterx(gl::Texture2D, gl::TextureMagFilter, static_cast<int32_t>(gl::Linear));
    g.TexParameterx(gl::Texture2D, gl::TextureWrapS, static_cast<int32_t>(gl::ClampToEdge));
    g.TexParameterx(gl::Texture2D, gl::TextureWrapT, static_cast<int32_t>(gl::ClampToEdge));
    g.TexImage2D(gl::Texture2D, 0, static_cast<int32_t>(gl::Rgb), width, height, 0, gl::Rgb, gl::UnsignedShort565,
                 pixels);
    if (g.GetError() != gl::NoError) return false;
    r.textureWidth[slot] = width;
    r.textureHeight[slot] = height;
    return true;
}

bool UploadSurface(const Surface& surface, Screen& screen, int32_t width, int32_t height, int slot, float xRatio,
                   float yRatio) {
    if (!Ready(screen)) return false;
    if (width <= 0 || height <= 0 || width > surface.width || height > surface.height || !HasPixels(surface))
        return false;
    if (width == surface.width) return UploadTexture(screen, surface.pixels.get(), width, height, slot, xRatio, yRatio);
    // A narrower upload than the surface: its rows packed first (GL ES 1 has no row length).
    uint16_t* rows = ScratchFor(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!rows) return false;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(rows + static_cast<size_t>(y) * width, surface.pixels.get() + static_cast<size_t>(y) * surface.width,
                    static_cast<size_t>(width) * 2);
    return UploadTexture(screen, rows, width, height, slot, xRatio, yRatio);
}

bool RenderCoverRow(Screen& screen, int centreAngle, int sceneAngle, float dragOffset, float centreLift,
                    int centreDepth, float zoom, bool withReflection, bool swap, bool flat) {
    if (!Ready(screen)) return false;
    const Renderer& r = screen.renderer;
    const platform::GlFunctions& g = GlOf(screen);
    const float c = dragOffset, f = zoom;

    // 1. The row's shift m, the side depth o, the moving neighbour's shift u and depth v.
    const int32_t m = Fixed(c * f) / 2;
    const int32_t o = Fixed(15.0f * f);
    const auto u = static_cast<int32_t>(static_cast<double>(m) * 2.5);
    const int32_t depth = Fixed(static_cast<float>(centreDepth) * f);
    int32_t v = 4 * m;
    if (m <= 0 && v < -o) v = -o;
    if (m > 0 && v > o) v = o;

    // 2.
    g.Clear(gl::ColourBufferBit | gl::DepthBufferBit);
    g.LoadIdentity();
    g.VertexPointer(3, gl::Short, 0, SquareQuad);

    // 3. A swapped frame is shown as GL draws it, so the scene is flipped upright here;
    // a read-back frame is flipped by the read-back.
    uint32_t coverFace, reflectionFace;
    if (swap) {
        g.Rotatex(Degrees(360 - sceneAngle), 0, 0, FixedOne);
        g.Translatex(m, 0, FixedInt(-CameraDistance));
        g.Scalex(FixedOne, -FixedOne, FixedOne);
        coverFace = gl::Front;
        reflectionFace = gl::Back;
    } else {
        g.Rotatex(Degrees(sceneAngle), 0, 0, FixedOne);
        g.Translatex(m, 0, FixedInt(-CameraDistance));
        coverFace = gl::Back;
        reflectionFace = gl::Front;
    }

    // 4.
    if (f != 0.0f) g.Scalex(Fixed(f), Fixed(f), FixedOne);
    g.Translatex(0, 0, -o);

    // 5. The side slots, the moving neighbour brought forward and turned with the drag.
    for (int i : {0, 1, 2, 4, 5, 6}) {
        g.PushMatrix();
        const int32_t y = FixedInt(5) - 5 * r.yScale[i];
        const bool moving = (i == 2 && c > 0.0f) || (i == 4 && c < 0.0f);
        if (moving) {
            const int32_t z = flat ? 0 : (i == 2 ? v : -v);
            g.Translatex(u + FixedInt(SlotX[i]), y, z);
            g.Rotatex(Degrees(static_cast<int32_t>(static_cast<float>(SlotAngle[i]) - 10.0f * c)), 0, FixedOne, 0);
        } else {
            g.Translatex(FixedInt(SlotX[i]), y, 0);
            g.Rotatex(Degrees(SlotAngle[i]), 0, FixedOne, 0);
        }
        g.Scalex(r.xScale[i], r.yScale[i], FixedOne);
        UseSlotTexture(g, r, i);
        g.CullFace(reflectionFace);
        DrawBacking(g);
        DrawReflection(g, 10);
        g.CullFace(coverFace);
        DrawQuad(g);
        g.PopMatrix();
    }

    // 6. The centre slot.
    const int32_t y = withReflection ? FixedInt(5) - 5 * r.yScale[3] : 0;
    const int32_t z = flat ? 0 : o - std::abs(v) - depth;
    g.Translatex(u, y + Fixed(centreLift), z);
    g.Rotatex(Degrees(static_cast<int32_t>(static_cast<float>(centreAngle) + 180.0f - 10.0f * c)), 0, FixedOne, 0);
    g.Scalex(r.xScale[3], r.yScale[3], FixedOne);
    UseSlotTexture(g, r, 3);
    if (withReflection) {
        g.CullFace(reflectionFace);
        DrawBacking(g);
        DrawReflection(g, 10);
    }
    g.CullFace(coverFace);
    DrawQuad(g);

    // 7.
    if (swap) return ShowBySwap(screen);
    return ReadBack(screen, false);
}

namespace {

bool RenderSlotZero(Screen& screen, int xAngle, int yAngle, int zAngle, float xOffset, float yOffset, float zoom,
                    bool withReflection, bool tall) {
    if (!Ready(screen)) return false;
    const Renderer& r = screen.renderer;
    const platform::GlFunctions& g = GlOf(screen);
    g.Clear(gl::ColourBufferBit | gl::DepthBufferBit);
    g.LoadIdentity();
    if (zoom != 0.0f) g.Scalex(Fixed(zoom), Fixed(zoom), FixedOne);
    g.Translatex(Fixed(xOffset), Fixed(yOffset), FixedInt(-CameraDistance));
    g.Rotatex(Degrees(180), 0, FixedOne, 0);
    if (xAngle != 0) g.Rotatex(Degrees(360 - xAngle), FixedOne, 0, 0);
    if (yAngle != 0) g.Rotatex(Degrees(360 - yAngle), 0, FixedOne, 0);
    if (zAngle != 0) g.Rotatex(Degrees(360 - zAngle), 0, 0, FixedOne);
    if (!tall) g.Scalex(r.xScale[0], r.yScale[0], FixedOne);
    g.VertexPointer(3, gl::Short, 0, tall ? TallQuad : SquareQuad);
    g.ActiveTexture(gl::Texture0);
    UseSlotTexture(g, r, 0);
    if (withReflection) {
        g.CullFace(gl::Front);
        // The mirror stands just below the quad: a tall quad is twice as high.
        DrawReflection(g, tall ? 20 : 10);
    }
    g.CullFace(gl::Back);
    DrawQuad(g);
    return ReadBack(screen, false);
}

}  // namespace

bool RenderQuad(Screen& screen, int xAngle, int yAngle, int zAngle, float xOffset, float yOffset, float zoom,
                bool withReflection) {
    return RenderSlotZero(screen, xAngle, yAngle, zAngle, xOffset, yOffset, zoom, withReflection, false);
}

bool RenderScreenQuad(Screen& screen, int xAngle, int yAngle, int zAngle, float xOffset, float yOffset, float zoom,
                      bool withReflection) {
    return RenderSlotZero(screen, xAngle, yAngle, zAngle, xOffset, yOffset, zoom, withReflection, true);
}

bool ReadBackFrame(Screen& screen) {
    if (!Ready(screen)) return false;
    return ReadBack(screen, false);
}

uint32_t TextureSlotBytes(const Screen& screen) {
    uint32_t bytes = 0;
    for (int i = 0; i < TextureSlotCount; ++i)
        bytes += static_cast<uint32_t>(screen.renderer.textureWidth[i]) *
                 static_cast<uint32_t>(screen.renderer.textureHeight[i]) * 2u;
    return bytes;
}

}  // namespace qmv::graphics
