// The real program on a real X server in end-to-end tests: an Xvfb started for the test
// suite, the X tools found on PATH, and window dumps read back from the server.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace qmv::test {

// The full path of a program on PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// An X window dump (xwd) as 8-bit channels.
struct Rgb {
    int r, g, b;
};
struct XwdImage {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};
bool ReadXwd(const std::string& path, XwdImage& image);

// The window's rectangle of a screen dump (which holds it) as RGB rows in `shown`, and how
// many of its pixels differ from `frame` (RGB rows of the same size) by more than
// `tolerance` in a channel.
int PixelsDifferingFromScreen(const XwdImage& screen, int left, int top, const std::vector<uint8_t>& frame,
                              int width, int height, std::vector<uint8_t>& shown, int tolerance = 8);

// An Xvfb on the first free display of the 63 from `firstDisplay` (:57 unless a suite
// keeps to its own range), 1024 × 1024 × 24, waited for until it takes clients. `display`
// stays empty when Xvfb is not installed.
struct XServer {
    std::string xvfb, xdotool, xwd, display;
    Child server;
    void Start(int firstDisplay = 57);
    void Stop();
    bool Running() const;
    // Where the window titled exactly `title` stands on the screen; false while there is none.
    bool FindWindow(const std::string& title, const std::map<std::string, std::string>& environment, int& left,
                    int& top) const;
};

}  // namespace qmv::test
