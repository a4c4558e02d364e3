// OpenGL ES 1.x common-lite and EGL, loaded at run time: "libGLESv1_CM.so.1" and
// "libEGL.so.1" are opened with dlopen, so the program runs (in software) on a machine
// without them. The GL calls the renderer makes are handed out as plain function pointers
// over the few types they need, declared here so that nothing above the platform layer
// includes the GL headers. UI thread only: the context is current on the thread that made it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qmv::platform {

// The GL values the renderer uses (OpenGL ES 1.1).
namespace gl {
inline constexpr uint32_t DepthBufferBit = 0x0100, ColourBufferBit = 0x4000;
inline constexpr uint32_t Triangles = 0x0004, TriangleStrip = 0x0005;
inline constexpr uint32_t Front = 0x0404, Back = 0x0405;
inline constexpr uint32_t CullFace = 0x0B44, DepthTest = 0x0B71, Blend = 0x0BE2, Texture2D = 0x0DE1;
inline constexpr uint32_t Flat = 0x1D00, Smooth = 0x1D01;
inline constexpr uint32_t ModelView = 0x1700, Projection = 0x1701;
inline constexpr uint32_t Byte = 0x1400, UnsignedByte = 0x1401, Short = 0x1402, UnsignedShort = 0x1403,
                          Fixed = 0x140C;
inline constexpr uint32_t Rgb = 0x1907, Rgba = 0x1908, UnsignedShort565 = 0x8363;
inline constexpr uint32_t SrcAlpha = 0x0302, OneMinusSrcAlpha = 0x0303;
inline constexpr uint32_t VertexArray = 0x8074, TextureCoordArray = 0x8078;
inline constexpr uint32_t TextureMagFilter = 0x2800, TextureMinFilter = 0x2801, TextureWrapS = 0x2802,
                          TextureWrapT = 0x2803, Linear = 0x2601, ClampToEdge = 0x812F;
inline constexpr uint32_t Texture0 = 0x84C0;
inline constexpr uint32_t UnpackAlignment = 0x0CF5, PackAlignment = 0x0D05;
inline constexpr uint32_t NoError = 0;
}  // namespace gl

// The entry points, as the library exports them. Lengths and angles are 16.16 fixed point.
struct GlFunctions {
    void (*ClearColorx)(int32_t red, int32_t green, int32_t blue, int32_t alpha) = nullptr;
    void (*Clear)(uint32_t mask) = nullptr;
    void (*ShadeModel)(uint32_t mode) = nullptr;
    void (*Enable)(uint32_t capability) = nullptr;
    void (*Disable)(uint32_t capability) = nullptr;
    void (*CullFace)(uint32_t face) = nullptr;
    void (*Viewport)(int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    void (*MatrixMode)(uint32_t mode) = nullptr;
    void (*LoadIdentity)() = nullptr;
    void (*Frustumx)(int32_t left, int32_t right, int32_t bottom, int32_t top, int32_t zNear, int32_t zFar) = nullptr;
    void (*Translatex)(int32_t x, int32_t y, int32_t z) = nullptr;
    void (*Rotatex)(int32_t angle, int32_t x, int32_t y, int32_t z) = nullptr;
    void (*Scalex)(int32_t x, int32_t y, int32_t z) = nullptr;
    void (*PushMatrix)() = nullptr;
    void (*PopMatrix)() = nullptr;
    void (*Color4x)(int32_t red, int32_t green, int32_t blue, int32_t alpha) = nullptr;
    void (*VertexPointer)(int32_t size, uint32_t type, int32_t stride, const void* pointer) = nullptr;
    void (*TexCoordPointer)(int32_t size, uint32_t type, int32_t stride, const void* pointer) = nullptr;
    void (*EnableClientState)(uint32_t array) = nullptr;
    void (*DrawElements)(uint32_t mode, int32_t count, uint32_t type, const void* indices) = nullptr;
    void (*ActiveTexture)(uint32_t unit) = nullptr;
    void (*ClientActiveTexture)(uint32_t unit) = nullptr;
    void (*GenTextures)(int32_t count, uint32_t* names) = nullptr;
    void (*DeleteTextures)(int32_t count, const uint32_t* names) = nullptr;
    void (*BindTexture)(uint32_t target, uint32_t name) = nullptr;
    void (*TexParameterx)(uint32_t target, uint32_t name, int32_t value) = nullptr;
    void (*TexImage2D)(uint32_t target, int32_t level, int32_t internalFormat, int32_t width, int32_t height,
                       int32_t border, uint32_t format, uint32_t type, const void* pixels) = nullptr;
    void (*BlendFunc)(uint32_t source, uint32_t destination) = nullptr;
    void (*PixelStorei)(uint32_t name, int32_t value) = nullptr;
    void (*ReadPixels)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                       void* pixels) = nullptr;
    void (*Finish)() = nullptr;
    void (*Flush)() = nullptr;
    uint32_t (*GetError)() = nullptr;
};

// The libraries the loader opens: these names, or those of QMV_GLES_LIBRARY and
// QMV_EGL_LIBRARY; tests point them at a name that does not exist.
struct GlLibraryNames {
    std::string gles = "libGLESv1_CM.so.1";
    std::string egl = "libEGL.so.1";
};
void SetGlLibraryNames(const GlLibraryNames& names);

// The test load: whether both libraries can be opened (they are released at once); when
// not, missing names the first that cannot.
bool GlLibrariesLoadable(std::string* missing = nullptr);

// Whether a renderer can be made, told without making one: both libraries load and every
// EGL and GL entry point the renderer calls resolves. No display is opened and no driver
// is loaded (that is what costs: EGL's display and Mesa's rasteriser). The libraries stay
// mapped for the set-up that follows. When not, failure says why, in OpenGlContext's words.
bool GlEntryPointsResolve(std::string& failure);

// What a window system gives EGL to draw into: an X11 display and window, or a Wayland
// display and surface. Kind Headless: no window (the off-screen display, the frame buffer).
struct NativeWindow {
    enum class Kind { Headless, X11, Wayland };
    Kind kind = Kind::Headless;
    void* display = nullptr;  // X11 Display* or wl_display*
    uintptr_t window = 0;     // X11 Window
    void* surface = nullptr;  // wl_surface*
};

// One EGL configuration's channel sizes, as the chooser sees it.
struct GlConfigChannels {
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;
    int depth = 0;
};

// The index of the first configuration whose red, green and blue sizes are exactly those
// of a wanted entry, trying the wanted entries in order, with at least minimumDepth bits of
// depth buffer; -1 when none fits. (eglChooseConfig sorts deeper colour first, so its
// first answer is not the one asked for.)
int ChooseConfigByChannels(std::span<const GlConfigChannels> configs, std::span<const GlConfigChannels> wanted,
                           int minimumDepth);

// The channel sizes the renderer asks for, best first: 5-6-5 where offered, else 8-8-8
// (what window systems offer for their 24-bit visuals), each without alpha first.
std::span<const GlConfigChannels> PreferredGlChannels();

// An EGL display, surface and context with the GL entry points. Opaque; made by
// OpenGlContext, ended by CloseGlContext.
struct GlContext;

// Loads the libraries and makes a current context: a window surface of width x height on
// the native window when there is one, else a surfaceless context (EGL_MESA_platform_
// surfaceless with EGL_KHR_surfaceless_context) and a width x height frame buffer of its
// own, else a pbuffer. nullptr on failure, with the reason (one short English line) in
// failure.
GlContext* OpenGlContext(const NativeWindow& window, int32_t width, int32_t height, std::string& failure);
// Releases the context, the surface and the display, and closes the libraries.
void CloseGlContext(GlContext* context);

const GlFunctions& GlOf(const GlContext& context);
// Whether frames reach the screen by a buffer swap (a window surface), or only by reading
// them back.
bool HasWindowSurface(const GlContext& context);
// Shows the frame drawn on a window surface; false when the swap failed or there is no
// window surface.
bool SwapGlBuffers(GlContext& context);
// The chosen configuration's channel sizes and which display EGL runs on ("x11",
// "wayland", "surfaceless", "pbuffer"), for the log.
GlConfigChannels ContextChannels(const GlContext& context);
const char* ContextPlatform(const GlContext& context);

}  // namespace qmv::platform
