/*
 * Tests the line-based protocol spoken over a Unix socket, from field escaping and number parsing
 * up to a running server. The server tests listen on a socket in a temporary folder with a handler
 * that echoes the request after "OK ", then act as clients that are numerous, slow, silent or
 * malformed. What they share is the claim that one connection never delays the answer to another.
 */
#include "platform/window_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/socket_client.h"

using namespace qmv::platform::window_socket;

TEST(WindowSocketFields, EscapingRoundTripsAndKeepsFieldsApart) {
    struct Case { std::string text, escaped; };
    // The row with a backslash followed by the letter t matters most: unless the backslash is
    // doubled, it would unescape to a tab and the round trip would fail.
    for (const Case& c : {Case{"QMV", "QMV"}, Case{"a\tb", "a\\tb"}, Case{"line\r\nend", "line\\r\\nend"},
                          Case{"back\\slash", "back\\\\slash"}, Case{"\\t", "\\\\t"}, Case{"", ""},
                          Case{"\xe4\xb8\xad", "\xe4\xb8\xad"}}) {
        EXPECT_EQ(EscapeField(c.text), c.escaped) << c.text;
        EXPECT_EQ(UnescapeField(c.escaped), c.text) << c.escaped;
        // Raw tabs and line endings must not survive, as they would split a field or end a line
        // early.
        EXPECT_EQ(EscapeField(c.text).find_first_of("\t\r\n"), std::string::npos);
    }
}

TEST(WindowSocketNumbers, DecimalAndHexadecimal) {
    struct Case { const char* text; bool ok; uint64_t value; };
    // The edges are exact: UINT64_MAX passes in decimal and hexadecimal, and one more fails rather
    // than wrapping. Signs, spaces, trailing letters and a bare "0x" are refused.
    for (const Case& c : {Case{"0", true, 0}, Case{"273", true, 273}, Case{"0x111", true, 0x111}, Case{"0XfF", true, 255},
                          Case{"18446744073709551615", true, UINT64_MAX}, Case{"18446744073709551616", false, 0},
                          Case{"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX}, Case{"0x10000000000000000", false, 0},
                          Case{"", false, 0}, Case{"0x", false, 0}, Case{"12a", false, 0}, Case{"-1", false, 0},
                          Case{" 1", false, 0}, Case{"0xg", false, 0}}) {
        // No row expects 12345, so a parser that reports success without storing anything is
        // caught.
        uint64_t value = 12345;
        EXPECT_EQ(ParseUnsigned(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(WindowSocketNumbers, SignedNumbers) {
    struct Case { const char* text; bool ok; int64_t value; };
    // The negative side reaches one further than the positive: 9223372036854775808 fails without a
    // minus sign and passes with one, so the magnitude cannot be parsed as int64_t first.
    for (const Case& c : {Case{"-5", true, -5}, Case{"5", true, 5}, Case{"-0x10", true, -16},
                          Case{"9223372036854775807", true, INT64_MAX}, Case{"9223372036854775808", false, 0},
                          Case{"-9223372036854775808", true, INT64_MIN}, Case{"-9223372036854775809", false, 0},
                          Case{"-", false, 0}, Case{"--1", false, 0}}) {
        int64_t value = 12345;
        EXPECT_EQ(ParseSigned(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// ---- the server: connections side by side ------------------------------------------------

namespace {

// A listening socket of this process with an answer that echoes the request.
class SocketServer : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/qmv-socket-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/test.sock";
        // The handler returns no line feed; the server adds it, which is why raw clients below
        // expect "OK INFO\n" while Request hands back "OK INFO".
        ASSERT_TRUE(Listen(7, path_, [](uint32_t, std::string_view request, std::function<void()>*) {
            return "OK " + std::string(request);
        }));
    }
    void TearDown() override {
        // The server stops before the folder holding its socket is deleted.
        StopServer();
        std::filesystem::remove_all(folder_);
    }

    // A connection made without waiting; -1 when the backlog had no room for it.
    int ConnectWithoutWaiting() const { return qmv::test::ConnectWithoutWaiting(path_); }

    // How many of the connections got the reply to "INFO" within the time.
    static int AnsweredWithin(const std::vector<int>& connections, std::chrono::milliseconds limit) {
        // Counts exact replies only, so a connection that was closed, cut short or left waiting
        // does not count.
        int answered = 0;
        for (const std::string& reply : qmv::test::RepliesWithin(connections, "INFO\n", limit))
            answered += reply == "OK INFO\n";
        return answered;
    }

    std::string folder_, path_;
};

// True only for the exact echo; callers add the result up as 0 or 1.
bool AskedAndAnswered(const std::string& path, uint32_t timeoutMs) {
    std::string reply;
    return Request(path, "INFO", &reply, timeoutMs) == RequestResult::Answered && reply == "OK INFO";
}

}  // namespace

// 40 clients each open 50 connections without waiting, then ask on all of them: the
// backlog holds them all and every one is answered.
TEST_F(SocketServer, ABurstOf2000RequestsFrom40ClientsIsAnswered) {
    std::atomic<int> answered{0}, refused{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 40; ++c)
        clients.emplace_back([&] {
            std::vector<int> connections;
            // All 50 connections are opened before the first request is sent, so up to 2000 may be
            // pending at once.
            for (int i = 0; i < 50; ++i) {
                int fd = ConnectWithoutWaiting();
                if (fd < 0) ++refused;
                else connections.push_back(fd);
            }
            answered += AnsweredWithin(connections, std::chrono::seconds(20));
            for (int fd : connections) close(fd);
        });
    for (auto& client : clients) client.join();
    // Checked apart from the replies: a full backlog shows up here, a lost answer in the next
    // line.
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(answered.load(), 2000);
}

// A client that sends a byte every 1.5 s holds up nobody, and is cut off at its deadline.
TEST_F(SocketServer, ASlowClientHoldsUpNobody) {
    int slow = ConnectWithoutWaiting();
    ASSERT_GE(slow, 0);
    std::atomic<bool> cutOff{false};
    std::thread trickle([&] {
        // Five bytes 1.5 s apart would take about 7.5 s, so the server's deadline has to strike
        // before the line is complete.
        for (char c : std::string("INFO\n")) {
            // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise
            // SIGPIPE and kill the test program.
            if (send(slow, &c, 1, MSG_NOSIGNAL) != 1) {
                cutOff = true;
                return;
            }
            pollfd fd{slow, POLLIN, 0};
            // The poll is both the pause between bytes and the watch for the server's close.
            if (poll(&fd, 1, 1500) > 0) {
                char byte;
                cutOff = recv(slow, &byte, 1, 0) <= 0;  // closed without a reply
                return;
            }
        }
    });
    int answered = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        // Each request may take 500 ms. A server stuck behind the slow client would fit only about
        // five rounds of 600 ms into the 3 s, well short of the 20 demanded below; undisturbed
        // rounds take little more than the 100 ms sleep.
        answered += AskedAndAnswered(path_, 500);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Joined before the close, since the thread still uses this descriptor.
    trickle.join();
    close(slow);
    EXPECT_GE(answered, 20);
    EXPECT_TRUE(cutOff.load());
}

TEST_F(SocketServer, IdleConnectionsHoldUpNobody) {
    std::vector<int> idle;
    // These send nothing at all and stay open while the 20 requests run.
    for (int i = 0; i < 16; ++i) idle.push_back(ConnectWithoutWaiting());
    int answered = 0;
    for (int i = 0; i < 20; ++i) answered += AskedAndAnswered(path_, 500);
    EXPECT_EQ(answered, 20);
    for (int fd : idle) close(fd);
}

// A request line without its line feed is answered once the client ends its side; one
// longer than the limit is dropped unanswered.
TEST_F(SocketServer, RequestLinesEndAtTheLineFeedOrTheEndOfTheStream) {
    int fd = ConnectWithoutWaiting();
    ASSERT_GE(fd, 0);
    // Two sends show that the server gathers a request from several reads.
    send(fd, "IN", 2, MSG_NOSIGNAL);
    send(fd, "FO", 2, MSG_NOSIGNAL);
    // Only the sending side is closed; the reply still comes back on this socket.
    shutdown(fd, SHUT_WR);
    std::string reply(64, '\0');
    pollfd wait{fd, POLLIN, 0};
    ASSERT_GT(poll(&wait, 1, 3000), 0);
    // A failed recv returns -1, which is raised to 0 so that the reply becomes empty instead of
    // enormous.
    reply.resize(static_cast<size_t>(std::max<ssize_t>(recv(fd, reply.data(), reply.size(), 0), 0)));
    EXPECT_EQ(reply, "OK INFO\n");
    close(fd);

    fd = ConnectWithoutWaiting();
    std::string huge(5000, 'x');
    send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
    wait = pollfd{fd, POLLIN, 0};
    ASSERT_GT(poll(&wait, 1, 3000), 0);
    char byte;
    // Zero is an orderly close; a negative result is accepted too, because closing with unread
    // input can reset the connection.
    EXPECT_LE(recv(fd, &byte, 1, 0), 0);
    close(fd);
}
