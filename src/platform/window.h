// Windows, their procedures, posted messages, timers and the message loop.
//
// One UI thread runs the message loop. Any thread may post; SendMessage from another
// thread waits until the UI thread has handled the message. Every window also listens on a
// Unix-domain socket in the user's private runtime folder, so that another process of the
// same user can find it by class and title and post it messages (peers of other users are
// refused). A handle may therefore name a window of another process; posting to it and
// bringing it to the front then travel over its socket.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qmv::platform {

using WindowHandle = uint32_t;  // 0: no window
using WParam = uintptr_t;
using LParam = intptr_t;
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Message numbers the runtime itself generates or understands.
namespace msg {
constexpr uint32_t Create = 1;
constexpr uint32_t Destroy = 2;
constexpr uint32_t SetFocus = 7;
constexpr uint32_t KillFocus = 8;
constexpr uint32_t Paint = 15;
constexpr uint32_t Close = 16;
constexpr uint32_t Quit = 18;
constexpr uint32_t EraseBackground = 20;
constexpr uint32_t SettingChange = 26;
constexpr uint32_t KeyDown = 256;
constexpr uint32_t KeyUp = 257;
constexpr uint32_t Command = 273;
constexpr uint32_t Timer = 275;
constexpr uint32_t MouseMove = 512;
constexpr uint32_t ButtonDown = 513;
constexpr uint32_t ButtonUp = 514;
}  // namespace msg

bool RegisterWindowClass(std::u16string_view className, WindowProcedure procedure);

struct WindowOptions {
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool enabled = false;
};

// Creates a window of a registered class on the calling (UI) thread; the procedure gets
// the create message before this returns. Returns 0 when the class is unknown or the
// procedure answered create with -1.
WindowHandle CreateWindow(std::u16string_view className, std::u16string_view title, const WindowOptions& options);
// Sends destroy, then forgets the window and closes its socket.
void DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// Finds a window of this process or of another process of the same user; an empty class
// or title matches any. Returns 0 when none.
WindowHandle FindWindow(std::u16string_view className, std::u16string_view title);

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam = 0, LParam lParam = 0);
// Local windows only; from the UI thread it calls the procedure directly.
intptr_t SendMessage(WindowHandle window, uint32_t message, WParam wParam = 0, LParam lParam = 0);
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Ends the message loop of the UI thread with this exit code.
void PostQuitMessage(int exitCode);

// Timers deliver message 275 with the id as wParam, after each interval, until killed.
// Setting an existing id re-arms it. Safe from any thread.
bool SetTimer(WindowHandle window, uint32_t id, uint32_t intervalMs);
bool KillTimer(WindowHandle window, uint32_t id);
bool TimerArmed(WindowHandle window, uint32_t id);

void ShowWindow(WindowHandle window, bool visible);
void EnableWindow(WindowHandle window, bool enabled);
bool IsWindowVisible(WindowHandle window);
// For a window of another process this asks that process to raise it.
bool SetForegroundWindow(WindowHandle window);
WindowHandle GetForegroundWindow();
void MinimiseWindow(WindowHandle window);

// Hooks a visible front-end (the display back-end) into the runtime: called when a local
// window is raised, shown or hidden.
struct WindowObserver {
    std::function<void(WindowHandle)> raised;
    std::function<void(WindowHandle, bool)> shown;
};
void SetWindowObserver(WindowObserver observer);

// Extra things the message loop waits on besides posted messages and timers: a file
// descriptor that becomes readable (an input connection), handled on the UI thread.
void AddLoopWaitSource(int fd, std::function<void()> onReadable);
void RemoveLoopWaitSource(int fd);

// Runs the loop on the calling thread, which becomes the UI thread, until the quit message.
int RunMessageLoop();
// Handles what is due without waiting; returns false once quit was posted. For tests.
bool PumpMessages();

// The folder of the per-window sockets (created 0700 when missing).
std::string WindowSocketFolder();

// Forgets all windows, classes, timers and posted messages (tests).
void ResetWindowRuntime();

}  // namespace qmv::platform
