/*
 * Opens non-blocking Unix socket connections and collects one reply from each of many at once,
 * using a single poll loop. The descriptors stay the caller's to close.
 */
#include "support/socket_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace qmv::test {

int ConnectWithoutWaiting(const std::string& path) {
    sockaddr_un address{};
    // The path needs room for its terminating zero, so one that exactly fills sun_path is refused
    // too.
    if (path.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Being non-blocking, connect fails at once on a full backlog instead of waiting for a place.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<std::string> RepliesWithin(const std::vector<int>& connections, const std::string& request,
                                       std::chrono::milliseconds limit) {
    // MSG_NOSIGNAL keeps a connection the server already closed from ending the test with SIGPIPE.
    for (int fd : connections) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<std::string> got(connections.size()), replies(connections.size());
    std::vector<bool> open(connections.size(), true);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        // Finished connections are left out of `fds`, so `which` maps a poll entry back to its
        // connection.
        std::vector<size_t> which;
        for (size_t i = 0; i < connections.size(); ++i)
            if (open[i]) {
                fds.push_back(pollfd{connections[i], POLLIN, 0});
                which.push_back(i);
            }
        if (fds.empty()) break;
        // The short poll time-out lets the loop look at the deadline again.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const size_t i = which[k];
            char buffer[256];
            const ssize_t n = recv(connections[i], buffer, sizeof buffer, 0);
            if (n > 0) got[i].append(buffer, static_cast<size_t>(n));
            if (n <= 0 || got[i].find('\n') != std::string::npos) {
                open[i] = false;
                replies[i] = got[i];
            }
        }
    }
    return replies;
}

}  // namespace qmv::test
