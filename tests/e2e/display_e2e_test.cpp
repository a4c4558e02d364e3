// The real program on a real X server (an Xvfb started here): what it presents is read
// back from the server, and input sent to the server arrives as the window's messages.
// Without Xvfb the X tests are skipped; the off-screen ones always run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/png_file.h"
#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

// The program's test pattern (QMV_TEST_PATTERN=1), as 8-bit channels.
Rgb PatternColour(int x, int y, bool rgb555) {
    const int r = x & 31, g6 = (x + 2 * y) & 63, b = y & 31;
    auto five = [](int v) { return v << 3 | v >> 2; };
    if (rgb555) return {five(r), five(g6 >> 1), five(b)};
    return {five(r), g6 << 2 | g6 >> 4, five(b)};
}

class ProgramOnScreen : public ::testing::Test, protected ProgramFolders {
protected:
    static void SetUpTestSuite() {
        xServer.Start();
        xvfb = xServer.xvfb, xdotool = xServer.xdotool, xwd = xServer.xwd, display = xServer.display;
    }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(xServer.Running()) << "Xvfb did not start on " << display;
        ASSERT_FALSE(xdotool.empty()) << "xdotool is missing";
        ASSERT_FALSE(xwd.empty()) << "xwd (x11-apps) is missing";
        environment = ProgramEnvironment(
            {{"DISPLAY", display}, {"QMV_TEST_PATTERN", "1"}, {"QMV_TEST_INPUT_LOG", home / "input.log"}});
        // In a sanitizer build: libdbus, which SDL opens for its input methods, keeps its
        // buffers to the end, and objects hang off them in X libraries that SDL loads and
        // unloads itself, so no suppression can name them. The program's own leaks are
        // checked by the off-screen runs.
        environment["LSAN_OPTIONS"] = "detect_leaks=0";
    }

    int Tool(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr) {
        return RunToEnd(program, args, environment, output);
    }

    // Waits until start-up has finished: the window is found and its display is open.
    bool WaitForStartUp() const { return WaitUntil([&] { return StartedUp(); }, 20s); }

    std::vector<std::string> InputLines() {
        std::ifstream in(home / "input.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits until the input log holds at least `count` lines.
    std::vector<std::string> WaitForInput(size_t count) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines = InputLines();
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(50ms);
        }
        return lines;
    }

    // The window's position on the root, from the X server, which may show the window a
    // moment after the program has finished starting.
    bool WindowPosition(int& x, int& y) {
        for (int i = 0; i < 100; ++i) {
            std::string output;
            if (Tool(xdotool, {"search", "--name", "^QMV$", "getwindowgeometry"}, &output) == 0) {
                const size_t at = output.find("Position: ");
                if (at != std::string::npos && std::sscanf(output.c_str() + at, "Position: %d,%d", &x, &y) == 2)
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Runs the program on the back-end, checks what the server shows against the back
    // buffer, then sends input through the server and checks the messages.
    void ShowAndTouch(const std::string& backEnd, bool exact) {
        environment["QMV_DISPLAY"] = backEnd;
        Running running{Spawn(QMV_BINARY, {}, environment)};
        Child& program = running.child;
        ASSERT_TRUE(WaitForStartUp());

        // The frame the program presents, from its back buffer, is the test pattern.
        const std::string snapshot = home / "frame.png";
        std::string reply;
        ASSERT_EQ(Ctl({"snapshot", snapshot}, &reply), 0) << reply;
        std::vector<uint8_t> frame;
        int w = 0, h = 0;
        ASSERT_TRUE(qmv::platform::ReadPngFile(snapshot, frame, w, h));
        ASSERT_EQ(w, 480);
        ASSERT_EQ(h, 800);
        const bool rgb555 = backEnd == "bitmap";
        int wrongInFrame = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb want = PatternColour(x, y, rgb555);
                const uint8_t* got = &frame[3 * (static_cast<size_t>(y) * 480 + static_cast<size_t>(x))];
                wrongInFrame += got[0] != want.r || got[1] != want.g || got[2] != want.b;
            }
        EXPECT_EQ(wrongInFrame, 0);

        // What the X server has on screen, read from the server itself.
        int left = -1, top = -1;
        ASSERT_TRUE(WindowPosition(left, top));
        const std::string dump = home / "screen.xwd";
        ASSERT_EQ(Tool(xwd, {"-root", "-silent", "-out", dump}), 0);
        XwdImage screen;
        ASSERT_TRUE(ReadXwd(dump, screen));
        ASSERT_GE(screen.width, left + 480);
        ASSERT_GE(screen.height, top + 800);
        // Each channel, brought back to the back buffer's depth, is the back buffer's value.
        // SDL widens the channels by its own table; the texture path may also be one
        // level off in green.
        const int bits[3] = {5, rgb555 ? 5 : 6, 5};
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 480; ++x) {
                const uint8_t* want = &frame[3 * (static_cast<size_t>(y) * 480 + static_cast<size_t>(x))];
                const Rgb pixel = screen.pixels[static_cast<size_t>(top + y) * static_cast<size_t>(screen.width) +
                                                static_cast<size_t>(left + x)];
                const int got[3] = {pixel.r, pixel.g, pixel.b};
                bool same = true;
                for (int c = 0; c < 3; ++c) {
                    const bool equal = got[c] >> (8 - bits[c]) == want[c] >> (8 - bits[c]);
                    const bool slack = !exact && c == 1 && std::abs(got[c] - want[c]) <= 1;
                    same = same && (equal || slack);
                }
                if (!same && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got[0]) + " " +
                            std::to_string(got[1]) + " " + std::to_string(got[2]) + " for " + std::to_string(want[0]) +
                            " " + std::to_string(want[1]) + " " + std::to_string(want[2]);
            }
        EXPECT_EQ(wrong, 0) << "first difference at " << first;

        // Input through the server. A move without a press is not posted.
        const size_t before = InputLines().size();
        auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(left + x), std::to_string(top + y)}; };
        auto pack = [](int x, int y) { return std::to_string(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)); };
        std::vector<std::string> moves = {"mousemove", at(5, 5)[0], at(5, 5)[1], "mousemove", at(100, 200)[0],
                                          at(100, 200)[1], "click", "1", "mousemove", at(10, 20)[0], at(10, 20)[1],
                                          "mousedown", "1", "mousemove", at(30, 40)[0], at(30, 40)[1], "mouseup", "1"};
        ASSERT_EQ(Tool(xdotool, moves), 0);
        const std::vector<std::string> keys = {"Left", "Up", "Right", "Down", "Return", "Escape", "BackSpace", "Tab",
                                               "space", "0", "9", "a", "z", "F1", "F12",
                                               "XF86AudioLowerVolume", "XF86AudioRaiseVolume"};
        std::vector<std::string> keyArgs = {"key"};
        keyArgs.insert(keyArgs.end(), keys.begin(), keys.end());
        ASSERT_EQ(Tool(xdotool, keyArgs), 0);
        const std::vector<int> codes = {37, 38, 39, 40, 13, 27, 8, 9, 32, 48, 57, 65, 90, 112, 123, 174, 175};

        std::vector<std::string> expected = {"513 1 " + pack(100, 200), "514 0 " + pack(100, 200),
                                             "513 1 " + pack(10, 20),   "512 1 " + pack(30, 40),
                                             "514 0 " + pack(30, 40)};
        for (int code : codes) {
            expected.push_back("256 " + std::to_string(code) + " 1");
            expected.push_back("257 " + std::to_string(code) + " " + std::to_string(3221225473u));
        }
        std::vector<std::string> lines = WaitForInput(before + expected.size());
        std::vector<std::string> arrived;
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].rfind("7 ", 0) != 0 && lines[i].rfind("8 ", 0) != 0) arrived.push_back(lines[i]);
        EXPECT_EQ(arrived, expected);

        ASSERT_EQ(Ctl({"close"}), 0);
        EXPECT_EQ(WaitForExit(program, 30s), std::optional<int>(0));
        // The window took the focus when it was first shown.
        const auto all = InputLines();
        EXPECT_NE(std::find(all.begin(), all.end(), "7 0 0"), all.end());
    }

    static inline std::string xvfb, xdotool, xwd, display;
    static inline XServer xServer;
};

TEST_F(ProgramOnScreen, TextureShowsTheBackBufferAndTakesInput) {
    ShowAndTouch("sdl", false);
}

TEST_F(ProgramOnScreen, BitmapShowsTheBackBufferExactlyAndTakesInput) {
    ShowAndTouch("bitmap", true);
}

class ProgramOffScreen : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override { environment = ProgramEnvironment({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}); }
};

TEST_F(ProgramOffScreen, SnapshotSavesThePresentedFrame) {
    environment["QMV_DISPLAY"] = "offscreen";
    environment["QMV_TEST_PATTERN"] = "1";
    Running running{Spawn(QMV_BINARY, {}, environment)};
    Child& program = running.child;
    ASSERT_TRUE(WaitUntil([&] { return StartedUp(); }, 20s));
    const std::string path = home / "offscreen.png";
    std::string output;
    ASSERT_EQ(Ctl({"snapshot", path}, &output), 0) << output;
    std::vector<uint8_t> frame;
    int w = 0, h = 0;
    ASSERT_TRUE(qmv::platform::ReadPngFile(path, frame, w, h));
    ASSERT_EQ(w, 480);
    ASSERT_EQ(h, 800);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb want = PatternColour(x, y, false);
            const uint8_t* got = &frame[3 * (static_cast<size_t>(y) * 480 + static_cast<size_t>(x))];
            wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
        }
    EXPECT_EQ(wrong, 0);
    Ctl({"close"});
    EXPECT_EQ(WaitForExit(program, 30s), std::optional<int>(0));
}

TEST_F(ProgramOffScreen, DisplayThatCannotOpenEndsTheProgramWithTheMessage) {
    environment["QMV_DISPLAY"] = "sdl";  // a window, with no display to show it on
    std::string output;
    const int code = RunToEnd(QMV_BINARY, {}, environment, &output, 60s);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "did not end";
    EXPECT_NE(output.find("QMV: No such device"), std::string::npos) << output;
}

// GStreamer without its plug-ins has no playbin. The player is made on its own thread while
// the start goes on; the start still ends with the message, and nothing waits for ever.
TEST_F(ProgramOffScreen, PlayerThatCannotBeMadeEndsTheProgramWithTheMessage) {
    environment["QMV_DISPLAY"] = "offscreen";
    TempFolder plugins;
    environment["GST_PLUGIN_SYSTEM_PATH_1_0"] = plugins.Path();
    environment["GST_PLUGIN_PATH_1_0"] = plugins.Path();
    environment["GST_REGISTRY_1_0"] = plugins / "registry.bin";
    std::string output;
    const int code = RunToEnd(QMV_BINARY, {}, environment, &output, 60s);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "did not end";
    EXPECT_NE(output.find("QMV: "), std::string::npos) << output;
    EXPECT_FALSE(LoggedStartingWith("Init GSensor")) << "the workers are not started after a failed start";
}

}  // namespace
