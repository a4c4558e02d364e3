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
#include <vector>

namespace qmv::platform {

using WindowHandle = uint32_t;  // 0: no window
using WParam = uintptr_t;
using LParam = intptr_t;
using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// The process's main window once it is made (0 before and after): the window that timers
// are armed on and that the program's own messages go to.
inline WindowHandle MainWindow = 0;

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
// the create message (lParam: the address of the options) before this returns, and the
// window can already be found and posted to then. Returns 0 when the class is unknown or the
// procedure answered create with -1.
WindowHandle CreateWindow(std::u16string_view className, std::u16string_view title, const WindowOptions& options);
// Sends destroy, then forgets the window and closes its socket.
void DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

// Finds a window of this process or of another process of the same user; an empty class
// or title matches any, and both compare without regard to ASCII case. Windows of this
// process come first. Returns 0 when none. Socket files of processes that have died are
// removed on the way.
WindowHandle FindWindow(std::u16string_view className, std::u16string_view title);

// Every window FindWindow would consider, in the same order.
struct WindowDescription {
    WindowHandle handle = 0;
    int processId = 0;
    std::u16string className;
    std::u16string title;
    bool minimised = false;
};
std::vector<WindowDescription> ListWindows(std::u16string_view className, std::u16string_view title);

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam = 0, LParam lParam = 0);
// Posts a message that happened at `tick` (the tick count; an input event read late
// keeps the time it happened at).
bool PostMessageAt(WindowHandle window, uint32_t message, WParam wParam, LParam lParam, uint32_t tick);
// The tick at which the message being handled on this thread was posted (or happened);
// the tick count now outside a posted message.
uint32_t MessageTime();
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
bool IsWindowEnabled(WindowHandle window);
// For a window of another process this asks that process.
bool IsWindowVisible(WindowHandle window);
// For a window of another process this asks that process to raise it.
bool SetForegroundWindow(WindowHandle window);
WindowHandle GetForegroundWindow();
// A minimised window stays visible; raising it restores it.
void MinimiseWindow(WindowHandle window);
bool IsWindowMinimised(WindowHandle window);

// Hooks a visible front-end (the display back-end) into the runtime: called when a local
// window is raised, shown or hidden, or minimised. Called on the thread that made the change
// (for requests from other processes, the UI thread), without any lock of the runtime held.
struct WindowObserver {
    std::function<void(WindowHandle)> raised;
    std::function<void(WindowHandle, bool)> shown;
    std::function<void(WindowHandle)> minimised;
};
void SetWindowObserver(WindowObserver observer);

// Extra things the message loop waits on besides posted messages and timers: a file
// descriptor that becomes readable (an input connection), handled on the UI thread.
void AddLoopWaitSource(int fd, std::function<void()> onReadable);
void RemoveLoopWaitSource(int fd);

// Runs the loop on the calling thread, which becomes the UI thread, until the quit message.
// Each pass handles the messages posted before it began (in order), then, unless quit was
// posted, the timers due, then the wait sources that became readable. Between passes it
// sleeps until something is posted or the earliest timer is due. Returns the quit code
// and takes the quit message out.
int RunMessageLoop();
// One pass without waiting, on the calling thread (which becomes the UI thread). Returns
// false, and does nothing, once quit was posted and no RunMessageLoop has taken it. Tests.
bool PumpMessages();

// The folder of the per-window sockets: "$XDG_RUNTIME_DIR/qmv", or "<TMPDIR or /tmp>/qmv-<uid>"
// when that variable is unset. Created 0700 when missing. Empty when the folder cannot be
// made or is not a folder of this user closed to everyone else; windows then have no socket.
std::string WindowSocketFolder();

// The socket protocol: one UTF-8 request line per connection, one reply line.
//   "INFO"                      -> "OK <pid>\t<class>\t<title>\t<visible 0|1>" (tab, "\n", "\r"
//                                  and backslash escaped with a backslash)
//   "POST <msg> [<wp> [<lp>]]"  -> posts to the window, "OK" (numbers decimal or 0x hex)
//   "FOREGROUND", "MINIMISE"    -> done on the UI thread, "OK" at once
//   any other verb              -> its handler below, or "ERR unknown request <verb>"
// Registers a handler for a further verb; it gets the text after "<verb> ", runs on the
// socket server thread (never the UI thread) and may block; its reply is sent as one line
// (it should begin with "OK" or "ERR"). An empty handler removes the verb; the built-in
// verbs cannot be replaced.
void SetSocketRequestHandler(std::string verb, std::function<std::string(std::string_view argument)> handler);
// Sends a request line to a window of another process and waits up to timeoutMs for the
// reply; for a window of this process the request is answered directly. False when the
// window cannot be reached.
bool RequestWindow(WindowHandle window, std::string_view request, std::string* reply, uint32_t timeoutMs = 2000);

// Forgets all windows, classes, timers and posted messages (tests).
void ResetWindowRuntime();

}  // namespace qmv::platform
