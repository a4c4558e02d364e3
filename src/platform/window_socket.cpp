#include "platform/window_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window.h"

namespace qmv::platform {

std::string WindowSocketFolder() {
    std::string base;
    std::string leaf;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        base = runtime;
        leaf = "qmv";
    } else {
        const char* temporary = std::getenv("TMPDIR");
        base = (temporary != nullptr && temporary[0] == '/') ? temporary : "/tmp";
        leaf = "qmv-" + std::to_string(geteuid());
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string folder = (base == "/" ? "" : base) + "/" + leaf;

    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Only a real folder of ours that nobody else can enter: a planted folder or a symbolic
    // link would let another user see or replace the sockets.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return {};
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) return {};
    return folder;
}

namespace window_socket {

namespace {

constexpr size_t MaxRequestBytes = 4096;
constexpr size_t MaxReplyBytes = 65536;
constexpr uint32_t ServerIoTimeoutMs = 2000;

bool FillAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

void SetTimeouts(int fd, uint32_t timeoutMs) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeoutMs % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == geteuid();
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Reads up to the first "\n" (not kept) or the end of the stream. False on time-out, error,
// an over-long line, or a stream that ended before any byte.
bool ReceiveLine(int fd, size_t maxBytes, std::string* line) {
    line->clear();
    char buffer[512];
    for (;;) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return !line->empty();
        std::string_view chunk(buffer, static_cast<size_t>(got));
        size_t end = chunk.find('\n');
        line->append(chunk.substr(0, end));
        if (line->size() > maxBytes) return false;
        if (end != std::string_view::npos) break;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// One listening socket. The descriptor is closed when the last holder lets go, so the
// server thread never polls a number that has already been closed and reused.
struct Listener {
    uint32_t window = 0;
    int fd = -1;
    std::string path;
    pid_t owner = 0;  // a forked child must not remove its parent's files
    ~Listener() {
        if (fd >= 0) close(fd);
    }
};

// Shared by the callers of Listen/StopListening (the UI thread) and the server thread;
// guarded by mutex. The thread object is never destroyed with the process, so exit does
// not trip over a thread still blocked in poll.
struct Server {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<Listener>> listeners;
    RequestAnswer answer = nullptr;
    std::thread* thread = nullptr;
    pid_t threadOwner = 0;
    bool stop = false;
    int wakeFd = -1;
    bool exitHookInstalled = false;
};

Server& TheServer() {
    static Server* server = new Server;
    return *server;
}

void WakeServer(Server& server) {
    uint64_t one = 1;
    if (server.wakeFd >= 0 && write(server.wakeFd, &one, sizeof one) < 0) {
    }
}

void RemoveSocketFilesAtExit() {
    Server& server = TheServer();
    std::lock_guard lock(server.mutex);
    for (auto& [window, listener] : server.listeners)
        if (listener->owner == getpid()) unlink(listener->path.c_str());
}

// Answers one connection and closes it; returns what is to be done after that.
std::function<void()> AnswerConnection(int connection, uint32_t window, RequestAnswer answer) {
    std::function<void()> afterReply;
    std::string request;
    if (PeerIsSameUser(connection)) {  // otherwise closed unread: nothing is done for them
        SetTimeouts(connection, ServerIoTimeoutMs);
        if (ReceiveLine(connection, MaxRequestBytes, &request)) {
            std::string reply = answer != nullptr ? answer(window, request, &afterReply) : std::string("ERR no answer");
            for (char& c : reply)
                if (c == '\n' || c == '\r') c = ' ';
            reply += '\n';
            SendAll(connection, reply);
        }
    }
    close(connection);
    return afterReply;
}

void ServeSockets() {
    Server& server = TheServer();
    std::vector<std::shared_ptr<Listener>> polled;
    std::vector<pollfd> fds;
    for (;;) {
        RequestAnswer answer;
        {
            std::lock_guard lock(server.mutex);
            if (server.stop) return;
            answer = server.answer;
            polled.clear();
            for (auto& [window, listener] : server.listeners) polled.push_back(listener);
        }
        fds.assign(1, pollfd{server.wakeFd, POLLIN, 0});
        for (auto& listener : polled) fds.push_back(pollfd{listener->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            uint64_t count;
            if (read(server.wakeFd, &count, sizeof count) < 0) {
            }
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            if ((fds[i + 1].revents & POLLIN) == 0) continue;
            int connection = accept4(polled[i]->fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            if (auto afterReply = AnswerConnection(connection, polled[i]->window, answer)) afterReply();
        }
        polled.clear();  // lets go of sockets removed meanwhile
    }
}

bool ParseDigits(std::string_view text, uint64_t* value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t result = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        uint64_t base64 = static_cast<uint64_t>(base);
        if (result > (UINT64_MAX - digit) / base64) return false;
        result = result * base64 + digit;
    }
    *value = result;
    return true;
}

}  // namespace

bool Listen(uint32_t window, const std::string& path, RequestAnswer answer) {
    sockaddr_un address;
    if (!FillAddress(path, &address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    auto listener = std::make_shared<Listener>();
    listener->window = window;
    listener->fd = fd;
    listener->path = path;
    listener->owner = getpid();
    unlink(path.c_str());  // a file left by a dead process that had our process id
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    chmod(path.c_str(), 0600);
    if (listen(fd, 16) != 0) {
        unlink(path.c_str());
        return false;
    }

    Server& server = TheServer();
    std::shared_ptr<Listener> replaced;
    std::lock_guard lock(server.mutex);
    if (server.wakeFd < 0) server.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server.wakeFd < 0) {
        unlink(path.c_str());
        return false;
    }
    if (server.answer == nullptr) server.answer = answer;
    auto& slot = server.listeners[window];
    replaced = std::move(slot);
    slot = std::move(listener);
    if (server.thread == nullptr || server.threadOwner != getpid()) {
        // After a fork the thread object describes the parent's thread: leave it alone.
        server.stop = false;
        server.thread = new std::thread(ServeSockets);
        server.threadOwner = getpid();
    }
    if (!server.exitHookInstalled) {
        server.exitHookInstalled = true;
        std::atexit(RemoveSocketFilesAtExit);
    }
    WakeServer(server);
    return true;
}

void StopListening(uint32_t window) {
    Server& server = TheServer();
    std::shared_ptr<Listener> removed;
    {
        std::lock_guard lock(server.mutex);
        auto found = server.listeners.find(window);
        if (found == server.listeners.end()) return;
        removed = std::move(found->second);
        server.listeners.erase(found);
        if (removed->owner == getpid()) unlink(removed->path.c_str());
        WakeServer(server);
    }
}

void StopServer() {
    Server& server = TheServer();
    std::thread* thread = nullptr;
    std::map<uint32_t, std::shared_ptr<Listener>> removed;
    {
        std::lock_guard lock(server.mutex);
        for (auto& [window, listener] : server.listeners)
            if (listener->owner == getpid()) unlink(listener->path.c_str());
        removed.swap(server.listeners);
        server.answer = nullptr;
        if (server.thread != nullptr && server.threadOwner == getpid()) {
            server.stop = true;
            thread = server.thread;
        }
        server.thread = nullptr;
        WakeServer(server);
    }
    if (thread != nullptr) {
        thread->join();
        delete thread;
    }
}

RequestResult Request(const std::string& path, std::string_view request, std::string* reply, uint32_t timeoutMs) {
    reply->clear();
    sockaddr_un address;
    if (!FillAddress(path, &address)) return RequestResult::Failed;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return RequestResult::Failed;
    SetTimeouts(fd, timeoutMs);  // also bounds connect when the server's backlog is full
    RequestResult result = RequestResult::Failed;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED || errno == ENOENT) result = RequestResult::NoServer;
    } else if (PeerIsSameUser(fd)) {
        std::string line(request);
        line += '\n';
        if (SendAll(fd, line) && ReceiveLine(fd, MaxReplyBytes, reply)) result = RequestResult::Answered;
    }
    close(fd);
    return result;
}

std::string EscapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

bool ParseUnsigned(std::string_view text, uint64_t* value) { return ParseDigits(text, value); }

bool ParseSigned(std::string_view text, int64_t* value) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    uint64_t magnitude;
    if (!ParseDigits(text, &magnitude)) return false;
    if (negative) {
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
        *value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
        *value = static_cast<int64_t>(magnitude);
    }
    return true;
}

}  // namespace window_socket
}  // namespace qmv::platform
