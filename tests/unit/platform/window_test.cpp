/*
 * Runs the window runtime with the test's main thread as its UI thread: windows are created,
 * messages and timers are pumped by hand or by the loop, and a recording procedure logs what
 * arrives. Later tests reach the same windows through their Unix sockets, from a second copy of
 * this program and from the qmvctl tool. The fixture gives each test its own runtime folder and
 * resets the runtime before and after. Since nothing is handled unless the main thread pumps,
 * tests that wait for another thread must pump meanwhile instead of merely joining it.
 */
#include "platform/window.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/window_socket.h"

// Handed to spawned programs, so they inherit the fixture's XDG_RUNTIME_DIR and look in the same
// socket folder.
extern char** environ;

using namespace qmv::platform;
namespace fs = std::filesystem;

namespace {

// One call of a window procedure. The thread is kept so that tests can prove delivery happened on
// the UI thread.
struct Received {
    WindowHandle window;
    uint32_t message;
    WParam wParam;
    LParam lParam;
    std::thread::id thread;
};

// What the test procedures saw. Written by the UI thread (the test's main thread), read by
// the test; a lock because some tests look from other threads.
std::mutex ReceivedMutex;
std::vector<Received> ReceivedMessages;
// Per-test behaviour of the recording procedure; called after the message is recorded.
std::function<intptr_t(WindowHandle, uint32_t, WParam, LParam)> Behaviour;

intptr_t RecordingProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    {
        // The lock ends with this block, before Behaviour runs. Behaviour may call TimerTicks,
        // which takes the same non-recursive mutex, or post and kill timers.
        std::lock_guard lock(ReceivedMutex);
        ReceivedMessages.push_back({window, message, wParam, lParam, std::this_thread::get_id()});
    }
    if (Behaviour) return Behaviour(window, message, wParam, lParam);
    // Gives SendMessage a result that can be checked: 21 comes back as 42.
    if (message == 1000) return static_cast<intptr_t>(wParam * 2);
    return 0;
}

// Records like the other procedure, then answers Create with -1, which makes CreateWindow fail.
intptr_t RefusingProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    RecordingProcedure(window, message, wParam, lParam);
    return message == msg::Create ? -1 : 0;
}

// Returns a copy, so callers can walk it without the lock while more messages are recorded.
std::vector<Received> Messages(uint32_t message) {
    std::lock_guard lock(ReceivedMutex);
    std::vector<Received> matching;
    for (const Received& r : ReceivedMessages)
        if (r.message == message) matching.push_back(r);
    return matching;
}

// Keeps the order of arrival, so tests can compare the whole life of one window as a list.
std::vector<uint32_t> MessageNumbers(WindowHandle window) {
    std::lock_guard lock(ReceivedMutex);
    std::vector<uint32_t> numbers;
    for (const Received& r : ReceivedMessages)
        if (r.window == window) numbers.push_back(r.message);
    return numbers;
}

// A timer message carries its timer's id in wParam.
size_t TimerTicks(uint32_t id) {
    size_t ticks = 0;
    for (const Received& r : Messages(msg::Timer)) ticks += r.wParam == id;
    return ticks;
}

// Pumps until done() holds or a generous time-out passes.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so one that came true in the last pump still
    // counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Used where something must not happen: it gives an unwanted message time to arrive before the
// test counts.
void PumpFor(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Ends a RunMessageLoop that would otherwise hang, with exit code 99.
class Watchdog {
public:
    // The thread waits on a flag as well as the condition variable, so a cancel that comes before
    // the wait begins is not lost and a spurious wake-up does not post a quit.
    explicit Watchdog(int ms = 20000)
        : thread_([this, ms] {
              std::unique_lock lock(mutex_);
              if (!cancel_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; }))
                  PostQuitMessage(99);
          }) {}
    ~Watchdog() {
        {
            // The flag changes under the mutex, so the waiting thread cannot miss it between
            // testing the flag and going to sleep.
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        cancel_.notify_all();
        // Joining means that no late quit message can come from this object once it is gone.
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cancel_;
    bool cancelled_ = false;
    // Declared last because members are built in order: the thread starts at once and uses the
    // mutex, the condition variable and the flag.
    std::thread thread_;
};

struct ToolResult {
    // Stays -1 when the program could not be started or was ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that does not exist reads as empty text; WaitForLine relies on this while the helper has
// not yet made its log.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program with the test's environment; its output goes through files.
ToolResult RunProgram(const std::vector<std::string>& arguments, const fs::path& scratch) {
    // Files need no reader. With pipes, a talkative tool could fill one and block while this side
    // sits in waitpid.
    fs::path out = scratch / "tool.out", err = scratch / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers borrow from the strings in arguments, which outlive the spawn; posix_spawn asks
    // for char* but does not change the text.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    ToolResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status;
        // This blocks the main thread, so no message is pumped while the tool runs. The tool gets
        // its reply only because the socket is served on another thread.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadWholeFile(out);
    result.err = ReadWholeFile(err);
    return result;
}

ToolResult RunQmvctl(std::vector<std::string> arguments, const fs::path& scratch) {
    // The path goes in front as argv[0], which RunProgram also uses as the file to start.
    arguments.insert(arguments.begin(), QMVCTL_BINARY);
    return RunProgram(arguments, scratch);
}

std::vector<std::string> SocketFiles() {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that is missing or refused gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(WindowSocketFolder(), error))
        names.push_back(entry.path().filename().string());
    return names;
}

std::string SocketPath(WindowHandle window) {
    // A window's socket is named after the process id and the handle, joined by a dot.
    return WindowSocketFolder() + "/" + std::to_string(getpid()) + "." + std::to_string(window);
}

class WindowRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qmv-window-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        // A private runtime folder keeps the tests from seeing the sockets of other running
        // programs, and those programs from seeing the tests.
        fs::create_directories(scratch_ / "runtime");
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        // Unset and empty are told apart, so that TearDown can restore either. The value is copied
        // because setenv below may invalidate the pointer.
        hadRuntime_ = previous != nullptr;
        if (hadRuntime_) previousRuntime_ = previous;
        setenv("XDG_RUNTIME_DIR", (scratch_ / "runtime").c_str(), 1);
        // Drops whatever an earlier test left. It comes before the class is registered, because a
        // reset forgets classes too.
        ResetWindowRuntime();
        {
            std::lock_guard lock(ReceivedMutex);
            ReceivedMessages.clear();
        }
        Behaviour = nullptr;
        ASSERT_TRUE(RegisterWindowClass(u"QMV", RecordingProcedure));
    }

    void TearDown() override {
        ResetWindowRuntime();
        // A stored lambda may refer to locals of the finished test, so none may remain for the
        // next one.
        Behaviour = nullptr;
        if (hadRuntime_) setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        std::error_code error;
        // The error code keeps a failed removal from throwing out of TearDown.
        fs::remove_all(scratch_, error);
    }

    // Makes a visible window; the default options would leave it hidden. The result is 0 when
    // creation fails.
    WindowHandle MakeWindow(std::u16string_view title = u"QMV", std::u16string_view className = u"QMV") {
        WindowOptions options;
        options.visible = true;
        return CreateWindow(className, title, options);
    }

    fs::path scratch_;
    bool hadRuntime_ = false;
    std::string previousRuntime_;
};

// ---- windows -------------------------------------------------------------------------

TEST_F(WindowRuntime, CreateAndDestroySendTheirMessagesSynchronously) {
    WindowHandle window = MakeWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(IsWindow(window));
    // Nothing has been pumped yet, so Create must have been delivered inside CreateWindow.
    EXPECT_EQ(MessageNumbers(window), (std::vector<uint32_t>{msg::Create}));
    DestroyWindow(window);
    EXPECT_EQ(MessageNumbers(window), (std::vector<uint32_t>{msg::Create, msg::Destroy}));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessage(window, 273, 1, 0));
    // A live window would answer 10; 0 shows that the procedure was not called.
    EXPECT_EQ(SendMessage(window, 1000, 5), 0);
}

TEST_F(WindowRuntime, CreateAnsweredWithMinusOneFailsAndLeavesNothing) {
    ASSERT_TRUE(RegisterWindowClass(u"Refuser", RefusingProcedure));
    EXPECT_EQ(CreateWindow(u"Refuser", u"no", {}), 0u);
    // The refused window had a handle while it handled Create. It is read from the log here to
    // check that the handle is dead afterwards.
    auto created = Messages(msg::Create);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_FALSE(IsWindow(created[0].window));
    EXPECT_EQ(FindWindow(u"Refuser", u""), 0u);
    EXPECT_FALSE(SetTimer(created[0].window, 1, 10));
    // A refused window must not leave a socket that other programs could find.
    EXPECT_TRUE(SocketFiles().empty());
    EXPECT_EQ(CreateWindow(u"NoSuchClass", u"x", {}), 0u);
}

TEST_F(WindowRuntime, MessagesForAWindowThatIsGoneAreDropped) {
    WindowHandle window = MakeWindow();
    WindowHandle other = MakeWindow(u"other");
    ASSERT_TRUE(PostMessage(window, 273, 1, 0));
    ASSERT_TRUE(PostMessage(other, 273, 2, 0));
    // An interval of 0 is due at the next pass, so the timer would tick below if destroying the
    // window did not remove it.
    ASSERT_TRUE(SetTimer(window, 4, 0));
    DestroyWindow(window);
    // Two passes, in case something was put off from the first to the second.
    PumpMessages();
    PumpMessages();
    EXPECT_EQ(MessageNumbers(window), (std::vector<uint32_t>{msg::Create, msg::Destroy}));
    EXPECT_EQ(MessageNumbers(other), (std::vector<uint32_t>{msg::Create, 273}));
    EXPECT_FALSE(TimerArmed(window, 4));
}

TEST_F(WindowRuntime, FindWindowMatchesClassAndTitleLocally) {
    ASSERT_TRUE(RegisterWindowClass(u"Other", RecordingProcedure));
    WindowHandle main = MakeWindow(u"QMV");
    WindowHandle media = MakeWindow(u"Media Player", u"Other");
    struct Case {
        std::u16string className, title;
        WindowHandle expected;
    };
    // An empty class or title matches anything, names are compared without regard to case, and
    // when both are given both must match. With both empty, the window created first is found.
    for (const Case& c : {Case{u"QMV", u"", main}, Case{u"", u"Media Player", media}, Case{u"other", u"", media},
                          Case{u"QMV", u"Media Player", 0}, Case{u"", u"", main}, Case{u"Nope", u"", 0},
                          Case{u"Other", u"media player", media}})
        EXPECT_EQ(FindWindow(c.className, c.title), c.expected) << ToUtf8(c.className) << "/" << ToUtf8(c.title);
}

TEST_F(WindowRuntime, StateAndObserver) {
    std::vector<std::string> events;
    WindowObserver observer;
    observer.raised = [&](WindowHandle w) { events.push_back("raised " + std::to_string(w)); };
    observer.shown = [&](WindowHandle w, bool v) { events.push_back((v ? "shown " : "hidden ") + std::to_string(w)); };
    observer.minimised = [&](WindowHandle w) { events.push_back("minimised " + std::to_string(w)); };
    SetWindowObserver(observer);

    WindowHandle window = CreateWindow(u"QMV", u"QMV", {});
    ASSERT_NE(window, 0u);
    std::string id = std::to_string(window);
    EXPECT_FALSE(IsWindowVisible(window));
    // Default options give a window that is neither visible nor enabled.
    EXPECT_FALSE(IsWindowEnabled(window));
    EnableWindow(window, true);
    ShowWindow(window, true);
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), 0u);
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    MinimiseWindow(window);
    EXPECT_TRUE(IsWindowMinimised(window));
    // Minimising takes the window out of the foreground but leaves it visible.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetForegroundWindow(), 0u);
    // Raising a minimised window also restores it; the observer hears "raised" a second time and
    // no "shown".
    SetForegroundWindow(window);
    EXPECT_FALSE(IsWindowMinimised(window));
    ShowWindow(window, false);
    // Enabling the window is not reported, so only the five changes of display state appear, in
    // order.
    EXPECT_EQ(events, (std::vector<std::string>{"shown " + id, "raised " + id, "minimised " + id, "raised " + id,
                                                "hidden " + id}));
    DestroyWindow(window);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    EXPECT_FALSE(SetForegroundWindow(window));
}

TEST_F(WindowRuntime, ResetForgetsEverythingAndCanBeRepeated) {
    for (int round = 0; round < 3; ++round) {
        // In round 0 the fixture has already registered this class, so registering it again must
        // succeed too; later rounds need it because the reset dropped it.
        ASSERT_TRUE(RegisterWindowClass(u"QMV", RecordingProcedure));
        WindowHandle window = MakeWindow();
        ASSERT_NE(window, 0u) << round;
        ASSERT_TRUE(PostMessage(window, 273, static_cast<WParam>(round), 0));
        // A minute away, so it stays armed for the whole round and only the reset can remove it.
        ASSERT_TRUE(SetTimer(window, 1, 60000));
        EXPECT_EQ(SocketFiles().size(), 1u) << round;
        std::string reply;
        // The second and third rounds show that the socket server starts again after a reset.
        EXPECT_EQ(window_socket::Request(SocketPath(window), "INFO", &reply, 5000), window_socket::RequestResult::Answered);
        PumpMessages();
        // The log is not cleared between rounds, so the newest entry is the one to look at.
        EXPECT_EQ(Messages(273).back().wParam, static_cast<WParam>(round));
        // Left pending on purpose. PumpMessages returns false while a quit waits, so the true
        // expected below proves that the reset removed it.
        PostQuitMessage(3);
        ResetWindowRuntime();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(TimerArmed(window, 1));
        EXPECT_TRUE(SocketFiles().empty()) << round;
        EXPECT_EQ(CreateWindow(u"QMV", u"QMV", {}), 0u) << "classes are forgotten";
        EXPECT_TRUE(PumpMessages()) << "the quit message is forgotten";
    }
}

// ---- posting, sending, the loop --------------------------------------------------------

TEST_F(WindowRuntime, PostsFromSeveralThreadsArriveInEachThreadsOrder) {
    WindowHandle window = MakeWindow();
    constexpr int Threads = 4, PerThread = 300;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([=] {
            // wParam names the posting thread and lParam counts its posts. Posts of different
            // threads may mix freely, but each thread's own numbers must rise one by one.
            for (int i = 0; i < PerThread; ++i) PostMessage(window, 273, static_cast<WParam>(t), i);
        });
    for (std::thread& poster : posters) poster.join();
    ASSERT_TRUE(PumpUntil([] { return Messages(273).size() == Threads * PerThread; }));
    std::vector<LParam> next(Threads, 0);
    for (const Received& r : Messages(273)) {
        // Guards the index into next; EXPECT would carry on and read outside the vector.
        ASSERT_LT(r.wParam, static_cast<WParam>(Threads));
        EXPECT_EQ(r.lParam, next[r.wParam]) << "thread " << r.wParam;
        // Set from the number received, so one lost message is reported once and not for every
        // message after it.
        next[r.wParam] = r.lParam + 1;
        EXPECT_EQ(r.thread, std::this_thread::get_id());
    }
}

TEST_F(WindowRuntime, PostsFromOneThreadKeepTheirOrderThroughThePass) {
    WindowHandle window = MakeWindow();
    // A message posted while the pass runs waits for the next pass.
    Behaviour = [](WindowHandle w, uint32_t message, WParam wParam, LParam) -> intptr_t {
        // Posted while message 1 is handled, 9 must not join 1, 2 and 3 in the same pass. This
        // bounds a pass even if a handler keeps posting.
        if (message == 273 && wParam == 1) PostMessage(w, 273, 9, 0);
        return 0;
    };
    for (WParam id : {1, 2, 3}) PostMessage(window, 273, id, 0);
    PumpMessages();
    std::vector<WParam> ids;
    for (const Received& r : Messages(273)) ids.push_back(r.wParam);
    EXPECT_EQ(ids, (std::vector<WParam>{1, 2, 3}));
    PumpMessages();
    EXPECT_EQ(Messages(273).back().wParam, 9u);
}

// A press and its release that wait together while the UI thread is busy are handled in
// one pass; each keeps the time it was posted at (or happened at), so the press's length
// is not lost.
TEST_F(WindowRuntime, AMessageHandledLateKeepsTheTimeItWasPostedAt) {
    WindowHandle window = MakeWindow();
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    std::vector<uint32_t> times;
    Behaviour = [&](WindowHandle, uint32_t message, WParam, LParam) -> intptr_t {
        if (message == 273) times.push_back(MessageTime());
        return 0;
    };
    PostMessage(window, 273, 1, 0);
    now = 1060;
    PostMessage(window, 273, 2, 0);
    // Posted last but given the time 1030. The expected list 1000, 1060, 1030 shows that messages
    // are handled in posting order, not sorted by time.
    PostMessageAt(window, 273, 3, 0, 1030);
    now = 1500;
    PumpMessages();
    EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1060, 1030}));
    EXPECT_EQ(MessageTime(), 1500u) << "outside a posted message it is the tick count";
    // The source refers to the local now, so it must be taken out before the test returns.
    SetTickSource({});
}

TEST_F(WindowRuntime, SendMessageFromAnotherThreadRunsOnTheUiThreadAndReturnsTheResult) {
    WindowHandle window = MakeWindow();
    // Works without a pump, because on the UI thread the procedure is called directly.
    EXPECT_EQ(SendMessage(window, 1000, 4), 8) << "direct call on the UI thread";
    std::atomic<intptr_t> result{-1};
    std::thread sender([&] { result = SendMessage(window, 1000, 21); });
    // The sender is blocked until the main thread handles its message; joining without pumping
    // would hang.
    bool answered = PumpUntil([&] { return result != -1; });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result, 42);
    auto sent = Messages(1000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].thread, std::this_thread::get_id());
}

TEST_F(WindowRuntime, SendMessageToAWindowDestroyedBeforeItsTurnReturnsZero) {
    WindowHandle window = MakeWindow();
    std::atomic<intptr_t> result{-1};
    std::atomic<bool> sending{false};
    std::thread sender([&] {
        sending = true;
        result = SendMessage(window, 1000, 21);
    });
    while (!sending) std::this_thread::yield();
    // The flag is raised just before the call, so this pause lets the sender get into SendMessage
    // and wait there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DestroyWindow(window);
    // Destroying the window must still release the waiting sender, with 0 rather than the 42 a
    // live window would give.
    bool answered = PumpUntil([&] { return result != -1; });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Messages(1000).empty());
}

TEST_F(WindowRuntime, QuitEndsTheLoopWithItsCodeAfterTheMessagesPostedBefore) {
    WindowHandle window = MakeWindow();
    PostMessage(window, 273, 1, 0);
    PostQuitMessage(7);
    // Posted after the quit, yet expected to arrive: the quit is taken only once the posted
    // messages have been handled. The timer set next is already due and must not tick.
    PostMessage(window, 273, 2, 0);
    SetTimer(window, 3, 0);
    {
        Watchdog watchdog;
        EXPECT_EQ(RunMessageLoop(), 7);
    }
    EXPECT_EQ(Messages(273).size(), 2u);
    EXPECT_EQ(TimerTicks(3), 0u) << "no timers after quit";
    EXPECT_TRUE(PumpMessages()) << "the loop took the quit message";
    PostQuitMessage(1);
    // Called twice because PumpMessages reports a quit without consuming it; only RunMessageLoop
    // takes it away.
    EXPECT_FALSE(PumpMessages());
    EXPECT_FALSE(PumpMessages());
}

TEST_F(WindowRuntime, PostFromAnotherThreadWakesAWaitingLoop) {
    WindowHandle window = MakeWindow();
    Behaviour = [](WindowHandle, uint32_t message, WParam, LParam) -> intptr_t {
        if (message == 273) PostQuitMessage(0);
        return 0;
    };
    Watchdog watchdog;
    std::thread poster([&] {
        // Gives the loop time to run out of work and go to sleep, so that the post has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessage(window, 273, 5, 0);
    });
    // The watchdog would end the loop with 99.
    EXPECT_EQ(RunMessageLoop(), 0);
    poster.join();
}

TEST_F(WindowRuntime, LoopWaitSourceIsHandledOnTheUiThread) {
    MakeWindow();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<char> got;
    std::thread::id handledOn;
    AddLoopWaitSource(pipeFds[0], [&] {
        char c;
        // The handler has to read the byte itself, or the descriptor would stay readable.
        if (read(pipeFds[0], &c, 1) == 1) got.push_back(c);
        handledOn = std::this_thread::get_id();
        PostQuitMessage(0);
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(write(pipeFds[1], "a", 1), 1);
    });
    {
        Watchdog watchdog;
        EXPECT_EQ(RunMessageLoop(), 0);
    }
    writer.join();
    EXPECT_EQ(got, (std::vector<char>{'a'}));
    EXPECT_EQ(handledOn, std::this_thread::get_id());

    // Removed before the descriptors are closed. The byte written next stays in the pipe, showing
    // that the loop no longer looks at it.
    RemoveLoopWaitSource(pipeFds[0]);
    ASSERT_EQ(write(pipeFds[1], "b", 1), 1);
    PumpMessages();
    EXPECT_EQ(got.size(), 1u);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// ---- timers ------------------------------------------------------------------------------

TEST_F(WindowRuntime, TimerTicksRepeatedlyUntilKilled) {
    WindowHandle window = MakeWindow();
    Behaviour = [](WindowHandle w, uint32_t message, WParam id, LParam) -> intptr_t {
        // A tick is recorded before Behaviour is called, so the third tick already counts as 3
        // here and the timer is killed from within its own message.
        if (message == msg::Timer && id == 5 && TimerTicks(5) == 3) {
            KillTimer(w, 5);
            PostQuitMessage(0);
        }
        return 0;
    };
    ASSERT_TRUE(SetTimer(window, 5, 20));
    EXPECT_TRUE(TimerArmed(window, 5));
    {
        Watchdog watchdog;
        EXPECT_EQ(RunMessageLoop(), 0);
    }
    EXPECT_FALSE(TimerArmed(window, 5));
    // Room for about seven more ticks of 20 ms, had the kill not worked.
    PumpFor(150);
    EXPECT_EQ(TimerTicks(5), 3u);
    for (const Received& r : Messages(msg::Timer)) EXPECT_EQ(r.window, window);
    EXPECT_FALSE(KillTimer(window, 5));
    // A handle that no window has is refused.
    EXPECT_FALSE(SetTimer(window + 100, 1, 10));
}

TEST_F(WindowRuntime, ZeroTimerFiresOnTheNextPass) {
    WindowHandle window = MakeWindow();
    Behaviour = [](WindowHandle w, uint32_t message, WParam id, LParam) -> intptr_t {
        // Timers repeat even with an interval of 0, so a one-shot has to kill itself.
        if (message == msg::Timer) KillTimer(w, static_cast<uint32_t>(id));  // one-shot
        return 0;
    };
    ASSERT_TRUE(SetTimer(window, 2, 0));
    PumpMessages();
    EXPECT_EQ(TimerTicks(2), 1u);
    EXPECT_FALSE(TimerArmed(window, 2));
    PumpMessages();
    EXPECT_EQ(TimerTicks(2), 1u);
}

TEST_F(WindowRuntime, SettingAnIdAgainReArmsIt) {
    WindowHandle window = MakeWindow();
    // Ten minutes, so any tick seen below must come from the setting that replaced it.
    ASSERT_TRUE(SetTimer(window, 1, 600000));
    PumpMessages();
    EXPECT_EQ(TimerTicks(1), 0u);
    ASSERT_TRUE(SetTimer(window, 1, 0));
    PumpMessages();
    EXPECT_EQ(TimerTicks(1), 1u);
    // Setting the id again also works the other way: the interval of 0 is forgotten and no further
    // tick comes.
    ASSERT_TRUE(SetTimer(window, 1, 600000));
    PumpMessages();
    EXPECT_EQ(TimerTicks(1), 1u);
    EXPECT_TRUE(TimerArmed(window, 1));
}

TEST_F(WindowRuntime, ATimerKilledByAnEarlierTickOfThePassDoesNotTick) {
    WindowHandle window = MakeWindow();
    Behaviour = [](WindowHandle w, uint32_t message, WParam id, LParam) -> intptr_t {
        // Whichever timer ticks first kills the other, so the test does not depend on the order of
        // two timers that are due together. Exactly one tick remains.
        if (message == msg::Timer) KillTimer(w, id == 1 ? 2 : 1);
        return 0;
    };
    SetTimer(window, 1, 0);
    SetTimer(window, 2, 0);
    PumpMessages();
    EXPECT_EQ(Messages(msg::Timer).size(), 1u);
}

TEST_F(WindowRuntime, AHeldUpLoopGetsOneTickNotABurst) {
    WindowHandle window = MakeWindow();
    ASSERT_TRUE(SetTimer(window, 7, 1000));
    // Two intervals pass, at 1000 and 2000 ms, but a single tick is made up. The next is counted
    // from that tick, at about 3500 ms and not 3000.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    PumpMessages();
    EXPECT_EQ(TimerTicks(7), 1u);
    PumpMessages();
    EXPECT_EQ(TimerTicks(7), 1u) << "the next tick is one interval after the last";
}

TEST_F(WindowRuntime, SetTimerFromAnotherThreadWakesAWaitingLoop) {
    WindowHandle window = MakeWindow();
    Behaviour = [](WindowHandle w, uint32_t message, WParam id, LParam) -> intptr_t {
        if (message == msg::Timer && id == 9) {
            KillTimer(w, 9);
            PostQuitMessage(0);
        }
        return 0;
    };
    Watchdog watchdog;
    std::thread armer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The loop has no timer when it goes to sleep, so it must be woken to learn of this one.
        SetTimer(window, 9, 0);
    });
    EXPECT_EQ(RunMessageLoop(), 0) << "99: the loop slept through the new timer";
    armer.join();
}

// ---- the socket folder ---------------------------------------------------------------------

TEST_F(WindowRuntime, SocketFolderIsPrivate) {
    fs::path runtime = scratch_ / "runtime";
    EXPECT_EQ(WindowSocketFolder(), (runtime / "qmv").string());
    struct stat info {};
    ASSERT_EQ(stat((runtime / "qmv").c_str(), &info), 0);
    // The mask strips the file type bits from st_mode; the rest must be access for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const char* previousTemporary = std::getenv("TMPDIR");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned.
    std::string savedTemporary = previousTemporary != nullptr ? previousTemporary : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", scratch_.c_str(), 1);
    // Without XDG_RUNTIME_DIR the folder lies in TMPDIR, with the user id in its name so that
    // users do not share one.
    fs::path temporary = scratch_ / ("qmv-" + std::to_string(geteuid()));
    EXPECT_EQ(WindowSocketFolder(), temporary.string());
    ASSERT_EQ(stat(temporary.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    if (previousTemporary != nullptr) setenv("TMPDIR", savedTemporary.c_str(), 1);
    else unsetenv("TMPDIR");

    // A folder others can enter, and a symbolic link, are refused.
    fs::create_directories(scratch_ / "open" / "qmv");
    // Set explicitly, since the mode create_directories gives depends on the umask.
    chmod((scratch_ / "open" / "qmv").c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", (scratch_ / "open").c_str(), 1);
    // An empty string means there is no acceptable folder; windows are then made without a socket.
    EXPECT_EQ(WindowSocketFolder(), "");
    WindowHandle window = MakeWindow();
    EXPECT_NE(window, 0u) << "a window without a socket still works";
    EXPECT_TRUE(fs::is_empty(scratch_ / "open" / "qmv"));

    fs::create_directories(scratch_ / "linked");
    // The link leads to the runtime folder accepted above, so it can only be refused for being a
    // link.
    fs::create_directory_symlink(runtime / "qmv", scratch_ / "linked" / "qmv");
    setenv("XDG_RUNTIME_DIR", (scratch_ / "linked").c_str(), 1);
    EXPECT_EQ(WindowSocketFolder(), "");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// ---- the socket protocol ---------------------------------------------------------------------

TEST_F(WindowRuntime, SocketAnswersItsRequests) {
    // The tab in the title would look like a field separator in the INFO reply, so it must come
    // back escaped.
    WindowHandle window = MakeWindow(u"tab\there");
    std::vector<std::string> seen;
    // A handler gets the text after the request's name and the space, and returns the whole reply
    // line.
    SetSocketRequestHandler("ECHO", [&](std::string_view argument) {
        seen.emplace_back(argument);
        return "OK " + std::string(argument);
    });
    // A handler cannot replace a built-in request: POST below still answers "OK" or its usage
    // line, never "OK hijacked".
    SetSocketRequestHandler("POST", [](std::string_view) { return std::string("OK hijacked"); });
    struct Case {
        std::string request, reply;
    };
    std::string pid = std::to_string(getpid());
    for (const Case& c : {Case{"INFO", "OK " + pid + "\tQMV\ttab\\there\t1\t0"}, Case{"ECHO a b", "OK a b"},
                          Case{"NOPE 1", "ERR unknown request NOPE"}, Case{"POST", "ERR usage: POST message [wparam [lparam]]"},
                          Case{"POST 273 x", "ERR usage: POST message [wparam [lparam]]"},
                          Case{"POST 1 2 3 4", "ERR usage: POST message [wparam [lparam]]"},
                          Case{"POST 273 0x10 -2", "OK"}}) {
        std::string reply;
        // The main thread waits here without pumping, so "OK" to a POST means queued, not handled.
        ASSERT_EQ(window_socket::Request(SocketPath(window), c.request, &reply, 5000),
                  window_socket::RequestResult::Answered)
            << c.request;
        EXPECT_EQ(reply, c.reply) << c.request;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a b"}));
    ASSERT_TRUE(PumpUntil([] { return !Messages(273).empty(); }));
    // Extra time for messages the malformed POST requests might have queued; the count of one then
    // shows that they posted nothing.
    PumpFor(50);
    auto posted = Messages(273);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 16u);
    EXPECT_EQ(posted[0].lParam, -2);

    // A null handler removes the name, and the request becomes unknown again.
    SetSocketRequestHandler("ECHO", nullptr);
    std::string reply;
    window_socket::Request(SocketPath(window), "ECHO x", &reply, 5000);
    EXPECT_EQ(reply, "ERR unknown request ECHO");

    DestroyWindow(window);
    EXPECT_TRUE(SocketFiles().empty());
    // With the window gone its socket file is gone too, so the request finds no server.
    EXPECT_EQ(window_socket::Request(SocketPath(window), "INFO", &reply, 5000), window_socket::RequestResult::NoServer);
}

// What only the window system sends a window never comes in through its socket; commands,
// input, the close request and other programs' messages do.
TEST_F(WindowRuntime, TheWindowSystemsOwnMessagesAreRefusedAtTheSocket) {
    WindowHandle window = MakeWindow();
    PumpFor(20);
    std::vector<uint32_t> refused = {msg::Create, msg::Destroy, msg::SetFocus, msg::KillFocus, msg::Quit, msg::Timer};
    // Create is already in the log from making the window, so the counts are compared with these
    // and not with zero.
    std::map<uint32_t, size_t> before;
    for (uint32_t message : refused) before[message] = Messages(message).size();
    for (uint32_t message : refused) {
        std::string reply;
        ASSERT_EQ(window_socket::Request(SocketPath(window), "POST " + std::to_string(message) + " 1030", &reply, 5000),
                  window_socket::RequestResult::Answered);
        EXPECT_EQ(reply, "ERR message " + std::to_string(message) + " comes only from the window system");
    }
    std::vector<uint32_t> passed = {msg::Command, msg::Close, msg::KeyDown, msg::ButtonDown, msg::SettingChange, 32778};
    for (uint32_t message : passed) {
        std::string reply;
        ASSERT_EQ(window_socket::Request(SocketPath(window), "POST " + std::to_string(message) + " 5", &reply, 5000),
                  window_socket::RequestResult::Answered);
        EXPECT_EQ(reply, "OK") << message;
    }
    // 32778 is posted last and posts keep their order, so once it has arrived the others have as
    // well.
    ASSERT_TRUE(PumpUntil([] { return !Messages(32778).empty(); }));
    PumpFor(50);
    for (uint32_t message : refused) EXPECT_EQ(Messages(message).size(), before[message]) << message;
    for (uint32_t message : passed) EXPECT_EQ(Messages(message).size(), 1u) << message;
}

TEST_F(WindowRuntime, StaleSocketsOfDeadProcessesAreRemoved) {
    pid_t dead = fork();
    // _exit leaves without running the exit handlers and buffers copied from the parent.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Once waited for, the process id belongs to no process, which is what marks its socket file
    // as stale.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string folder = WindowSocketFolder();
    ASSERT_FALSE(folder.empty());

    // Bound and closed without listening: connecting is refused, as with a crashed owner.
    auto makeSocketFile = [&](const std::string& name) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/" + name;
        // sun_path is a small fixed array; snprintf keeps within it and always ends the string.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        close(fd);
    };
    std::string deadName = std::to_string(dead) + ".1";
    // The parent is still running, so its file must stay although connecting to it is refused just
    // the same.
    std::string aliveName = std::to_string(getppid()) + ".1";
    makeSocketFile(deadName);
    makeSocketFile(aliveName);
    std::ofstream(folder + "/notes.txt") << "not a socket name";

    // This process has no window, so the search goes on to the socket folder and clears out the
    // dead process's file on the way.
    EXPECT_EQ(FindWindow(u"", u""), 0u);
    auto files = SocketFiles();
    // A directory is read in no fixed order, so the names are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{aliveName, "notes.txt"}));
}

TEST_F(WindowRuntime, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    WindowHandle window = MakeWindow();
    std::string path = SocketPath(window);
    // Let the other user reach the socket at all, so that only the peer check stands.
    chmod(scratch_.c_str(), 0711);
    chmod((scratch_ / "runtime").c_str(), 0711);
    chmod(WindowSocketFolder().c_str(), 0711);
    chmod(path.c_str(), 0666);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Request and address are built before the fork, so the child needs little more than system
    // calls.
    const char request[] = "POST 273 4242 0\n";
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first: after setuid the process would no longer have the right to
        // do it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(5);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        // The array's final zero byte is not part of the request.
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char reply[64];
        // Waits until the server replies or closes; an end of the connection without data is the
        // expected outcome.
        ssize_t got = recv(fd, reply, sizeof reply, 0);
        _exit(got > 0 ? 4 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(WindowSocketFolder().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not connect, 4: got a reply, 5: could not change user";
    // The child sees only the missing reply. Pumping here checks that its message was not queued
    // quietly either.
    PumpFor(300);
    EXPECT_TRUE(Messages(273).empty());

    std::string reply;
    // The same request from the test's own user passes, so the refusal above came from who was
    // asking.
    ASSERT_EQ(window_socket::Request(path, "POST 273 4243 0", &reply, 5000), window_socket::RequestResult::Answered);
    EXPECT_EQ(reply, "OK");
    ASSERT_TRUE(PumpUntil([] { return !Messages(273).empty(); }));
    EXPECT_EQ(Messages(273)[0].wParam, 4243u);
}

// ---- other processes -------------------------------------------------------------------------

// The other side of CrossProcess below: this test program started again with this one
// test, serving a window of class "Helper" until it is closed.
FILE* HelperLog = nullptr;

void HelperWrite(const std::string& line) {
    std::fprintf(HelperLog, "%s\n", line.c_str());
    // Flushed after each line, because the other process reads the file while this one is still
    // running.
    std::fflush(HelperLog);
}

// Turns messages into log lines and exit codes: Close ends the loop with 0, the timer with 1.
intptr_t HelperProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == 273) HelperWrite("273 " + std::to_string(wParam) + " " + std::to_string(lParam));
    if (message == msg::Close) PostQuitMessage(0);
    if (message == msg::Timer) PostQuitMessage(1);  // the test that started us has gone
    (void)window;
    return 0;
}

TEST(WindowHelperProcess, ServesAWindowWhenAsked) {
    const char* log = std::getenv("QMV_WINDOW_HELPER_LOG");
    // In an ordinary run of all tests the variable is not set, and this test steps aside.
    if (log == nullptr) GTEST_SKIP() << "runs only when started by WindowRuntime.CrossProcess";
    HelperLog = std::fopen(log, "a");
    ASSERT_NE(HelperLog, nullptr);
    ASSERT_TRUE(RegisterWindowClass(u"Helper", HelperProcedure));
    WindowObserver observer;
    observer.raised = [](WindowHandle) { HelperWrite("raised"); };
    SetWindowObserver(observer);
    WindowOptions options;
    options.visible = true;
    WindowHandle window = CreateWindow(u"Helper", u"Helper window", options);
    ASSERT_NE(window, 0u);
    // Limits the helper's life to a minute, in case nobody closes its window.
    SetTimer(window, 1, 60000);
    HelperWrite("ready");
    // 0 means it was closed; the timer would give 1.
    EXPECT_EQ(RunMessageLoop(), 0);
    HelperWrite("done");
    // No DestroyWindow: the socket file must go when the process exits.
}

// Polls the log for a whole line equal to the one wanted. The deadline is checked after reading,
// so a time-out of 0 still looks once.
bool WaitForLine(const fs::path& log, const std::string& line, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::istringstream lines(ReadWholeFile(log));
        for (std::string got; std::getline(lines, got);)
            if (got == line) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(WindowRuntime, CrossProcess) {
    fs::path log = scratch_ / "helper.log";
    // Set only around the spawn: the helper inherits it, and this process does not keep it.
    setenv("QMV_WINDOW_HELPER_LOG", log.c_str(), 1);
    // The link in /proc names the running test program, so the helper is the very same binary.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WindowHelperProcess.ServesAWindowWhenAsked";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's test report would otherwise mix with this program's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t helper;
    int spawned = posix_spawn(&helper, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("QMV_WINDOW_HELPER_LOG");
    ASSERT_EQ(spawned, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            // A failed ASSERT returns early, and this then ends the helper. WNOHANG gives 0 while
            // it still runs, so only a live child is killed.
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{helper};

    ASSERT_TRUE(WaitForLine(log, "ready"));
    // Shares the helper's title but not its class, so a search by title alone has one match on
    // each side.
    WindowHandle local = MakeWindow(u"Helper window", u"QMV");
    WindowHandle remote = FindWindow(u"helper", u"");
    ASSERT_NE(remote, 0u);
    EXPECT_NE(remote, local);
    // Handles of windows in other processes have the top bit set.
    EXPECT_NE(remote & 0x80000000u, 0u);
    EXPECT_EQ(FindWindow(u"", u"Helper window"), local) << "windows of this process come first";
    EXPECT_EQ(FindWindow(u"Helper", u"Helper window"), remote) << "the same handle each time";
    EXPECT_TRUE(IsWindow(remote));
    EXPECT_TRUE(IsWindowVisible(remote));

    auto listed = ListWindows(u"", u"Helper window");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].handle, local);
    EXPECT_EQ(listed[1].processId, helper);
    EXPECT_EQ(listed[1].className, u"Helper");

    EXPECT_TRUE(PostMessage(remote, 273, 7, -3));
    EXPECT_TRUE(WaitForLine(log, "273 7 -3"));
    EXPECT_TRUE(SetForegroundWindow(remote));
    EXPECT_TRUE(WaitForLine(log, "raised"));

    EXPECT_TRUE(PostMessage(remote, msg::Close)) << "the reply comes before the helper ends";
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    // The helper has been waited for, so its id must not be waited for or signalled again.
    reaper.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // No waiting needed: the helper has ended, so its log is complete.
    EXPECT_TRUE(WaitForLine(log, "done", 0));
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_FALSE(PostMessage(remote, 273, 1, 0));
    // The helper never destroyed its window, so this shows that the socket file is removed when
    // the process exits.
    EXPECT_EQ(SocketFiles(), (std::vector<std::string>{std::to_string(getpid()) + "." + std::to_string(local)}))
        << "the helper's socket went with it";
}

// ---- qmvctl ------------------------------------------------------------------------------------

TEST_F(WindowRuntime, QmvctlPostsToTheWindow) {
    ASSERT_TRUE(RegisterWindowClass(u"Other", RecordingProcedure));
    WindowHandle window = MakeWindow();
    WindowHandle other = MakeWindow(u"Elsewhere", u"Other");
    struct Case {
        std::vector<std::string> arguments;
        WindowHandle window;
        uint32_t message;
        WParam wParam;
        LParam lParam;
    };
    // Numbers may be decimal, hexadecimal or negative, and options may stand before or after the
    // command. "play", "pause" and "toggle" all send the same command, 301.
    for (const Case& c : {Case{{"post", "273", "0x12", "-5"}, window, 273, 0x12, -5},
                          Case{{"post", "32778"}, window, 32778, 0, 0},
                          Case{{"play"}, window, 273, 301, 0},
                          Case{{"pause"}, window, 273, 301, 0},
                          Case{{"toggle"}, window, 273, 301, 0},
                          Case{{"next"}, window, 273, 302, 0},
                          Case{{"previous"}, window, 273, 303, 0},
                          Case{{"volume", "0x40"}, window, 273, 304, 64},
                          Case{{"save-volume"}, window, 273, 305, 0},
                          Case{{"close"}, window, msg::Close, 0, 0},
                          Case{{"--class", "Other", "post", "5", "6", "7"}, other, 5, 6, 7},
                          Case{{"next", "--title", "Elsewhere"}, other, 273, 302, 0}}) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        // Taken before the tool starts. The tool only queues its message, which is recorded once
        // this thread pumps.
        size_t before = ReceivedMessages.size();
        ToolResult result = RunQmvctl(c.arguments, scratch_);
        ASSERT_EQ(result.status, 0) << shown << result.err;
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard lock(ReceivedMutex);
            return ReceivedMessages.size() > before;
        })) << shown;
        Received got = ReceivedMessages.back();
        EXPECT_EQ(got.window, c.window) << shown;
        EXPECT_EQ(got.message, c.message) << shown;
        EXPECT_EQ(got.wParam, c.wParam) << shown;
        EXPECT_EQ(got.lParam, c.lParam) << shown;
    }
}

TEST_F(WindowRuntime, QmvctlReportsUsageErrorsAndMissingWindows) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string error;
    };
    // Status 2 means the command line is wrong, 1 that no window matched; this test makes no
    // window. 0x100000000 is one more than a 32-bit message number can hold.
    for (const Case& c : {Case{{}, 2, "no command"}, Case{{"bogus"}, 2, "unknown command"},
                          Case{{"post"}, 2, "post takes"}, Case{{"post", "x"}, 2, "not a number"},
                          Case{{"post", "0x100000000"}, 2, "out of range"}, Case{{"volume"}, 2, "volume takes"},
                          Case{{"next", "extra"}, 2, "takes no arguments"}, Case{{"--class"}, 2, "needs a name"},
                          Case{{"--frobnicate", "next"}, 2, "unknown option"}, Case{{"next"}, 1, "no window of class \"QMV\""},
                          Case{{"find"}, 1, "no matching window"}}) {
        ToolResult result = RunQmvctl(c.arguments, scratch_);
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(result.status, c.status) << shown;
        // Only a fragment is looked for, so the rest of the wording may change.
        EXPECT_NE(result.err.find(c.error), std::string::npos) << shown << ": " << result.err;
    }
    EXPECT_EQ(RunQmvctl({"--help"}, scratch_).status, 0);
}

TEST_F(WindowRuntime, QmvctlFindsAndRaisesWindows) {
    ASSERT_TRUE(RegisterWindowClass(u"Other", RecordingProcedure));
    WindowHandle window = MakeWindow(u"QMV");
    MakeWindow(u"Media Player", u"Other");
    std::string pid = std::to_string(getpid());

    // Each line holds process id, class and title with tabs between, and the windows come in the
    // order they were created.
    EXPECT_EQ(RunQmvctl({"find"}, scratch_).out, pid + "\tQMV\tQMV\n" + pid + "\tOther\tMedia Player\n");
    EXPECT_EQ(RunQmvctl({"find", "other"}, scratch_).out, pid + "\tOther\tMedia Player\n");
    // An empty class argument leaves the class open, so only the title decides.
    EXPECT_EQ(RunQmvctl({"find", "", "QMV"}, scratch_).out, pid + "\tQMV\tQMV\n");
    EXPECT_EQ(RunQmvctl({"find", "QMV", "Media Player"}, scratch_).status, 1);

    std::vector<WindowHandle> raised;
    WindowObserver observer;
    observer.raised = [&](WindowHandle w) { raised.push_back(w); };
    SetWindowObserver(observer);
    // With no option given, the tool picks the window of class QMV.
    ToolResult result = RunQmvctl({"foreground"}, scratch_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(raised.empty()) << "raised on the UI thread, through the queue";
    ASSERT_TRUE(PumpUntil([&] { return !raised.empty(); }));
    EXPECT_EQ(raised, (std::vector<WindowHandle>{window}));
    EXPECT_EQ(GetForegroundWindow(), window);
}

TEST_F(WindowRuntime, QmvctlSnapshotAsksForAnAbsolutePath) {
    MakeWindow();
    // No handler is set yet, so the window does not know the request and the tool reports that as
    // a failure.
    ToolResult result = RunQmvctl({"snapshot", "frame.png"}, scratch_);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot take snapshots"), std::string::npos) << result.err;

    std::mutex mutex;
    std::string asked;
    // The handler refers to the locals mutex and asked; it is replaced further down by one that
    // holds no references.
    SetSocketRequestHandler("SNAPSHOT", [&](std::string_view path) {
        std::lock_guard lock(mutex);
        asked = path;
        return "OK " + std::string(path);
    });
    // The tool inherits this process's working folder, so its relative path must resolve to the
    // same place.
    std::string expected = (fs::current_path() / "frame.png").string();
    result = RunQmvctl({"snapshot", "frame.png"}, scratch_);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "OK " + expected + "\n");
    {
        std::lock_guard lock(mutex);  // written by the socket server thread
        EXPECT_EQ(asked, expected);
    }

    SetSocketRequestHandler("SNAPSHOT", [](std::string_view) { return std::string("ERR no frame"); });
    result = RunQmvctl({"snapshot", "/x.png"}, scratch_);
    // An ERR reply makes the tool fail, and its text goes to the error output.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ERR no frame"), std::string::npos) << result.err;
}

}  // namespace
