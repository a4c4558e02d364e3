// The SDL window: the primary surface as a 5-6-5 streaming texture, the bitmap section as
// a 5-5-5 surface blitted into the window's surface, and the window's input turned into
// the main window's messages.
//
// SDL is driven on the UI thread only. Its events are read when the X (or Wayland)
// connection becomes readable, which the message loop watches, and after every call that
// may have read events into SDL's queue on the way (showing, presenting). Requests from
// other threads (raising the window for another process) are left in `pending_` and the
// loop is woken through an eventfd to carry them out.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/clock.h"
#include "platform/display_device_parts.h"
#include "platform/window.h"

namespace qmv::platform {

namespace {

// The platform's virtual-key code for an SDL key; 0 for keys it has none for.
uint32_t VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(112 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F24) return static_cast<uint32_t>(124 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint32_t>(97 + (key - SDLK_KP_1));
    switch (key) {
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        case SDLK_CLEAR: return 12;
        case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
        case SDLK_LCTRL: case SDLK_RCTRL: return 17;
        case SDLK_LALT: case SDLK_RALT: return 18;
        case SDLK_PAUSE: return 19;
        case SDLK_CAPSLOCK: return 20;
        case SDLK_ESCAPE: return 27;
        case SDLK_SPACE: return 32;
        case SDLK_PAGEUP: return 33;
        case SDLK_PAGEDOWN: return 34;
        case SDLK_END: return 35;
        case SDLK_HOME: return 36;
        case SDLK_LEFT: return 37;
        case SDLK_UP: return 38;
        case SDLK_RIGHT: return 39;
        case SDLK_DOWN: return 40;
        case SDLK_SELECT: return 41;
        case SDLK_EXECUTE: return 43;
        case SDLK_PRINTSCREEN: return 44;
        case SDLK_INSERT: return 45;
        case SDLK_DELETE: return 46;
        case SDLK_HELP: return 47;
        case SDLK_LGUI: return 91;
        case SDLK_RGUI: return 92;
        case SDLK_APPLICATION: return 93;
        case SDLK_SLEEP: return 95;
        case SDLK_KP_0: return 96;
        case SDLK_KP_MULTIPLY: return 106;
        case SDLK_KP_PLUS: return 107;
        case SDLK_KP_MINUS: return 109;
        case SDLK_KP_PERIOD: return 110;
        case SDLK_KP_DIVIDE: return 111;
        case SDLK_NUMLOCKCLEAR: return 144;
        case SDLK_SCROLLLOCK: return 145;
        case SDLK_AC_BACK: return 166;
        case SDLK_AC_FORWARD: return 167;
        case SDLK_AC_REFRESH: return 168;
        case SDLK_AC_STOP: return 169;
        case SDLK_AC_SEARCH: return 170;
        case SDLK_AC_BOOKMARKS: return 171;
        case SDLK_AC_HOME: return 172;
        case SDLK_MUTE: return 173;
        case SDLK_VOLUMEDOWN: return 174;
        case SDLK_VOLUMEUP: return 175;
        case SDLK_AUDIONEXT: return 176;
        case SDLK_AUDIOPREV: return 177;
        case SDLK_AUDIOSTOP: return 178;
        case SDLK_AUDIOPLAY: return 179;
        case SDLK_MAIL: return 180;
        case SDLK_MEDIASELECT: return 181;
        case SDLK_SEMICOLON: return 186;
        case SDLK_EQUALS: return 187;
        case SDLK_COMMA: return 188;
        case SDLK_MINUS: return 189;
        case SDLK_PERIOD: return 190;
        case SDLK_SLASH: return 191;
        case SDLK_BACKQUOTE: return 192;
        case SDLK_LEFTBRACKET: return 219;
        case SDLK_BACKSLASH: return 220;
        case SDLK_RIGHTBRACKET: return 221;
        case SDLK_QUOTE: return 222;
        default: return 0;
    }
}

// SDL's video drivers that put a window on a screen someone looks at.
bool ShowsOnAScreen(const char* driver) {
    if (!driver) return false;
    for (const char* real : {"x11", "wayland", "KMSDRM"})
        if (SDL_strcasecmp(driver, real) == 0) return true;
    return false;
}

constexpr uint32_t PendingRaise = 1, PendingShow = 2, PendingHide = 4, PendingMinimise = 8;

class SdlDevice final : public display_parts::NoDevice {
public:
    ~SdlDevice() override = default;  // SDL is left to the process's end

    bool OpenPrimarySurface(WindowHandle owner, PixelSize& size) override {
        if (!OpenWindow(owner, size)) return false;
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_) texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                                    size.width, size.height);
        if (!texture_) {
            ClosePrimarySurface();
            CloseWindow();
            return false;
        }
        return true;
    }

    bool LockPrimarySurface(LockedSurface& locked) override {
        void* pixels = nullptr;
        int pitch = 0;
        if (!texture_ || SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
        locked = {static_cast<uint8_t*>(pixels), 2, pitch, 16};
        return true;
    }

    void UnlockPrimarySurface() override {
        if (!texture_) return;
        SDL_UnlockTexture(texture_);
        ShowTexture();
        Drain();
    }

    void ClosePrimarySurface() override {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        if (renderer_) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }

    // The bitmap is described from its first memory row, which the flipped blit of the
    // bottom-up rows puts at the top of the window; the surface over the memory therefore
    // shows it top-down directly.
    uint16_t* CreateBitmapSection(WindowHandle owner, PixelSize& size) override {
        DeleteBitmapSection();
        if (!OpenWindow(owner, size)) return nullptr;
        const size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
        bitmapMemory_.reset(new (std::nothrow) uint16_t[count]());
        if (bitmapMemory_)
            bitmap_ = SDL_CreateRGBSurfaceWithFormatFrom(bitmapMemory_.get(), size.width, size.height, 16,
                                                         2 * size.width, SDL_PIXELFORMAT_RGB555);
        if (!bitmap_) {
            DeleteBitmapSection();
            return nullptr;
        }
        return bitmapMemory_.get();
    }

    void DeleteBitmapSection() override {
        if (bitmap_) SDL_FreeSurface(bitmap_);
        bitmap_ = nullptr;
        bitmapMemory_.reset();
    }

    bool BlitBitmapSection() override {
        if (!bitmap_ || !window_) return false;
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (!target) return false;
        const bool same = target->w == bitmap_->w && target->h == bitmap_->h;
        const int blitted = same ? SDL_BlitSurface(bitmap_, nullptr, target, nullptr)
                                 : SDL_BlitScaled(bitmap_, nullptr, target, nullptr);
        const bool shown = blitted == 0 && SDL_UpdateWindowSurface(window_) == 0;
        Drain();
        return shown;
    }

    void CloseWindow() override {
        ClosePrimarySurface();
        DeleteBitmapSection();
        if (!window_) return;
        SetWindowObserver({});
        for (int fd : {connectionFd_, wakeFd_})
            if (fd >= 0) RemoveLoopWaitSource(fd);
        if (wakeFd_ >= 0) close(wakeFd_);
        wakeFd_ = connectionFd_ = -1;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        owner_ = 0;
        pressed_ = false;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    NativeWindow NativeWindowForGl() const override {
        NativeWindow native;
        if (!window_) return native;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info)) return native;
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) {
            native.kind = NativeWindow::Kind::X11;
            native.display = info.info.x11.display;
            native.window = static_cast<uintptr_t>(info.info.x11.window);
        }
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        if (info.subsystem == SDL_SYSWM_WAYLAND) {
            native.kind = NativeWindow::Kind::Wayland;
            native.display = info.info.wl.display;
            native.surface = info.info.wl.surface;
        }
#endif
        return native;
    }

private:
    bool OpenWindow(WindowHandle owner, PixelSize& size) {
        if (window_) {
            // One window serves either role; a second role keeps it at its size.
            size = size_;
            return true;
        }
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        // The album-flip view draws with OpenGL ES through EGL on this thread. A GLX context
        // that SDL's own renderer made current here would shut EGL out (one window-system
        // API per thread), so SDL copies the frame into the window in software.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        if (!ShowsOnAScreen(SDL_GetCurrentVideoDriver())) {
            // SDL falls back to drivers that show nothing; the memory surface does that better.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        // A portrait screen is a phone's: the window takes all of it. A desktop gets a
        // window of the size asked for.
        bool fullScreen = false;
        SDL_DisplayMode mode;
        if (!std::getenv("QMV_SCREEN") && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > mode.w) {
            fullScreen = true;
            size = {mode.w, mode.h};
        }
        uint32_t flags = IsWindowVisible(owner) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if (fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("QMV", 0, 0, size.width, size.height, flags);
        if (!window_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        owner_ = owner;
        size_ = size;
        uiThread_ = std::this_thread::get_id();
        HookIntoLoop();
        return true;
    }

    void HookIntoLoop() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        connectionFd_ = -1;
        if (SDL_GetWindowWMInfo(window_, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
            if (info.subsystem == SDL_SYSWM_X11) connectionFd_ = ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
            if (info.subsystem == SDL_SYSWM_WAYLAND) {
                // libwayland-client is loaded already when SDL talks Wayland.
                using GetFd = int (*)(void*);
                auto getFd = reinterpret_cast<GetFd>(dlsym(RTLD_DEFAULT, "wl_display_get_fd"));
                if (getFd) connectionFd_ = getFd(info.info.wl.display);
            }
#endif
        }
        if (connectionFd_ >= 0) AddLoopWaitSource(connectionFd_, [this] { Drain(); });
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ >= 0) {
            AddLoopWaitSource(wakeFd_, [this] {
                uint64_t count;
                if (read(wakeFd_, &count, sizeof count) < 0) {
                }
                CarryOutPending();
                Drain();
            });
        }
        WindowObserver observer;
        observer.raised = [this](WindowHandle w) { Request(w, PendingRaise); };
        observer.shown = [this](WindowHandle w, bool visible) { Request(w, visible ? PendingShow : PendingHide); };
        observer.minimised = [this](WindowHandle w) { Request(w, PendingMinimise); };
        SetWindowObserver(std::move(observer));
    }

    // Called on whichever thread changed the main window.
    void Request(WindowHandle window, uint32_t what) {
        if (window != owner_) return;
        pending_ |= what;
        if (std::this_thread::get_id() == uiThread_) {
            CarryOutPending();
            Drain();
        } else if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            if (write(wakeFd_, &one, sizeof one) < 0) {
            }
        }
    }

    void CarryOutPending() {
        const uint32_t what = pending_.exchange(0);
        if (!window_) return;
        if (what & PendingHide) SDL_HideWindow(window_);
        if (what & PendingShow) SDL_ShowWindow(window_);
        if (what & PendingMinimise) SDL_MinimizeWindow(window_);
        if (what & PendingRaise) {
            SDL_ShowWindow(window_);
            SDL_RestoreWindow(window_);
            SDL_RaiseWindow(window_);
        }
    }

    void ShowTexture() {
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    void Post(uint32_t message, WParam wParam, LParam lParam) {
        if (PostMessage(owner_, message, wParam, lParam)) LogInputMessage(message, wParam, lParam);
    }

    // A press, move or release posted with the time it happened: events that wait while
    // the UI thread draws are read together, but a press keeps its length. The server's
    // event times measure it from the press; without them it is the time of reading.
    void PostPointer(uint32_t message, WParam wParam, LParam lParam, bool press) {
        const uint32_t now = GetTickCount();
        uint32_t tick = now;
        if (press) {
            pressTick_ = now;
            pressServerTime_ = serverTime_;
        } else if (serverTime_ != 0 && pressServerTime_ != 0 && serverTime_ >= pressServerTime_) {
            const uint64_t since = serverTime_ - pressServerTime_;
            const uint64_t latest = static_cast<uint32_t>(now - pressTick_);
            tick = pressTick_ + static_cast<uint32_t>(std::min(since, latest));
        }
        serverTime_ = 0;
        if (PostMessageAt(owner_, message, wParam, lParam, tick)) LogInputMessage(message, wParam, lParam);
    }

    // The server's time of the pointer event SDL is about to translate.
    void NoteServerEvent([[maybe_unused]] const SDL_SysWMmsg* message) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (!message || message->subsystem != SDL_SYSWM_X11) return;
        const XEvent& x = message->msg.x11.event;
        if (x.type == ButtonPress || x.type == ButtonRelease) serverTime_ = static_cast<uint64_t>(x.xbutton.time);
        else if (x.type == MotionNotify) serverTime_ = static_cast<uint64_t>(x.xmotion.time);
#endif
    }

    // Window coordinates to back-buffer pixels, for a window shown at another size.
    LParam Point(int x, int y) const {
        int w = size_.width, h = size_.height;
        SDL_GetWindowSize(window_, &w, &h);
        if (w > 0 && w != size_.width) x = static_cast<int>(static_cast<int64_t>(x) * size_.width / w);
        if (h > 0 && h != size_.height) y = static_cast<int>(static_cast<int64_t>(y) * size_.height / h);
        // The phone on its side: the panel's top edge is the window's left edge.
        if (DesktopTurn() == 1) return PackPoint(size_.height - 1 - y, x);
        return PackPoint(x, y);
    }

    // Reads every event SDL has and posts what the main window wants to hear. Moves are
    // posted only while the button (or finger, which SDL reports as the left button) is down.
    void Drain() {
        if (!window_) return;
        const uint32_t id = SDL_GetWindowID(window_);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_SYSWMEVENT: NoteServerEvent(e.syswm.msg); break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
                    pressed_ = true;
                    PostPointer(msg::ButtonDown, 1, Point(e.button.x, e.button.y), true);
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.windowID != id || !pressed_) break;
                    PostPointer(msg::MouseMove, 1, Point(e.motion.x, e.motion.y), false);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
                    pressed_ = false;
                    PostPointer(msg::ButtonUp, 0, Point(e.button.x, e.button.y), false);
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    if (e.key.windowID != id) break;
                    const uint32_t key = VirtualKey(e.key.keysym.sym);
                    if (key == 0) break;
                    const bool down = e.type == SDL_KEYDOWN;
                    if (key == DesktopTurnKey) {
                        if (down && e.key.repeat == 0) {
                            SetDesktopTurn(DesktopTurn() == 1 ? 0 : 1);
                            Post(msg::SettingChange, 0, 0);
                        }
                        break;
                    }
                    Post(down ? msg::KeyDown : msg::KeyUp, key, KeyMessageFlags(down, e.key.repeat != 0));
                    break;
                }
                case SDL_WINDOWEVENT:
                    if (e.window.windowID != id) break;
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_FOCUS_GAINED: Post(msg::SetFocus, 0, 0); break;
                        case SDL_WINDOWEVENT_FOCUS_LOST:
                            pressed_ = false;
                            Post(msg::KillFocus, 0, 0);
                            break;
                        case SDL_WINDOWEVENT_CLOSE: Post(msg::Close, 0, 0); break;
                        case SDL_WINDOWEVENT_EXPOSED:
                            // The last frame again; the next one may be far off while
                            // the timers are stopped.
                            if (texture_) ShowTexture();
                            else if (bitmap_ && SDL_GetWindowSurface(window_)) {
                                SDL_Surface* target = SDL_GetWindowSurface(window_);
                                if (SDL_BlitScaled(bitmap_, nullptr, target, nullptr) == 0) SDL_UpdateWindowSurface(window_);
                            }
                            break;
                        default: break;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* bitmap_ = nullptr;
    std::unique_ptr<uint16_t[]> bitmapMemory_;
    std::atomic<WindowHandle> owner_{0};
    PixelSize size_;
    std::thread::id uiThread_;
    std::atomic<uint32_t> pending_{0};
    int connectionFd_ = -1;
    int wakeFd_ = -1;
    bool pressed_ = false;
    uint64_t serverTime_ = 0;       // of the last pointer event the server reported, ms
    uint64_t pressServerTime_ = 0;  // of the press
    uint32_t pressTick_ = 0;        // the tick the press was posted with
};

}  // namespace

namespace display_parts {

std::unique_ptr<DisplayDevice> MakeSdlDevice() {
    return std::make_unique<SdlDevice>();
}

}  // namespace display_parts

}  // namespace qmv::platform
