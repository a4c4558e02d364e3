// Raw clients of a Unix stream socket, for tests that crowd a server with connections.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qmv::test {

// A connection made without waiting; -1 when it was refused (a full backlog, say).
int ConnectWithoutWaiting(const std::string& path);

// Sends `request` on every connection and gathers each one's reply: what came up to its
// first line end, or up to its closing, within `limit`. A connection that did neither in
// time has an empty reply.
std::vector<std::string> RepliesWithin(const std::vector<int>& connections, const std::string& request,
                                       std::chrono::milliseconds limit);

}  // namespace qmv::test
