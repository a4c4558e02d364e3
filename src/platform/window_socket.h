// The window runtime's sockets: one listening Unix-domain socket per window, the one
// server thread of the process that answers them, and the client side that asks the
// sockets of other processes.
//
// The protocol is one UTF-8 request line per connection and one reply line, both ended by
// "\n". The server serves its connections side by side, each within its own short
// deadline, so a slow or idle client holds up nobody else. Replies begin with "OK" or "ERR". Peers of another user are refused on both sides
// (SO_PEERCRED): the server closes the connection without reading, the client gives up.
// Used by src/platform/window.cpp, its tests and qmvctl (for the number syntax).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qmv::platform::window_socket {

// Answers one request line for the window the socket belongs to. Called on the server
// thread, never with a lock of the server held, one request at a time in the order the
// requests were completed; it may block, but the other connections' answers wait for it
// (their reading and writing do not). What it leaves in afterReply
// runs once the reply is sent and the connection closed: a message that makes the program
// end must not cut off the reply that says it was taken.
using RequestAnswer = std::string (*)(uint32_t window, std::string_view request, std::function<void()>* afterReply);

// Creates the listening socket at path for the window and starts the server thread when
// it is not running. False when the socket cannot be made (the window then just cannot be
// reached from outside). The first answer given is used for all sockets.
bool Listen(uint32_t window, const std::string& path, RequestAnswer answer);
// Removes the window's socket file at once; the socket is closed once the server thread
// no longer polls it.
void StopListening(uint32_t window);
// Removes every socket and ends the server thread (tests).
void StopServer();

enum class RequestResult {
    Answered,  // reply holds the reply line without its "\n"
    NoServer,  // nothing listens there (connection refused, or no such file)
    Failed,    // refused by the peer, another user's socket, time-out, malformed
};
RequestResult Request(const std::string& path, std::string_view request, std::string* reply, uint32_t timeoutMs);

// Escapes tab, line ends and backslash so that a text can be a tab-separated field.
std::string EscapeField(std::string_view text);
std::string UnescapeField(std::string_view field);

// Decimal or 0x hexadecimal; the signed form also takes a leading '-'. The whole text
// must be the number.
bool ParseUnsigned(std::string_view text, uint64_t* value);
bool ParseSigned(std::string_view text, int64_t* value);

}  // namespace qmv::platform::window_socket
