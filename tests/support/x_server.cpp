/*
 * Runs an Xvfb server for tests and inspects what it shows. Start looks up the tools, picks a free
 * display and waits until the server can be used; FindWindow then relies on the xdotool path found
 * there. ReadXwd decodes a screen dump into pixels, which PixelsDifferingFromScreen compares with
 * a frame at a given place on the screen.
 */
#include "support/x_server.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace qmv::test {

using namespace std::chrono_literals;

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    // Folders are tried in PATH order and the first executable match wins; the result is empty
    // when there is none.
    while (std::getline(folders, folder, ':')) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The header's fields are big-endian 32-bit numbers.
bool ReadXwd(const std::string& path, XwdImage& image) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto field = [&](size_t index) -> uint32_t {
        const size_t at = index * 4;
        // A field beyond the end of the data reads as 0, so an empty or cut-off file fails the
        // checks below instead of being read out of bounds.
        if (at + 4 > data.size()) return 0;
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const uint32_t redMask = field(13 + 1), greenMask = field(13 + 2), blueMask = field(13 + 3);
    if ((bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || height == 0) return false;
    const uint32_t bytes = bitsPerPixel / 8;
    if (bytesPerLine < width * bytes) return false;
    // The pixels follow the header and a colour map of 12 bytes an entry: a header of 107 bytes
    // and 256 colours put them at 3179.
    const size_t start = headerSize + size_t{colours} * 12;
    // `image` is written only after this last check, so a rejected file leaves it unchanged.
    if (start + size_t{bytesPerLine} * height > data.size()) return false;
    auto shiftOf = [](uint32_t mask) {
        // The shift is the number of zero bits below the mask: 0xff0000 gives 16. An empty mask
        // gives 0 rather than an endless loop.
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by bytesPerLine, not by the width, because they may be padded at
            // the end.
            const uint8_t* p = data.data() + start + size_t{y} * bytesPerLine + size_t{x} * bytes;
            uint32_t v = 0;
            // Byte order 0 means the lowest byte comes first: 10 20 30 00 in hex becomes
            // 0x00302010, and 0x10203000 in the other order.
            for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[byteOrder == 0 ? i : bytes - 1 - i]} << (8 * i);
            image.pixels[size_t{y} * width + x] = {static_cast<int>((v & redMask) >> shiftOf(redMask)),
                                                   static_cast<int>((v & greenMask) >> shiftOf(greenMask)),
                                                   static_cast<int>((v & blueMask) >> shiftOf(blueMask))};
        }
    return true;
}

// The frame's rectangle must lie wholly inside the screen, and `frame` must hold width * height *
// 3 bytes, as neither is checked here. `shown` receives the same area of the screen in the frame's
// layout.
int PixelsDifferingFromScreen(const XwdImage& screen, int left, int top, const std::vector<uint8_t>& frame,
                              int width, int height, std::vector<uint8_t>& shown, int tolerance) {
    shown.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    int different = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb p = screen.pixels[static_cast<size_t>(top + y) * static_cast<size_t>(screen.width) +
                                        static_cast<size_t>(left + x)];
            const size_t at = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
            uint8_t* s = &shown[at];
            s[0] = static_cast<uint8_t>(p.r), s[1] = static_cast<uint8_t>(p.g), s[2] = static_cast<uint8_t>(p.b);
            bool same = true;
            // The tolerance applies to each channel by itself: with 2, values of 100 and 102 match
            // and 103 does not. A pixel counts once however many channels differ.
            for (int c = 0; c < 3; ++c) same = same && std::abs(int{s[c]} - int{frame[at + c]}) <= tolerance;
            different += !same;
        }
    return different;
}

void XServer::Start(int firstDisplay) {
    xvfb = FindProgram("Xvfb");
    xdotool = FindProgram("xdotool");
    xwd = FindProgram("xwd");
    // Without Xvfb no server is started, and Running answers false.
    if (xvfb.empty()) return;
    for (int n = firstDisplay; n < firstDisplay + 63; ++n) {
        // Either a lock file or a socket marks a display number as taken. From 90, the numbers 90
        // to 152 are tried.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        display.assign(1, ':');
        display += std::to_string(n);
        break;
    }
    server = Spawn(xvfb, {display, "-screen", "0", "1024x1024x24", "-nolisten", "tcp"}, {});
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    // The wait for the socket lasts up to about 20 seconds, 400 sleeps of 50 ms.
    for (int i = 0; i < 400 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    // The socket's presence does not prove that the server answers yet, so a harmless xdotool
    // query is repeated until it succeeds or 100 tries are used up.
    if (!xdotool.empty())
        for (int i = 0; i < 100 && RunToEnd(xdotool, {"getdisplaygeometry"}, {{"DISPLAY", display}}) != 0; ++i)
            std::this_thread::sleep_for(50ms);
}

void XServer::Stop() {
    if (server.pid > 0) {
        // SIGTERM lets Xvfb remove its lock file and socket, which would otherwise make Start skip
        // this number. WaitForExit kills it if it has not ended after 10 seconds.
        kill(server.pid, SIGTERM);
        WaitForExit(server, 10s);
    }
    server = {};
}

bool XServer::Running() const { return StillRunning(server); }

bool XServer::FindWindow(const std::string& title, const std::map<std::string, std::string>& environment, int& left,
                         int& top) const {
    std::string output;
    // xdotool treats the name as a regular expression; the anchors demand the whole title, and
    // special characters in `title` keep their meaning.
    if (RunToEnd(xdotool, {"search", "--name", "^" + title + "$", "getwindowgeometry"}, environment, &output) != 0)
        return false;
    // The output also holds the window's number and error text, so the label is searched for:
    // "Position: 12,34" gives left 12 and top 34.
    const size_t p = output.find("Position: ");
    return p != std::string::npos && std::sscanf(output.c_str() + p, "Position: %d,%d", &left, &top) == 2;
}

}  // namespace qmv::test
