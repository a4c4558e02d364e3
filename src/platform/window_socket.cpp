#include "platform/window_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
// Each connection has this long from its acceptance to its reply being sent; a client that
// takes longer is cut off, and nobody else waits for it meanwhile.
constexpr int ConnectionDeadlineMs = 2000;
// Connections served at once; more wait in the listening socket's backlog, which holds a
// burst of a few thousand (the system's own limit permitting).
constexpr size_t MaxConnections = 128;
constexpr int ListenBacklog = 4096;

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

// One accepted connection of the server thread: its request line as it comes in, then its
// reply as it goes out.
struct Connection {
    int fd = -1;
    uint32_t window = 0;
    std::chrono::steady_clock::time_point deadline;
    std::string request;
    std::string reply;      // empty until the request line is complete
    size_t sent = 0;
    std::function<void()> afterReply;
};

enum class Progress { Waiting, Done, Dropped };

// Takes what has arrived. Done once the line is complete (at "\n", or at the end of the
// stream after some bytes); Dropped on an error, an over-long line or an empty stream.
Progress ReceiveRequest(Connection& connection) {
    char buffer[512];
    for (;;) {
        ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::Waiting : Progress::Dropped;
        if (got == 0) return connection.request.empty() ? Progress::Dropped : Progress::Done;
        std::string_view chunk(buffer, static_cast<size_t>(got));
        size_t end = chunk.find('\n');
        connection.request.append(chunk.substr(0, end));
        if (connection.request.size() > MaxRequestBytes) return Progress::Dropped;
        if (end != std::string_view::npos) {
            if (!connection.request.empty() && connection.request.back() == '\r') connection.request.pop_back();
            return Progress::Done;
        }
    }
}

// Sends what the socket takes now; Done once the whole reply is out.
Progress SendReply(Connection& connection) {
    while (connection.sent < connection.reply.size()) {
        ssize_t sent = send(connection.fd, connection.reply.data() + connection.sent,
                            connection.reply.size() - connection.sent, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::Waiting : Progress::Dropped;
        connection.sent += static_cast<size_t>(sent);
    }
    return Progress::Done;
}

// The request is complete: the answer is asked for (on this thread, one request at a
// time, so that the messages of one client arrive in the order it sent them) and the
// reply starts out.
Progress AnswerRequest(Connection& connection, RequestAnswer answer) {
    connection.reply = answer != nullptr ? answer(connection.window, connection.request, &connection.afterReply)
                                         : std::string("ERR no answer");
    for (char& c : connection.reply)
        if (c == '\n' || c == '\r') c = ' ';
    connection.reply += '\n';
    return SendReply(connection);
}

// Accepts what waits at a listening socket, as long as there is room. Another user's
// connection is closed unread: nothing is done for them.
void AcceptConnections(const Listener& listener, std::vector<Connection>& connections) {
    while (connections.size() < MaxConnections) {
        int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // nothing more waiting (or no descriptor left: the backlog keeps them)
        }
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        Connection connection;
        connection.fd = fd;
        connection.window = listener.window;
        connection.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectionDeadlineMs);
        connections.push_back(std::move(connection));
    }
}

// Milliseconds until the earliest deadline, for poll; -1 without connections.
int PollTimeout(const std::vector<Connection>& connections) {
    if (connections.empty()) return -1;
    auto earliest = connections.front().deadline;
    for (const Connection& connection : connections) earliest = std::min(earliest, connection.deadline);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(std::min<int64_t>(wait, ConnectionDeadlineMs));
}

// The server thread. Every socket is non-blocking and one poll watches them all: the
// listeners, and each connection while its request comes in or its reply goes out.
void ServeSockets() {
    Server& server = TheServer();
    std::vector<std::shared_ptr<Listener>> polled;
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    for (;;) {
        RequestAnswer answer;
        {
            std::lock_guard lock(server.mutex);
            if (server.stop) {
                for (Connection& connection : connections) close(connection.fd);
                return;
            }
            answer = server.answer;
            polled.clear();
            for (auto& [window, listener] : server.listeners) polled.push_back(listener);
        }
        const bool room = connections.size() < MaxConnections;
        fds.assign(1, pollfd{server.wakeFd, POLLIN, 0});
        for (auto& listener : polled) fds.push_back(pollfd{room ? listener->fd : -1, POLLIN, 0});
        for (const Connection& connection : connections)
            fds.push_back(pollfd{connection.fd, static_cast<short>(connection.reply.empty() ? POLLIN : POLLOUT), 0});
        if (poll(fds.data(), fds.size(), PollTimeout(connections)) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) {
            uint64_t count;
            if (read(server.wakeFd, &count, sizeof count) < 0) {
            }
        }

        // The connections first (the listeners below add to the list), then the new ones.
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::function<void()>> afterReplies;
        size_t kept = 0;
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            const short events = fds[1 + polled.size() + i].revents;
            Progress progress = Progress::Waiting;
            if (events != 0) {
                if (connection.reply.empty()) {
                    progress = ReceiveRequest(connection);
                    if (progress == Progress::Done) progress = AnswerRequest(connection, answer);
                } else {
                    progress = SendReply(connection);
                }
            }
            if (progress == Progress::Waiting && now >= connection.deadline) progress = Progress::Dropped;
            if (progress == Progress::Waiting) {
                if (kept != i) connections[kept] = std::move(connection);
                ++kept;
                continue;
            }
            close(connection.fd);
            // What an answered request leaves to be done runs once its reply is out (or the
            // client went before taking it) and the connection closed: a message that ends
            // the program must not cut the reply off.
            if (connection.afterReply) afterReplies.push_back(std::move(connection.afterReply));
        }
        connections.resize(kept);
        for (auto& afterReply : afterReplies) afterReply();

        for (size_t i = 0; i < polled.size(); ++i)
            if ((fds[1 + i].revents & POLLIN) != 0) AcceptConnections(*polled[i], connections);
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
    if (listen(fd, ListenBacklog) != 0) {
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
