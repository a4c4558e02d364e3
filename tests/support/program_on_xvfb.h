// The real program in a real window on an Xvfb: where the server shows the window, and the
// finger sent to it through the server with xdotool at points of the window.
#pragma once

#include <string>
#include <vector>

#include "support/program.h"
#include "support/x_server.h"

namespace qmv::test {

// Test fixtures of on-screen suites take it as a base, handing it their suite's server.
class ProgramOnXvfb : public ProgramFolders {
public:
    explicit ProgramOnXvfb(const XServer& server) : server_(server) {}

    // Whether the server shows the program's window; from then on `left` and `top` say where.
    bool WindowShown() { return server_.FindWindow("QMV", environment, left, top); }

    // xdotool run with `environment`; its exit code.
    int Xdo(const std::vector<std::string>& args) const;
    // A point of the window in xdotool's screen coordinates.
    std::string X(int x) const { return std::to_string(left + x); }
    std::string Y(int y) const { return std::to_string(top + y); }
    // A finger pressed at a point of the window, held `hold` seconds (xdotool's "0.08") and
    // lifted, then the 150 ms the program takes to show what the tap did.
    void TapOnScreen(int x, int y, const std::string& hold) const;

    int left = 0, top = 0;

private:
    const XServer& server_;
};

}  // namespace qmv::test
