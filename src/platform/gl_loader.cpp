/*
 * Loads OpenGL ES 1 and EGL at run time with dlopen and builds a current GL context for an X11
 * window, a Wayland surface or no window. OpenGlContext allocates a GlContext and hands it to
 * Open, which loads the libraries, fills the two function tables, opens and initialises a display,
 * ranks the configurations, makes a surface and then the context. Drawing code then calls through
 * the table from GlOf and presents with SwapGlBuffers, until CloseGlContext undoes it all. The
 * library names are the shared state: they come from the environment at start-up, and
 * SetGlLibraryNames must run before a load to affect it.
 */
#include "platform/gl_loader.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qmv::platform {

namespace {

// QMV_GLES_LIBRARY and QMV_EGL_LIBRARY name other libraries (a missing name shows the
// program on a machine without OpenGL ES).
GlLibraryNames NamesFromEnvironment() {
    // A variable that is set but empty counts as unset, so the field keeps the value
    // GlLibraryNames gives it.
    GlLibraryNames names;
    if (const char* gles = std::getenv("QMV_GLES_LIBRARY"); gles && *gles) names.gles = gles;
    if (const char* egl = std::getenv("QMV_EGL_LIBRARY"); egl && *egl) names.egl = egl;
    return names;
}

// Filled during static initialisation, so later changes to the environment have no effect. Nothing
// guards it: replace it only while no other thread is loading.
GlLibraryNames LibraryNames = NamesFromEnvironment();

// A library opened for as long as the value lives.
struct Library {
    // Null when nothing was opened or dlopen failed. LoadLibraries and MakeSurface assign it
    // directly, and the destructor then closes what they stored.
    void* handle = nullptr;
    Library() = default;
    // RTLD_NOW resolves the library's symbols during dlopen, so an unresolved dependency shows up
    // here as a null handle and not later in the middle of drawing.
    explicit Library(const std::string& name, int flags = 0)
        : handle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | flags)) {}
    // A copy would hold the same handle and close it a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle) dlclose(handle);
    }
};

// EGL's entry points, taken from the library by name (no link-time dependency).
struct EglFunctions {
    PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
    PFNEGLGETERRORPROC GetError = nullptr;
    PFNEGLQUERYSTRINGPROC QueryString = nullptr;
    PFNEGLGETDISPLAYPROC GetDisplay = nullptr;
    // May stay null even after a successful LoadEgl, as may CreatePlatformWindowSurface, so
    // callers test both before use. The other entries are required.
    PFNEGLGETPLATFORMDISPLAYPROC GetPlatformDisplay = nullptr;  // EGL 1.5, else the EXT form
    PFNEGLINITIALIZEPROC Initialize = nullptr;
    PFNEGLTERMINATEPROC Terminate = nullptr;
    PFNEGLBINDAPIPROC BindAPI = nullptr;
    PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
    PFNEGLGETCONFIGATTRIBPROC GetConfigAttrib = nullptr;
    PFNEGLCREATEWINDOWSURFACEPROC CreateWindowSurface = nullptr;
    PFNEGLCREATEPLATFORMWINDOWSURFACEPROC CreatePlatformWindowSurface = nullptr;
    PFNEGLCREATEPBUFFERSURFACEPROC CreatePbufferSurface = nullptr;
    PFNEGLDESTROYSURFACEPROC DestroySurface = nullptr;
    PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
    PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
    PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
    PFNEGLSWAPBUFFERSPROC SwapBuffers = nullptr;
    PFNEGLRELEASETHREADPROC ReleaseThread = nullptr;
    PFNEGLSWAPINTERVALPROC SwapInterval = nullptr;
};

// wl_egl_window_create and _destroy, from libwayland-egl (only under Wayland).
using WlEglWindowCreate = void* (*)(void* surface, int width, int height);
using WlEglWindowDestroy = void (*)(void* window);

template <typename F>
bool Take(void* library, const char* name, F& function) {
    // F is deduced from the table's field, so the cast gives the exported symbol that field's
    // signature. Nothing checks that the name and the field belong together.
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

bool LoadEgl(void* library, EglFunctions& e) {
    // The chain stops at the first missing name and leaves the later fields null, so a table from
    // a failed load is only partly filled. LoadLibraries clears it in that case.
    bool ok = Take(library, "eglGetProcAddress", e.GetProcAddress) && Take(library, "eglGetError", e.GetError) &&
              Take(library, "eglQueryString", e.QueryString) && Take(library, "eglGetDisplay", e.GetDisplay) &&
              Take(library, "eglInitialize", e.Initialize) && Take(library, "eglTerminate", e.Terminate) &&
              Take(library, "eglBindAPI", e.BindAPI) && Take(library, "eglChooseConfig", e.ChooseConfig) &&
              Take(library, "eglGetConfigAttrib", e.GetConfigAttrib) &&
              Take(library, "eglCreateWindowSurface", e.CreateWindowSurface) &&
              Take(library, "eglCreatePbufferSurface", e.CreatePbufferSurface) &&
              Take(library, "eglDestroySurface", e.DestroySurface) &&
              Take(library, "eglCreateContext", e.CreateContext) &&
              Take(library, "eglDestroyContext", e.DestroyContext) && Take(library, "eglMakeCurrent", e.MakeCurrent) &&
              Take(library, "eglSwapBuffers", e.SwapBuffers) && Take(library, "eglReleaseThread", e.ReleaseThread) &&
              Take(library, "eglSwapInterval", e.SwapInterval);
    if (!ok) return false;
    // The platform calls are optional. GetProcAddress was taken above and can be called before any
    // display exists, which makes the look-up of the EXT form possible here.
    if (!Take(library, "eglGetPlatformDisplay", e.GetPlatformDisplay))
        e.GetPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYPROC>(e.GetProcAddress("eglGetPlatformDisplayEXT"));
    if (!Take(library, "eglCreatePlatformWindowSurface", e.CreatePlatformWindowSurface))
        e.CreatePlatformWindowSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEPROC>(
            e.GetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    return true;
}

// From the GL library itself; EGL's look-up where an export is missing.
template <typename F>
bool TakeGl(void* library, const EglFunctions& e, const char* name, F& function) {
    // The export is tried first because EGL implementations older than 1.5 need not return core GL
    // functions from eglGetProcAddress.
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function) function = reinterpret_cast<F>(e.GetProcAddress(name));
    return function != nullptr;
}

// All or nothing: one name that neither look-up finds fails the load, so drawing code can call any
// entry of a loaded table without a null test. It needs e.GetProcAddress, hence LoadEgl has to run
// first.
bool LoadGl(void* library, const EglFunctions& e, GlFunctions& g) {
    return TakeGl(library, e, "glClearColorx", g.ClearColorx) && TakeGl(library, e, "glClear", g.Clear) &&
           TakeGl(library, e, "glShadeModel", g.ShadeModel) && TakeGl(library, e, "glEnable", g.Enable) &&
           TakeGl(library, e, "glDisable", g.Disable) && TakeGl(library, e, "glCullFace", g.CullFace) &&
           TakeGl(library, e, "glViewport", g.Viewport) && TakeGl(library, e, "glMatrixMode", g.MatrixMode) &&
           TakeGl(library, e, "glLoadIdentity", g.LoadIdentity) && TakeGl(library, e, "glFrustumx", g.Frustumx) &&
           TakeGl(library, e, "glTranslatex", g.Translatex) && TakeGl(library, e, "glRotatex", g.Rotatex) &&
           TakeGl(library, e, "glScalex", g.Scalex) && TakeGl(library, e, "glPushMatrix", g.PushMatrix) &&
           TakeGl(library, e, "glPopMatrix", g.PopMatrix) && TakeGl(library, e, "glColor4x", g.Color4x) &&
           TakeGl(library, e, "glVertexPointer", g.VertexPointer) &&
           TakeGl(library, e, "glTexCoordPointer", g.TexCoordPointer) &&
           TakeGl(library, e, "glEnableClientState", g.EnableClientState) &&
           TakeGl(library, e, "glDrawElements", g.DrawElements) &&
           TakeGl(library, e, "glActiveTexture", g.ActiveTexture) &&
           TakeGl(library, e, "glClientActiveTexture", g.ClientActiveTexture) &&
           TakeGl(library, e, "glGenTextures", g.GenTextures) &&
           TakeGl(library, e, "glDeleteTextures", g.DeleteTextures) &&
           TakeGl(library, e, "glBindTexture", g.BindTexture) &&
           TakeGl(library, e, "glTexParameterx", g.TexParameterx) &&
           TakeGl(library, e, "glTexImage2D", g.TexImage2D) && TakeGl(library, e, "glBlendFunc", g.BlendFunc) &&
           TakeGl(library, e, "glPixelStorei", g.PixelStorei) && TakeGl(library, e, "glReadPixels", g.ReadPixels) &&
           TakeGl(library, e, "glFinish", g.Finish) && TakeGl(library, e, "glFlush", g.Flush) &&
           TakeGl(library, e, "glGetError", g.GetError);
}

// Matches whole words in a space-separated list: "EGL_KHR_platform_x11" is not found inside
// "EGL_KHR_platform_x11_more", because the character after the match is '_'. The word must not be
// empty, since the search advances by its length.
bool HasWord(const char* list, const char* word) {
    // eglQueryString gives null where client extensions are not supported; that reads as
    // "extension absent".
    if (!list) return false;
    const size_t length = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Pins the drivers EGL loaded (Mesa's "*_dri.so", its gallium library) so that they stay
// mapped after eglTerminate: Mesa unloads them there, and loading LLVM's rasteriser again
// for the next display is what Mesa is least sure of; what they keep to the end then still
// points into mapped code.
void KeepDriversLoaded() {
    // RTLD_NOLOAD opens nothing new; it only finds a library that is already mapped, and
    // RTLD_NODELETE is then added to it. The drivers must therefore be loaded already, which is
    // why Open calls this after eglInitialize.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero lets the iteration go on to the next library; any other value would end it.
            return 0;
        },
        nullptr);
}

// Order is preference: 5-6-5 is tried before 8-8-8. The last number, depth, is not compared; the
// minimumDepth argument decides that.
constexpr GlConfigChannels Preferred[] = {
    {5, 6, 5, 0, 0},
    {8, 8, 8, 0, 0},
};

}  // namespace

// Owns everything one context needs. Release must run before it is destroyed, because the
// destructor closes the library handles but does not destroy the EGL objects or the Wayland
// window.
struct GlContext {
    Library egl;
    Library gles;
    Library waylandEgl;
    EglFunctions e;
    GlFunctions gl;
    // Set means an initialised display from Initialize onwards; EGL_NO_DISPLAY tells Release that
    // there is no EGL state to undo.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
    // Created once and kept while MakeSurface goes through several configurations; Release
    // destroys it.
    void* waylandWindow = nullptr;
    WlEglWindowDestroy destroyWaylandWindow = nullptr;
    // Stays false for a pbuffer, which makes SwapGlBuffers refuse and leaves the swap interval
    // alone.
    bool windowSurface = false;
    GlConfigChannels channels;
    // Points at string literals, so it needs no freeing. It is empty until OpenDisplayFor has
    // picked a platform.
    const char* platform = "";
};

void SetGlLibraryNames(const GlLibraryNames& names) {
    // Affects later loads only; a context that is already open keeps its own handles.
    LibraryNames = names;
}

bool GlLibrariesLoadable(std::string* missing) {
    // The handles are released; the libraries stay mapped (RTLD_NODELETE) for the renderer
    // that loads them next, and because what their start-up allocated would otherwise be
    // left pointing into unmapped code.
    Library gles(LibraryNames.gles, RTLD_NODELETE);
    Library egl(LibraryNames.egl, RTLD_NODELETE);
    // When both fail, the GL library is the one named; when both load, the string is emptied.
    // Entry points are not looked at here, that is what GlEntryPointsResolve does.
    if (missing) *missing = !gles.handle ? LibraryNames.gles : !egl.handle ? LibraryNames.egl : "";
    return gles.handle && egl.handle;
}

// Returns an index into configs, or -1. The order of wanted outranks the order of configs, and an
// exact alpha anywhere outranks a looser match. With PreferredGlChannels and depth 16, the list
// 8-8-8-8, 5-6-5-0, 8-8-8-0 (all of depth 24) gives 1; without that entry the 8-8-8-0 one wins,
// and 8-8-8-8 is reached only by the second pass.
int ChooseConfigByChannels(std::span<const GlConfigChannels> configs, std::span<const GlConfigChannels> wanted,
                           int minimumDepth) {
    for (const GlConfigChannels& w : wanted)
        for (size_t i = 0; i < configs.size(); ++i) {
            const GlConfigChannels& c = configs[i];
            if (c.red == w.red && c.green == w.green && c.blue == w.blue && c.alpha == w.alpha &&
                c.depth >= minimumDepth)
                return static_cast<int>(i);
        }
    // Then the same colours with any alpha.
    for (const GlConfigChannels& w : wanted)
        for (size_t i = 0; i < configs.size(); ++i) {
            const GlConfigChannels& c = configs[i];
            if (c.red == w.red && c.green == w.green && c.blue == w.blue && c.depth >= minimumDepth)
                return static_cast<int>(i);
        }
    // Reached when no entry has wanted colour sizes together with enough depth.
    return -1;
}

std::span<const GlConfigChannels> PreferredGlChannels() {
    // The span refers to a constant array, so it stays valid for the whole run.
    return Preferred;
}

namespace {

// Undoes whatever part of Open succeeded, and resets the fields so that a second call does
// nothing. Call it on the thread where the context is current, since eglMakeCurrent and
// eglReleaseThread act on the calling thread.
void Release(GlContext& c) {
    if (c.display != EGL_NO_DISPLAY) {
        // Unbound first: EGL puts off destroying a context or surface for as long as it is
        // current.
        c.e.MakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (c.context != EGL_NO_CONTEXT) c.e.DestroyContext(c.display, c.context);
        if (c.surface != EGL_NO_SURFACE) c.e.DestroySurface(c.display, c.surface);
        c.e.Terminate(c.display);
        c.e.ReleaseThread();
    }
    // Comes after the EGL surface is gone, because that surface was built on this window.
    if (c.waylandWindow && c.destroyWaylandWindow) c.destroyWaylandWindow(c.waylandWindow);
    c.waylandWindow = nullptr;
    c.display = EGL_NO_DISPLAY;
    c.surface = EGL_NO_SURFACE;
    c.context = EGL_NO_CONTEXT;
}

// The display for the window system, or Mesa's surfaceless platform without a window.
EGLDisplay OpenDisplayFor(GlContext& c, const NativeWindow& window) {
    // Asking with EGL_NO_DISPLAY returns the client extensions, which can be read before a display
    // exists.
    const char* client = c.e.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (window.kind == NativeWindow::Kind::X11) {
        // Set before the display is asked for, so that Fail can name the platform even when none
        // is returned.
        c.platform = "x11";
        // The pointer alone is not enough: eglGetProcAddress may return one for a function that is
        // not supported, so the extension must be listed too.
        if (c.e.GetPlatformDisplay && (HasWord(client, "EGL_KHR_platform_x11") || HasWord(client, "EGL_EXT_platform_x11")))
            return c.e.GetPlatformDisplay(EGL_PLATFORM_X11_KHR, window.display, nullptr);
        // The older call gets just the native pointer and leaves it to EGL to work out the window
        // system.
        return c.e.GetDisplay(static_cast<EGLNativeDisplayType>(window.display));
    }
    if (window.kind == NativeWindow::Kind::Wayland) {
        c.platform = "wayland";
        if (c.e.GetPlatformDisplay &&
            (HasWord(client, "EGL_KHR_platform_wayland") || HasWord(client, "EGL_EXT_platform_wayland")))
            return c.e.GetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, window.display, nullptr);
        return c.e.GetDisplay(static_cast<EGLNativeDisplayType>(window.display));
    }
    if (c.e.GetPlatformDisplay && HasWord(client, "EGL_MESA_platform_surfaceless")) {
        c.platform = "surfaceless";
        return c.e.GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Without the surfaceless platform the default display is used; MakeSurface creates a pbuffer
    // in both cases.
    c.platform = "pbuffer";
    return c.e.GetDisplay(EGL_DEFAULT_DISPLAY);
}

// The display's configurations for the surface type, ordered by how well their channels
// fit: every exact fit of the preferred sizes first, in EGL's order.
std::vector<EGLConfig> Candidates(GlContext& c, EGLint surfaceType, std::vector<GlConfigChannels>& channels) {
    // The sizes are minimums, so 8-8-8 and deeper formats pass as well as 5-6-5. EGL puts deeper
    // colours first, which is why the result is ranked again below.
    const EGLint attributes[] = {EGL_RED_SIZE,     5,  EGL_GREEN_SIZE,   6,           EGL_BLUE_SIZE,
                                 5,                EGL_ALPHA_SIZE,   EGL_DONT_CARE, EGL_DEPTH_SIZE,
                                 16,               EGL_STENCIL_SIZE, EGL_DONT_CARE, EGL_SURFACE_TYPE,
                                 surfaceType,      EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE};
    EGLint count = 0;
    // With a null array the call only reports how many configurations match.
    if (!c.e.ChooseConfig(c.display, attributes, nullptr, 0, &count) || count <= 0) return {};
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!c.e.ChooseConfig(c.display, attributes, configs.data(), count, &count)) return {};
    // The second call writes back how many it really stored, which may be fewer; the rest of the
    // array would be null handles.
    configs.resize(static_cast<size_t>(count));
    std::vector<GlConfigChannels> sizes;
    for (EGLConfig config : configs) {
        GlConfigChannels s;
        c.e.GetConfigAttrib(c.display, config, EGL_RED_SIZE, &s.red);
        c.e.GetConfigAttrib(c.display, config, EGL_GREEN_SIZE, &s.green);
        c.e.GetConfigAttrib(c.display, config, EGL_BLUE_SIZE, &s.blue);
        c.e.GetConfigAttrib(c.display, config, EGL_ALPHA_SIZE, &s.alpha);
        c.e.GetConfigAttrib(c.display, config, EGL_DEPTH_SIZE, &s.depth);
        sizes.push_back(s);
    }
    // Repeatedly take the best remaining fit, so that a surface the first one cannot make
    // is tried with the next.
    std::vector<EGLConfig> ordered;
    // Kept in step with rest: an index found in one is used in the other, so both must lose the
    // same element.
    std::vector<GlConfigChannels> remaining = sizes;
    std::vector<EGLConfig> rest = configs;
    while (!rest.empty()) {
        const int best = ChooseConfigByChannels(remaining, Preferred, 16);
        // What is left has other colour sizes, 10-10-10 for instance, and is dropped. Each other
        // round removes one element, so the loop ends.
        if (best < 0) break;
        ordered.push_back(rest[static_cast<size_t>(best)]);
        // Entry i describes entry i of the returned list. The vector is appended to, so the caller
        // passes it in empty.
        channels.push_back(remaining[static_cast<size_t>(best)]);
        rest.erase(rest.begin() + best);
        remaining.erase(remaining.begin() + best);
    }
    return ordered;
}

// Tries one configuration and stores the result in c.surface. A failed attempt leaves
// EGL_NO_SURFACE there, so Open can call again with the next candidate.
bool MakeSurface(GlContext& c, const NativeWindow& window, EGLConfig config, int32_t width, int32_t height) {
    if (window.kind == NativeWindow::Kind::X11) {
        // The platform call takes a pointer to the X window id; the old one the id itself.
        auto xWindow = static_cast<unsigned long>(window.window);
        if (c.e.CreatePlatformWindowSurface)
            c.surface = c.e.CreatePlatformWindowSurface(c.display, config, &xWindow, nullptr);
        else
            c.surface = c.e.CreateWindowSurface(c.display, config, static_cast<EGLNativeWindowType>(window.window),
                                                nullptr);
        c.windowSurface = c.surface != EGL_NO_SURFACE;
        return c.windowSurface;
    }
    if (window.kind == NativeWindow::Kind::Wayland) {
        // A retry with another configuration reuses the window made by the first attempt.
        if (!c.waylandWindow) {
            c.waylandEgl.handle = dlopen("libwayland-egl.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            WlEglWindowCreate create = nullptr;
            if (!c.waylandEgl.handle || !Take(c.waylandEgl.handle, "wl_egl_window_create", create) ||
                !Take(c.waylandEgl.handle, "wl_egl_window_destroy", c.destroyWaylandWindow))
                return false;
            // A Wayland surface has no size of its own, so the window gets it here and the EGL
            // surface takes it from there.
            c.waylandWindow = create(window.surface, width, height);
            if (!c.waylandWindow) return false;
        }
        if (c.e.CreatePlatformWindowSurface)
            c.surface = c.e.CreatePlatformWindowSurface(c.display, config, c.waylandWindow, nullptr);
        else
            c.surface = c.e.CreateWindowSurface(
                c.display, config, reinterpret_cast<EGLNativeWindowType>(c.waylandWindow), nullptr);
        c.windowSurface = c.surface != EGL_NO_SURFACE;
        return c.windowSurface;
    }
    // A pbuffer has no window to take its size from either, so the attributes carry it.
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    c.surface = c.e.CreatePbufferSurface(c.display, config, attributes);
    return c.surface != EGL_NO_SURFACE;
}

// Returns false in all cases, so Open can end with "return Fail(...)". A message reads, for
// example, "cannot create the EGL surface on x11 (EGL error 0x3003)".
bool Fail(GlContext& c, std::string& failure, const char* what) {
    failure = std::string(what) + " on " + c.platform;
    if (c.e.GetError) {
        char code[16];
        // Read before Release, whose own EGL calls would replace the error code.
        std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(c.e.GetError()));
        failure += " (EGL error ";
        failure += code;
        failure += ")";
    }
    Release(c);
    return false;
}

// Opens both libraries into c and takes every entry point from them; nothing is
// initialised.
bool LoadLibraries(GlContext& c, std::string& failure) {
    // Kept resident: Mesa's drivers are not made to be unloaded and loaded again.
    c.gles.handle = dlopen(LibraryNames.gles.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!c.gles.handle) {
        failure = "cannot load " + LibraryNames.gles;
        return false;
    }
    c.egl.handle = dlopen(LibraryNames.egl.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!c.egl.handle) {
        failure = "cannot load " + LibraryNames.egl;
        return false;
    }
    // EGL comes before GL because TakeGl falls back on eglGetProcAddress.
    if (!LoadEgl(c.egl.handle, c.e)) {
        // Drops the partly filled table. The library handles stay in c and are closed when the
        // GlContext is destroyed.
        c.e = {};
        failure = "EGL entry points missing in " + LibraryNames.egl;
        return false;
    }
    if (!LoadGl(c.gles.handle, c.e, c.gl)) {
        c.e = {};
        failure = "fixed-point GL entry points missing in " + LibraryNames.gles;
        return false;
    }
    return true;
}

// On failure the EGL objects are already released and failure holds the reason, but c itself still
// belongs to the caller. On success the context is current on the calling thread.
bool Open(GlContext& c, const NativeWindow& window, int32_t width, int32_t height, std::string& failure) {
    if (!LoadLibraries(c, failure)) return false;

    c.display = OpenDisplayFor(c, window);
    if (c.display == EGL_NO_DISPLAY) return Fail(c, failure, "no EGL display");
    EGLint major = 0, minor = 0;
    if (!c.e.Initialize(c.display, &major, &minor)) {
        // The display never became usable, so it is forgotten here; otherwise Release would unbind
        // and terminate on it.
        c.display = EGL_NO_DISPLAY;
        return Fail(c, failure, "eglInitialize failed");
    }
    KeepDriversLoaded();
    // The bound API is per-thread state that eglCreateContext reads, so this has to come before
    // the context is created.
    if (!c.e.BindAPI(EGL_OPENGL_ES_API)) return Fail(c, failure, "no OpenGL ES API");

    const EGLint surfaceType = window.kind == NativeWindow::Kind::Headless ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT;
    std::vector<GlConfigChannels> channels;
    const std::vector<EGLConfig> candidates = Candidates(c, surfaceType, channels);
    if (candidates.empty()) return Fail(c, failure, "no EGL configuration of 5-6-5 or 8-8-8 with a depth buffer");
    EGLConfig chosen = nullptr;
    // Stops at the first candidate that yields a surface. Its configuration and channels are kept
    // together, as ContextChannels reports them later.
    for (size_t i = 0; i < candidates.size() && c.surface == EGL_NO_SURFACE; ++i)
        if (MakeSurface(c, window, candidates[i], width, height)) {
            chosen = candidates[i];
            c.channels = channels[i];
        }
    if (c.surface == EGL_NO_SURFACE) return Fail(c, failure, "cannot create the EGL surface");

    // Version 1 is the fixed-function API that the loaded entry points, such as glFrustumx and
    // glShadeModel, belong to.
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
    // Uses the configuration the surface was made with, since eglMakeCurrent rejects a context and
    // surface that are not compatible.
    c.context = c.e.CreateContext(c.display, chosen, EGL_NO_CONTEXT, contextAttributes);
    if (c.context == EGL_NO_CONTEXT) return Fail(c, failure, "cannot create the GL ES 1 context");
    if (!c.e.MakeCurrent(c.display, c.surface, c.surface, c.context))
        return Fail(c, failure, "cannot make the GL context current");
    // The turning pictures are paced by the program's own timers, not by the screen's
    // refresh (a compositor that holds frame callbacks back would stall them).
    if (c.windowSurface) c.e.SwapInterval(c.display, 0);
    return true;
}

}  // namespace

bool GlEntryPointsResolve(std::string& failure) {
    // No display is opened, so there is nothing for Release to undo; the destructor closes the
    // handles.
    GlContext probe;  // only its libraries and entry points are filled in
    return LoadLibraries(probe, failure);
}

GlContext* OpenGlContext(const NativeWindow& window, int32_t width, int32_t height, std::string& failure) {
    // Checked before anything is loaded, so a missing size costs no library load.
    if (width <= 0 || height <= 0) {
        failure = "no screen size";
        return nullptr;
    }
    auto* context = new (std::nothrow) GlContext;
    if (!context) {
        failure = "no memory";
        return nullptr;
    }
    if (!Open(*context, window, width, height, failure)) {
        // Plain delete is enough, as Open has either released its EGL objects or never made them.
        delete context;
        return nullptr;
    }
    return context;
}

// Accepts null. References obtained from GlOf end with the context.
void CloseGlContext(GlContext* context) {
    if (!context) return;
    Release(*context);
    delete context;  // closes the libraries
}

const GlFunctions& GlOf(const GlContext& context) {
    // The table lives inside the context, so the reference is valid until CloseGlContext. The
    // calls themselves act on whichever context is current on the thread.
    return context.gl;
}

bool HasWindowSurface(const GlContext& context) {
    return context.windowSurface;
}

bool SwapGlBuffers(GlContext& context) {
    // A pbuffer has no back buffer to present, so false here does not mean that a swap was tried
    // and failed.
    if (!context.windowSurface) return false;
    return context.e.SwapBuffers(context.display, context.surface) == EGL_TRUE;
}

GlConfigChannels ContextChannels(const GlContext& context) {
    // The sizes read from the chosen configuration, which may differ from the preferred ones in
    // alpha and depth.
    return context.channels;
}

const char* ContextPlatform(const GlContext& context) {
    return context.platform;
}

}  // namespace qmv::platform
