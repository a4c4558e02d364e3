/*
 * Keeps windows as plain records with a procedure, and serves their messages, timers and watched
 * descriptors from one poll loop on the UI thread. Other threads change the shared Runtime under
 * its mutex and write to an eventfd so that the loop looks again; callbacks are copied out under
 * the lock and called after its release. A posted message waits in the queue, while a sent one
 * runs directly on the UI thread or blocks its sender until the loop has answered. Where there is
 * a socket folder, windows also listen on sockets there, through which other processes find, query
 * and post to them.
 */
#include "platform/window.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/window_socket.h"

namespace qmv::platform {

namespace {

using Clock = std::chrono::steady_clock;
namespace ws = window_socket;

// Handles of windows of other processes: this bit plus an index into RemoteSockets.
constexpr WindowHandle RemoteBit = 0x80000000u;
// Applies to one request at a time, so a search that meets three silent sockets may take about
// 6000 ms.
constexpr uint32_t RemoteTimeoutMs = 2000;

struct WindowRecord {
    std::u16string className;
    std::u16string title;
    WindowProcedure procedure = nullptr;
    bool visible = false;
    bool enabled = false;
    bool minimised = false;
    bool destroying = false;
};

// The reply slot of a message sent from another thread: the sender waits on it, the UI
// thread fills it (or the runtime does, with 0, when the message is dropped).
struct SendReply {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;

    void Finish(intptr_t value) {
        {
            std::lock_guard lock(mutex);
            finished = true;
            result = value;
        }
        done.notify_all();
    }
};

struct QueuedMessage {
    WindowHandle window = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::shared_ptr<SendReply> reply;  // a message sent from another thread
    std::function<void()> task;        // runtime work for the UI thread instead of a message
    uint32_t tick = 0;                 // when it was posted, or when the input happened
};

// The time of the posted message the UI thread is handling.
thread_local bool HandlingPosted = false;
thread_local uint32_t HandledTick = 0;

struct TimerRecord {
    uint32_t intervalMs = 0;
    Clock::time_point due;
    uint64_t serial = 0;  // changes when the timer is set again
};

struct WaitSource {
    int fd = -1;
    std::function<void()> onReadable;
    // Identifies the registration and not the descriptor, whose number may be reused between the
    // poll and the callback.
    uint64_t serial = 0;
};

using SocketHandler = std::function<std::string(std::string_view)>;

// Everything the runtime knows. Any thread may post, send, arm and kill timers, add wait
// sources and ask for window state; the UI thread dispatches. All of it is guarded by
// Mutex, which is never held while a procedure, observer, handler or the socket server
// is called. Allocated once and never destroyed, so that threads still running at exit
// find it intact.
struct Runtime {
    std::mutex mutex;
    std::map<std::u16string, WindowProcedure> classes;  // by folded name
    std::map<WindowHandle, WindowRecord> windows;
    WindowHandle nextHandle = 1;  // handles are not reused within a process
    std::deque<QueuedMessage> queue;
    std::map<std::pair<WindowHandle, uint32_t>, TimerRecord> timers;
    std::vector<WaitSource> waitSources;
    uint64_t nextSerial = 1;
    std::vector<std::string> remoteSockets;
    std::map<std::string, SocketHandler> handlers;
    WindowObserver observer;
    WindowHandle foreground = 0;
    bool quitPosted = false;
    int quitCode = 0;
    std::thread::id uiThread;
    int wakeFd = -1;  // eventfd: written on every change the loop must see
};

Runtime& State() {
    static Runtime* runtime = [] {
        auto* created = new Runtime;
        // Nonblocking, so that draining it in RunPass cannot hang when nobody has written.
        created->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return created;
    }();
    return *runtime;
}

// Several writes before the loop wakes add up in the counter and cost one wake-up. A write refused
// because the counter is full needs no handling, as the descriptor is readable by then.
void WakeLoop(Runtime& state) {
    uint64_t one = 1;
    if (state.wakeFd >= 0 && write(state.wakeFd, &one, sizeof one) < 0) {
    }
}

// Folds ASCII letters only: "MainWnd" becomes "mainwnd", while accented letters still have to
// match exactly.
std::u16string FoldName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    return folded;
}

// An empty wanted name matches anything, so a caller can search by class or by title alone.
bool NameMatches(std::u16string_view wanted, std::u16string_view actual) {
    return wanted.empty() || FoldName(wanted) == FoldName(actual);
}

bool IsRemote(WindowHandle window) { return (window & RemoteBit) != 0; }

std::string SocketPathFor(const std::string& folder, pid_t pid, WindowHandle window) {
    return folder + "/" + std::to_string(pid) + "." + std::to_string(window);
}

// "<pid>.<handle>" -> pid; 0 for any other name.
pid_t SocketNamePid(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return 0;
    uint64_t pid, handle;
    if (!ws::ParseUnsigned(name.substr(0, dot), &pid) || !ws::ParseUnsigned(name.substr(dot + 1), &handle)) return 0;
    // A leading zero is refused, which also rules out pid 0: the result is later handed to kill,
    // where 0 would mean the caller's own process group. "1234.7" gives 1234, while "01.7" and
    // ".7" give 0.
    if (name[0] == '0' || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

// Copies the path out so that the request itself runs without the lock. Handle 0x80000002 stands
// for entry 2 of remoteSockets.
bool RemotePath(WindowHandle window, std::string* path) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    size_t index = window & ~RemoteBit;
    if (!IsRemote(window) || index >= state.remoteSockets.size()) return false;
    *path = state.remoteSockets[index];
    return true;
}

bool AskRemote(WindowHandle window, std::string_view request, std::string* reply, uint32_t timeoutMs) {
    std::string path;
    if (!RemotePath(window, &path)) return false;
    return ws::Request(path, request, reply, timeoutMs) == ws::RequestResult::Answered;
}

bool RemoteSaysOk(WindowHandle window, std::string_view request) {
    std::string reply;
    // Searching backwards from position 0 tests the prefix only, so "OK" and "OK 5" pass but
    // "OKAY" does not.
    return AskRemote(window, request, &reply, RemoteTimeoutMs) && (reply == "OK" || reply.rfind("OK ", 0) == 0);
}

// Empty fields are kept so that positions stay fixed: two tabs in a row yield an empty field
// between them, and an empty text yields one empty field. The views point into the caller's text.
std::vector<std::string_view> SplitTabs(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        size_t tab = text.find('\t');
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        text.remove_prefix(tab + 1);
    }
}

struct RemoteInfo {
    int processId = 0;
    std::u16string className;
    std::u16string title;
    bool visible = false;
    bool minimised = false;
};

bool ParseInfoReply(std::string_view reply, RemoteInfo* info) {
    if (reply.rfind("OK ", 0) != 0) return false;
    auto fields = SplitTabs(reply.substr(3));
    uint64_t pid;
    // Four fields are required; the fifth, the minimised flag, counts as off when it is absent.
    // Nothing is written to info until the pid has passed.
    if (fields.size() < 4 || !ws::ParseUnsigned(fields[0], &pid) || pid > INT_MAX) return false;
    info->processId = static_cast<int>(pid);
    info->className = FromUtf8(ws::UnescapeField(fields[1]));
    info->title = FromUtf8(ws::UnescapeField(fields[2]));
    info->visible = fields[3] == "1";
    info->minimised = fields.size() > 4 && fields[4] == "1";
    return true;
}

// Entries are only appended until the runtime is reset, so a path keeps its handle: the first path
// gets 0x80000000, the second 0x80000001.
WindowHandle RemoteHandleFor(const std::string& path) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    auto found = std::find(state.remoteSockets.begin(), state.remoteSockets.end(), path);
    size_t index = static_cast<size_t>(found - state.remoteSockets.begin());
    if (found == state.remoteSockets.end()) {
        if (index >= RemoteBit) return 0;
        state.remoteSockets.push_back(path);
    }
    return RemoteBit | static_cast<WindowHandle>(index);
}

// The windows of other processes, in the order of their socket names. Sockets that nobody
// answers and whose process has gone are removed.
void CollectRemoteWindows(std::u16string_view className, std::u16string_view title, bool firstOnly,
                          std::vector<WindowDescription>* found) {
    std::string folder = WindowSocketFolder();
    if (folder.empty()) return;
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            pid_t pid = SocketNamePid(entry->d_name);
            // This process's own windows are skipped because FindWindows has already taken them
            // from the records.
            if (pid != 0 && pid != getpid()) names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    // The directory is read in no fixed order. The sort is by text, so 1000.1 comes before 999.1.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        std::string reply;
        ws::RequestResult result = ws::Request(path, "INFO", &reply, RemoteTimeoutMs);
        if (result == ws::RequestResult::NoServer) {
            pid_t pid = SocketNamePid(name);
            // Signal 0 only tests whether the process exists. ESRCH alone proves it gone; a
            // refusal for lack of permission, or a living process that is not listening, leaves
            // the socket file in place.
            if (kill(pid, 0) != 0 && errno == ESRCH) unlink(path.c_str());
            continue;
        }
        RemoteInfo info;
        if (result != ws::RequestResult::Answered || !ParseInfoReply(reply, &info)) continue;
        if (!NameMatches(className, info.className) || !NameMatches(title, info.title)) continue;
        WindowHandle handle = RemoteHandleFor(path);
        if (handle == 0) continue;
        found->push_back(WindowDescription{handle, info.processId, info.className, info.title, info.minimised});
        if (firstOnly) return;
    }
}

// Own windows come first, in order of creation, since the map is sorted by rising handle. With
// firstOnly, a local match returns before any socket is asked.
std::vector<WindowDescription> FindWindows(std::u16string_view className, std::u16string_view title, bool firstOnly) {
    std::vector<WindowDescription> found;
    {
        Runtime& state = State();
        std::lock_guard lock(state.mutex);
        for (const auto& [handle, record] : state.windows) {
            if (!NameMatches(className, record.className) || !NameMatches(title, record.title)) continue;
            found.push_back(WindowDescription{handle, static_cast<int>(getpid()), record.className, record.title,
                                              record.minimised});
            if (firstOnly) return found;
        }
    }
    CollectRemoteWindows(className, title, firstOnly, &found);
    return found;
}

// Queues the task in order among the messages. The window has to exist now, but Dispatch runs the
// task without looking it up again, so the task must cope with a window that has gone meanwhile.
bool PostTask(WindowHandle window, std::function<void()> task) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (state.windows.count(window) == 0) return false;
        QueuedMessage queued;
        queued.window = window;
        queued.task = std::move(task);
        state.queue.push_back(std::move(queued));
    }
    WakeLoop(state);
    return true;
}

bool WindowExists(WindowHandle window) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    return state.windows.count(window) != 0;
}

// The messages that only the window system sends a window: its creation and destruction,
// the end of the loop, focus changes and timer ticks. Arriving from outside they would run
// a window's start-up or shutdown (or a step of them) a second time.
bool IsWindowSystemMessage(uint32_t message) {
    switch (message) {
        case msg::Create:
        case msg::Destroy:
        case msg::SetFocus:
        case msg::KillFocus:
        case msg::Quit:
        case msg::Timer:
            return true;
        default:
            return false;
    }
}

// The answer of a window's socket; runs on the socket server thread. Posting waits until
// the reply is out (afterReply), as the message may end this process.
std::string AnswerRequest(WindowHandle window, std::string_view request, std::function<void()>* afterReply) {
    size_t space = request.find(' ');
    // Without a space, substr runs to the end: the whole request is the verb and the argument
    // stays empty.
    std::string_view verb = request.substr(0, space);
    std::string_view argument = space == std::string_view::npos ? std::string_view() : request.substr(space + 1);
    Runtime& state = State();

    if (verb == "INFO") {
        // Answered from the records alone, so a busy UI thread does not delay it.
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end()) return "ERR no such window";
        return "OK " + std::to_string(getpid()) + "\t" + ws::EscapeField(ToUtf8(found->second.className)) + "\t" +
               ws::EscapeField(ToUtf8(found->second.title)) + "\t" + (found->second.visible ? "1" : "0") + "\t" +
               (found->second.minimised ? "1" : "0");
    }
    if (verb == "POST") {
        std::vector<std::string_view> words;
        // Splits at spaces and skips runs of them. "POST 40000 5" yields the words 40000 and 5:
        // the message and its wParam, with lParam left at 0.
        while (!argument.empty()) {
            size_t end = argument.find(' ');
            if (end != 0) words.push_back(argument.substr(0, end));
            if (end == std::string_view::npos) break;
            argument.remove_prefix(end + 1);
        }
        uint64_t message = 0, wParam = 0;
        int64_t lParam = 0;
        // The range checks reject numbers that the casts in the posting step would cut short.
        if (words.empty() || words.size() > 3 || !ws::ParseUnsigned(words[0], &message) || message > UINT32_MAX ||
            (words.size() > 1 && (!ws::ParseUnsigned(words[1], &wParam) || wParam > UINTPTR_MAX)) ||
            (words.size() > 2 && (!ws::ParseSigned(words[2], &lParam) || lParam > INTPTR_MAX || lParam < INTPTR_MIN)))
            return "ERR usage: POST message [wparam [lparam]]";
        if (IsWindowSystemMessage(static_cast<uint32_t>(message)))
            return "ERR message " + std::to_string(message) + " comes only from the window system";
        // Checked before the reply so that the sender learns of a missing window. If the window
        // goes between the reply and the post, PostMessage fails and nothing is queued.
        if (!WindowExists(window)) return "ERR no such window";
        *afterReply = [=] {
            PostMessage(window, static_cast<uint32_t>(message), static_cast<WParam>(wParam), static_cast<LParam>(lParam));
        };
        return "OK";
    }
    if (verb == "FOREGROUND" || verb == "MINIMISE") {
        if (!WindowExists(window)) return "ERR no such window";
        bool raise = verb == "FOREGROUND";
        *afterReply = [=] {
            // Goes through the queue so that the observer is called on the UI thread and not on
            // the thread that answers the request.
            PostTask(window, [=] {
                if (raise) SetForegroundWindow(window);
                else MinimiseWindow(window);
            });
        };
        return "OK";
    }
    // Copied out under the lock and called after it, so a handler may itself use functions that
    // take the mutex.
    SocketHandler handler;
    {
        std::lock_guard lock(state.mutex);
        auto found = state.handlers.find(std::string(verb));
        if (found != state.handlers.end()) handler = found->second;
    }
    if (!handler) return "ERR unknown request " + std::string(verb);
    return handler(argument);
}

// Removes the window and everything hanging on it; messages still queued for it are
// dropped when their turn comes.
void ForgetWindow(WindowHandle window) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.windows.erase(window);
        for (auto it = state.timers.begin(); it != state.timers.end();)
            it = it->first.first == window ? state.timers.erase(it) : std::next(it);
        if (state.foreground == window) state.foreground = 0;
    }
    // Comes after the lock is released, since a request being answered needs the same mutex in
    // AnswerRequest.
    ws::StopListening(window);
}

void Dispatch(QueuedMessage& queued) {
    if (queued.task) {
        queued.task();
        return;
    }
    // Stays null if the window has gone since the message was queued. The result is then 0, and a
    // waiting sender is still released.
    WindowProcedure procedure = nullptr;
    {
        Runtime& state = State();
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(queued.window);
        if (found != state.windows.end()) procedure = found->second.procedure;
    }
    // Saved and restored because a procedure may pump messages and so dispatch another one inside
    // this call. A sent message turns the flag off, so that MessageTime gives the current time for
    // it.
    const bool outerHandling = HandlingPosted;
    const uint32_t outerTick = HandledTick;
    HandlingPosted = !queued.reply;
    HandledTick = queued.tick;
    intptr_t result = procedure != nullptr ? procedure(queued.window, queued.message, queued.wParam, queued.lParam) : 0;
    HandlingPosted = outerHandling;
    HandledTick = outerTick;
    if (queued.reply) queued.reply->Finish(result);
}

// Rounds up, so 0.3 ms becomes 1. Rounded down to 0, poll would return at once and the loop would
// spin until the timer was due. A longer wait than INT_MAX is cut to it, and the next pass
// computes the rest.
int MillisecondsUntil(Clock::time_point due, Clock::time_point now) {
    if (due <= now) return 0;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

// One pass of the loop; wait says whether it may sleep first.
void RunPass(bool wait) {
    Runtime& state = State();
    std::vector<WaitSource> sources;
    int timeoutMs = 0;
    {
        std::lock_guard lock(state.mutex);
        // The thread that runs the loop becomes the UI thread, where SendMessage calls procedures
        // directly.
        state.uiThread = std::this_thread::get_id();
        // This copy fixes the poll set for the pass: sources[i] belongs to fds[i + 1], as entry 0
        // is the wake descriptor.
        sources = state.waitSources;
        // Sleeps only when nothing is pending. The value -1 waits without limit; with timers due
        // in 40 and 15 ms the result is 15. Work that arrives after this lock is released still
        // ends the sleep through wakeFd.
        if (wait && state.queue.empty() && !state.quitPosted) {
            timeoutMs = -1;
            Clock::time_point now = Clock::now();
            for (const auto& [key, timer] : state.timers) {
                int untilDue = MillisecondsUntil(timer.due, now);
                if (timeoutMs < 0 || untilDue < timeoutMs) timeoutMs = untilDue;
            }
        }
    }

    std::vector<pollfd> fds;
    fds.push_back(pollfd{state.wakeFd, POLLIN, 0});
    for (const WaitSource& source : sources) fds.push_back(pollfd{source.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
        for (pollfd& fd : fds) fd.revents = 0;  // interrupted: nothing is known to be ready
    }
    if (fds[0].revents != 0) {
        uint64_t count;
        // Drains the counter before the queue is counted, so a message posted from here on makes
        // the descriptor readable again and the next poll returns at once.
        if (read(state.wakeFd, &count, sizeof count) < 0) {
        }
    }

    // Posted messages: those queued when the pass began, in their order. Messages posted
    // while they are handled wait for the next pass.
    size_t count;
    {
        std::lock_guard lock(state.mutex);
        count = state.queue.size();
    }
    for (size_t i = 0; i < count; ++i) {
        QueuedMessage queued;
        {
            std::lock_guard lock(state.mutex);
            // A procedure that pumped messages may have emptied the queue in a nested pass.
            if (state.queue.empty()) break;
            queued = std::move(state.queue.front());
            state.queue.pop_front();
        }
        Dispatch(queued);
    }

    // Timers due at this point, earliest first. Each is checked again just before its tick,
    // as an earlier tick may have killed or re-armed it.
    struct DueTimer {
        Clock::time_point due;
        std::pair<WindowHandle, uint32_t> key;
        uint64_t serial;
    };
    std::vector<DueTimer> due;
    {
        std::lock_guard lock(state.mutex);
        // A quit ends the pass before timers and descriptors are served; the messages counted
        // above have been dispatched by then.
        if (state.quitPosted) return;
        Clock::time_point now = Clock::now();
        for (const auto& [key, timer] : state.timers)
            if (timer.due <= now) due.push_back(DueTimer{timer.due, key, timer.serial});
    }
    std::sort(due.begin(), due.end(), [](const DueTimer& a, const DueTimer& b) { return a.due < b.due; });
    for (const DueTimer& timer : due) {
        WindowProcedure procedure = nullptr;
        {
            std::lock_guard lock(state.mutex);
            auto found = state.timers.find(timer.key);
            // A different serial means that SetTimer was called again for this key, so the due
            // time collected above no longer counts.
            if (found == state.timers.end() || found->second.serial != timer.serial) continue;
            // The next tick is one interval from now: a loop that was held up does not
            // catch up with a burst of ticks.
            found->second.due = Clock::now() + std::chrono::milliseconds(found->second.intervalMs);
            auto window = state.windows.find(timer.key.first);
            if (window != state.windows.end()) procedure = window->second.procedure;
        }
        // The due time has already been moved on by one interval, so a nested pass inside the
        // procedure waits for the next tick instead of repeating this one. The timer's id travels
        // as wParam.
        if (procedure != nullptr) procedure(timer.key.first, msg::Timer, timer.key.second, 0);
    }

    for (size_t i = 0; i < sources.size(); ++i) {
        short events = fds[i + 1].revents;
        // The readiness dates from the poll, before messages and timers ran. Hang-ups and errors
        // also give a nonzero value and reach the callback.
        if (events == 0) continue;
        std::function<void()> onReadable;
        {
            std::lock_guard lock(state.mutex);
            // Matched by serial, so a source that was removed during this pass, or replaced on the
            // same descriptor, is skipped.
            auto found = std::find_if(state.waitSources.begin(), state.waitSources.end(),
                                      [&](const WaitSource& s) { return s.serial == sources[i].serial; });
            if (found == state.waitSources.end()) continue;
            if (events & POLLNVAL) {  // closed without being removed: it would never wait again
                state.waitSources.erase(found);
                continue;
            }
            // Copied because the callback may remove its own source, which would otherwise destroy
            // the function while it runs.
            onReadable = found->onReadable;
        }
        if (onReadable) onReadable();
    }
}

}  // namespace

bool RegisterWindowClass(std::u16string_view className, WindowProcedure procedure) {
    if (className.empty() || procedure == nullptr) return false;
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    // Registering a name again changes the procedure for later windows; existing ones keep the
    // copy in their record.
    state.classes[FoldName(className)] = procedure;
    return true;
}

WindowHandle CreateWindow(std::u16string_view className, std::u16string_view title, const WindowOptions& options) {
    Runtime& state = State();
    WindowHandle window;
    WindowProcedure procedure;
    {
        std::lock_guard lock(state.mutex);
        auto found = state.classes.find(FoldName(className));
        // Local handles must stay below the bit that marks remote ones.
        if (found == state.classes.end() || state.nextHandle >= RemoteBit) return 0;
        procedure = found->second;
        window = state.nextHandle++;
        WindowRecord& record = state.windows[window];
        record.className = std::u16string(className);
        record.title = std::u16string(title);
        record.procedure = procedure;
        record.visible = options.visible;
        record.enabled = options.enabled;
        // Until a loop has run, the thread that creates the first window counts as the UI thread.
        if (state.uiThread == std::thread::id()) state.uiThread = std::this_thread::get_id();
    }
    // The socket exists before the create message, so a second instance started while
    // this one is still starting up finds it.
    std::string folder = WindowSocketFolder();
    if (!folder.empty()) ws::Listen(window, SocketPathFor(folder, getpid(), window), AnswerRequest);

    // Called directly on the creating thread, ahead of anything queued. The options are passed by
    // address and may be a temporary of the caller, so the procedure must copy what it wants to
    // keep.
    intptr_t created = procedure(window, msg::Create, 0, reinterpret_cast<LParam>(&options));
    // A refusal by the procedure removes the window without a destroy message.
    if (created == -1) {
        ForgetWindow(window);
        return 0;
    }
    std::function<void(WindowHandle, bool)> shown;
    {
        std::lock_guard lock(state.mutex);
        if (state.windows.count(window) == 0) return 0;  // destroyed while being created
        if (options.visible) shown = state.observer.shown;
    }
    if (shown) shown(window, true);
    return window;
}

void DestroyWindow(WindowHandle window) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end() || found->second.destroying) return;
        // Set before the destroy message, so that a procedure calling DestroyWindow from its
        // handler does not recurse. The record itself stays until the message has been handled, so
        // the handler can still query the window and kill its timers.
        found->second.destroying = true;
    }
    SendMessage(window, msg::Destroy);
    ForgetWindow(window);
}

bool IsWindow(WindowHandle window) {
    if (window == 0) return false;
    if (IsRemote(window)) {
        std::string reply;
        // A remote window counts as existing only if its process answers within the time-out.
        return AskRemote(window, "INFO", &reply, RemoteTimeoutMs) && reply.rfind("OK ", 0) == 0;
    }
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    return state.windows.count(window) != 0;
}

WindowHandle FindWindow(std::u16string_view className, std::u16string_view title) {
    auto found = FindWindows(className, title, true);
    return found.empty() ? 0 : found.front().handle;
}

std::vector<WindowDescription> ListWindows(std::u16string_view className, std::u16string_view title) {
    return FindWindows(className, title, false);
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    return PostMessageAt(window, message, wParam, lParam, GetTickCount());
}

// A message posted at tick 500 and handled at tick 740 reports 500. Outside the handling of a
// posted message the answer is the current tick.
uint32_t MessageTime() { return HandlingPosted ? HandledTick : GetTickCount(); }

bool PostMessageAt(WindowHandle window, uint32_t message, WParam wParam, LParam lParam, uint32_t tick) {
    // The tick is not sent along: the other process stamps the message when it queues it.
    if (IsRemote(window))
        return RemoteSaysOk(window, "POST " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                                        std::to_string(lParam));
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (state.windows.count(window) == 0) return false;
        state.queue.push_back(QueuedMessage{window, message, wParam, lParam, nullptr, nullptr, tick});
    }
    WakeLoop(state);
    return true;
}

intptr_t SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    Runtime& state = State();
    WindowProcedure procedure = nullptr;
    auto reply = std::make_shared<SendReply>();
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end()) return 0;
        // On the UI thread the call is direct and overtakes whatever is queued. Queuing it there
        // would make the thread wait for itself.
        if (state.uiThread == std::thread::id() || state.uiThread == std::this_thread::get_id()) {
            procedure = found->second.procedure;
        } else {
            state.queue.push_back(QueuedMessage{window, message, wParam, lParam, reply, nullptr});
        }
    }
    // Null here means that the message was queued: RegisterWindowClass refuses a null procedure,
    // so the direct case has one.
    if (procedure != nullptr) return procedure(window, message, wParam, lParam);
    WakeLoop(state);
    std::unique_lock lock(reply->mutex);
    // Waits without limit, so the UI thread must keep running its loop meanwhile. If the window is
    // destroyed first, Dispatch answers 0, and ResetWindowRuntime does the same for messages it
    // drops.
    reply->done.wait(lock, [&] { return reply->finished; });
    return reply->result;
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, WParam, LParam) {
    // A procedure that passes msg::Close on to here loses its window; one that wants to stay open
    // must handle the message itself.
    if (message == msg::Close) DestroyWindow(window);
    return 0;
}

void PostQuitMessage(int exitCode) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        // A flag and not a queue entry, so it does not wait behind queued messages for a later
        // pass: the loop looks at it at the end of the current one.
        state.quitPosted = true;
        state.quitCode = exitCode;
    }
    WakeLoop(state);
}

bool SetTimer(WindowHandle window, uint32_t id, uint32_t intervalMs) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (state.windows.count(window) == 0) return false;
        // Finds the timer with this id or adds one, so setting it again restarts the interval. The
        // new serial voids a tick that RunPass has collected but not yet delivered.
        TimerRecord& timer = state.timers[{window, id}];
        timer.intervalMs = intervalMs;
        timer.due = Clock::now() + std::chrono::milliseconds(intervalMs);
        timer.serial = state.nextSerial++;
    }
    // The loop may be asleep until some later time; waking it makes it work out the wait again.
    WakeLoop(state);
    return true;
}

bool KillTimer(WindowHandle window, uint32_t id) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    // Needs no wake-up: at worst the loop wakes at the old due time, finds nothing and sleeps
    // again.
    return state.timers.erase({window, id}) != 0;
}

bool TimerArmed(WindowHandle window, uint32_t id) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    // Timers repeat, so one stays armed after its tick until it is killed or its window is
    // removed.
    return state.timers.count({window, id}) != 0;
}

void ShowWindow(WindowHandle window, bool visible) {
    Runtime& state = State();
    std::function<void(WindowHandle, bool)> shown;
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end()) return;
        found->second.visible = visible;
        shown = state.observer.shown;
    }
    // Runs on the caller's thread, and also when the visibility did not change.
    if (shown) shown(window, visible);
}

void EnableWindow(WindowHandle window, bool enabled) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.windows.find(window);
    // Only the flag changes; Dispatch delivers messages to a disabled window as well.
    if (found != state.windows.end()) found->second.enabled = enabled;
}

bool IsWindowEnabled(WindowHandle window) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.windows.find(window);
    return found != state.windows.end() && found->second.enabled;
}

bool IsWindowVisible(WindowHandle window) {
    if (IsRemote(window)) {
        std::string reply;
        RemoteInfo info;
        // No answer, or one that cannot be parsed, counts as not visible.
        return AskRemote(window, "INFO", &reply, RemoteTimeoutMs) && ParseInfoReply(reply, &info) && info.visible;
    }
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.windows.find(window);
    return found != state.windows.end() && found->second.visible;
}

bool SetForegroundWindow(WindowHandle window) {
    Runtime& state = State();
    if (IsRemote(window)) {
        if (!RemoteSaysOk(window, "FOREGROUND")) return false;
        // Taken only after the request, which may last as long as the time-out. The handle is
        // recorded once the other process has agreed, so GetForegroundWindow can return a remote
        // window.
        std::lock_guard lock(state.mutex);
        state.foreground = window;
        return true;
    }
    std::function<void(WindowHandle)> raised;
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end()) return false;
        // Raising a window also ends its minimised state.
        found->second.minimised = false;
        state.foreground = window;
        raised = state.observer.raised;
    }
    if (raised) raised(window);
    return true;
}

WindowHandle GetForegroundWindow() {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    return state.foreground;
}

void MinimiseWindow(WindowHandle window) {
    if (IsRemote(window)) {
        RemoteSaysOk(window, "MINIMISE");
        return;
    }
    Runtime& state = State();
    std::function<void(WindowHandle)> minimised;
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(window);
        if (found == state.windows.end()) return;
        found->second.minimised = true;
        // The foreground is left empty; no other window is chosen in its place.
        if (state.foreground == window) state.foreground = 0;
        minimised = state.observer.minimised;
    }
    if (minimised) minimised(window);
}

bool IsWindowMinimised(WindowHandle window) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    auto found = state.windows.find(window);
    return found != state.windows.end() && found->second.minimised;
}

void SetWindowObserver(WindowObserver observer) {
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    state.observer = std::move(observer);
}

void AddLoopWaitSource(int fd, std::function<void()> onReadable) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        // Keeps one source for a descriptor, so adding it again replaces the callback. The new
        // serial keeps readiness polled for the old registration from reaching the new callback.
        std::erase_if(state.waitSources, [fd](const WaitSource& s) { return s.fd == fd; });
        state.waitSources.push_back(WaitSource{fd, std::move(onReadable), state.nextSerial++});
    }
    // A sleeping poll does not know the new descriptor; waking the loop makes it build its set
    // again.
    WakeLoop(state);
}

void RemoveLoopWaitSource(int fd) {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        std::erase_if(state.waitSources, [fd](const WaitSource& s) { return s.fd == fd; });
    }
    // Makes a sleeping loop poll again without this descriptor.
    WakeLoop(state);
}

int RunMessageLoop() {
    Runtime& state = State();
    for (;;) {
        RunPass(true);
        std::lock_guard lock(state.mutex);
        if (state.quitPosted) {
            // Cleared so that a loop started later does not end after its first pass.
            state.quitPosted = false;
            return state.quitCode;
        }
    }
}

bool PumpMessages() {
    Runtime& state = State();
    {
        std::lock_guard lock(state.mutex);
        // The flag is left set, so an outer RunMessageLoop still ends after a nested pump has seen
        // the quit.
        if (state.quitPosted) return false;
    }
    RunPass(false);
    std::lock_guard lock(state.mutex);
    return !state.quitPosted;
}

void SetSocketRequestHandler(std::string verb, std::function<std::string(std::string_view argument)> handler) {
    // AnswerRequest answers these verbs before it looks at the handlers, so a handler under one of
    // them would never be called.
    if (verb.empty() || verb == "INFO" || verb == "POST" || verb == "FOREGROUND" || verb == "MINIMISE") return;
    Runtime& state = State();
    std::lock_guard lock(state.mutex);
    if (handler) state.handlers[std::move(verb)] = std::move(handler);
    else state.handlers.erase(verb);
}

bool RequestWindow(WindowHandle window, std::string_view request, std::string* reply, uint32_t timeoutMs) {
    if (IsRemote(window)) return AskRemote(window, request, reply, timeoutMs);
    if (!IsWindow(window)) return false;
    // A local window is answered on the calling thread by the code that serves its socket, and the
    // time-out plays no part. As there, posting comes after the reply has been stored.
    std::function<void()> afterReply;
    *reply = AnswerRequest(window, request, &afterReply);
    if (afterReply) afterReply();
    return true;
}

void ResetWindowRuntime() {
    // Called without the lock, which AnswerRequest needs for a request in progress.
    ws::StopServer();
    Runtime& state = State();
    // The callbacks are moved into locals because destroying them may run code that takes the
    // mutex, and locking it twice on one thread would hang.
    std::deque<QueuedMessage> dropped;
    std::map<std::string, SocketHandler> handlers;
    WindowObserver observer;
    std::vector<WaitSource> sources;
    {
        std::lock_guard lock(state.mutex);
        dropped.swap(state.queue);
        handlers.swap(state.handlers);
        observer = std::move(state.observer);
        state.observer = {};
        sources.swap(state.waitSources);
        state.classes.clear();
        // The windows go without a destroy message. The handle counter is left alone, so old local
        // handles stay invalid; remote handles start from 0x80000000 again and must not be kept
        // across a reset.
        state.windows.clear();
        state.timers.clear();
        state.remoteSockets.clear();
        state.foreground = 0;
        state.quitPosted = false;
        state.quitCode = 0;
        state.uiThread = std::thread::id();
    }
    // Releases the threads still blocked in SendMessage, which would otherwise wait for a message
    // that is no longer queued.
    for (QueuedMessage& queued : dropped)
        if (queued.reply) queued.reply->Finish(0);
    // The callbacks are destroyed here, outside the lock.
}

}  // namespace qmv::platform
