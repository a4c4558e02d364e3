// A user's first session, end to end: QMV on an Xvfb screen, started on the demo library,
// driven only by pointer events sent to the X server. Each step keeps the server's
// screenshot and the program's own frame as PNGs in the build folder (e2e_artefacts/first-session/) and
// checks that the two agree, then checks what the frame must show and what the program
// wrote to its log and its settings.
//
// Without Xvfb, xdotool, xwd or the demo library's tools (python3, lame, ffmpeg, mutagen)
// the test is skipped.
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

// The screen the program reports off a phone: 480 x 800 at 192 dpi, so every layout unit
// is k = 2 pixels.
constexpr int W = 480, H = 800, K = 2;
// Rows of both lists are 28k high; music-list taps count from 50k, folder rows from 25k.
constexpr int RowHeight = 28 * K, MusicTop = 50 * K, FolderTop = 25 * K;
// The bottom bar's button row (H minus the 50k top bar, plus 6k) and its buttons, 132 x 60.
constexpr int ButtonRowY = H - 50 * K + 6 * K, ButtonWidth = 132, ButtonHeight = 60;
constexpr int LeftButtonX = 10 * K, RightButtonX = W - ButtonWidth - 10 * K, FirstQuestionX = 30 * K;
constexpr int BottomBarTop = H - 50 * K;
// The list area: below the top bar (16k + 36k) and above the bottom bar.
constexpr int ListAreaTop = 52 * K;

// An RGB picture, 3 bytes a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const {
        return &rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))];
    }
    bool Dark(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] + p[1] + p[2] < 3 * 90;
    }
};

// Pixels darker than mid-grey in [x0, x1) x [y0, y1).
int DarkPixels(const Picture& picture, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) count += picture.Dark(x, y);
    return count;
}

// Pixels that are not white in [x0, x1) x [y0, y1).
int InkedPixels(const Picture& picture, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
            const uint8_t* p = picture.At(x, y);
            count += p[0] < 240 || p[1] < 240 || p[2] < 240;
        }
    return count;
}

// The first row in [y0, y1) with a dark pixel between x0 and x1; y1 when none.
int FirstDarkRow(const Picture& picture, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        if (DarkPixels(picture, x0, y, x1, y + 1) > 0) return y;
    return y1;
}

// Whether the pictures are the same in the rows [y0, y1).
bool SameRows(const Picture& a, const Picture& b, int y0, int y1) {
    if (a.width != b.width || a.height != b.height) return false;
    const size_t from = 3 * static_cast<size_t>(y0) * static_cast<size_t>(a.width);
    const size_t to = 3 * static_cast<size_t>(y1) * static_cast<size_t>(a.width);
    return std::equal(a.rgb.begin() + static_cast<std::ptrdiff_t>(from), a.rgb.begin() + static_cast<std::ptrdiff_t>(to),
                      b.rgb.begin() + static_cast<std::ptrdiff_t>(from));
}

// An X window dump (xwd -root) cut to the program's window.
bool ReadXwd(const std::string& path, int left, int top, Picture& picture) {
    XwdImage screen;
    if (!qmv::test::ReadXwd(path, screen) || screen.width < left + W || screen.height < top + H) return false;
    picture.width = W;
    picture.height = H;
    picture.rgb.assign(3 * static_cast<size_t>(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb& p = screen.pixels[static_cast<size_t>(top + y) * static_cast<size_t>(screen.width) +
                                         static_cast<size_t>(left + x)];
            uint8_t* out = &picture.rgb[3 * (static_cast<size_t>(y) * W + static_cast<size_t>(x))];
            out[0] = static_cast<uint8_t>(p.r);
            out[1] = static_cast<uint8_t>(p.g);
            out[2] = static_cast<uint8_t>(p.b);
        }
    return true;
}

// The server's pixels against the back buffer's, in the rows [y0, y1): the 5-6-5 texture
// path keeps 5, 6 and 5 bits and may show green one level off.
int ScreenDifferences(const Picture& screen, const Picture& frame, int y0, int y1) {
    const int bits[3] = {5, 6, 5};
    int wrong = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* got = screen.At(x, y);
            const uint8_t* want = frame.At(x, y);
            for (int c = 0; c < 3; ++c) {
                const bool equal = got[c] >> (8 - bits[c]) == want[c] >> (8 - bits[c]);
                const bool slack = c == 1 && std::abs(got[c] - want[c]) <= 1;
                if (!equal && !slack) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

// A value of the settings hive as the file writes it: a string (unescaped), dword:hhhhhhhh
// or hex(N):bb,bb (bytes in file order, little-endian numbers).
std::optional<std::string> StoredValue(const std::string& hivePath, const std::string& name) {
    std::ifstream in(hivePath);
    const std::string prefix = "\"" + name + "\"=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (!value.empty() && value.front() == '"') {
            std::string text;
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                text += value[i];
            }
            return text;
        }
        return value;
    }
    return std::nullopt;
}

std::optional<long> HiveNumber(const std::string& hivePath, const std::string& name) {
    const auto value = StoredValue(hivePath, name);
    if (!value) return std::nullopt;
    if (value->rfind("dword:", 0) == 0) return std::stol(value->substr(6), nullptr, 16);
    const size_t colon = value->find("):");
    if (value->rfind("hex(", 0) != 0 || colon == std::string::npos) return std::nullopt;
    long number = 0;
    int shift = 0;
    std::stringstream bytes(value->substr(colon + 2));
    for (std::string byte; std::getline(bytes, byte, ',') && shift < 32; shift += 8)
        number |= std::stol(byte, nullptr, 16) << shift;
    return number;
}

class FirstSession : public ::testing::Test, protected ProgramFolders {
protected:
    // Its own displays, away from the other suites' (which start from :57).
    static void SetUpTestSuite() { xServer.Start(140); }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        if (xServer.xvfb.empty() || xServer.xdotool.empty() || xServer.xwd.empty())
            GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed";
        if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(xServer.Running()) << "Xvfb did not start on " << xServer.display;

        // The demo library, made by its own script, is the device's \Music.
        std::string output;
        const int made = RunToEnd("/usr/bin/python3", {QMV_SOURCE_DIR "/scripts/make_demo_library.py", root / "Music"},
                                  {}, &output, 120s);
        if (made == 1) GTEST_SKIP() << "the demo library's tools are missing: " << output;
        ASSERT_EQ(made, 0) << output;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "Music")) {
            const std::string extension = entry.path().extension();
            demoTracks += extension == ".mp3" || extension == ".wav";
        }

        // The program folder holds the log and the skin of the build.
        LinkBuildSkin();
        artefacts = QMV_E2E_ARTEFACTS "/first-session";
        std::filesystem::create_directories(artefacts);

        environment = ProgramEnvironment({{"DISPLAY", xServer.display},
                                          {"QMV_DISPLAY", "sdl"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          // SDL's input methods keep libdbus buffers to the end
                                          // (see the display test).
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        // The debug log tells what the program did; the folder is set with the program's own
        // settings code, as the run command does.
        WriteHive("\"DebugOn\"=hex(4):01\n");
        ASSERT_EQ(RunToEnd(QMV_SETTING_BINARY, {"set", "LastFolder", "\\Music"}, environment, &output), 0) << output;
    }

    // Waits for a log message beginning with `prefix` after the first `from` messages;
    // its index, or -1.
    long WaitForLog(const std::string& prefix, size_t from, std::chrono::milliseconds timeout = 15s) const {
        size_t at = SIZE_MAX;
        WaitUntil([&] { return (at = FindMessage(LogMessages(), prefix, from)) != SIZE_MAX; }, timeout);
        return at == SIZE_MAX ? -1 : static_cast<long>(at);
    }

    Child Start() {
        const size_t before = LogMessages().size();
        Child program = Spawn(QMV_BINARY, {}, environment);
        EXPECT_TRUE(WaitUntil([&] { return Ctl({"find"}) == 0; }, 30s)) << "the window did not appear";
        EXPECT_GE(WaitForLog("Init GSensor", before, 30s), 0) << "start-up did not finish";
        // The server may show the window a moment after the program has finished starting.
        std::string output;
        EXPECT_TRUE(WaitUntil(
            [&] {
                output.clear();
                if (RunToEnd(xServer.xdotool, {"search", "--name", "^QMV$", "getwindowgeometry"}, environment,
                             &output) != 0)
                    return false;
                const size_t at = output.find("Position: ");
                return at != std::string::npos &&
                       std::sscanf(output.c_str() + at, "Position: %d,%d", &left, &top) == 2;
            },
            10s))
            << output;
        return program;
    }

    // The program's next presented frame.
    Picture Snapshot(const std::string& path) {
        Picture frame;
        if (Ctl({"snapshot", path}) == 0) qmv::platform::ReadPngFile(path, frame.rgb, frame.width, frame.height);
        return frame;
    }

    // One step's pictures: the program's frame and the server's screen, both kept. The
    // screen is read between two frames, and compared with them over every row that stood
    // still between the two (the credit line and the clock may move on their own).
    Picture Capture(const std::string& step) {
        const std::string base = artefacts + "/" + step;
        Picture before, after, screen;
        int stillRows = 0, wrong = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            before = Snapshot(base + ".snapshot.png");
            EXPECT_EQ(RunToEnd(xServer.xwd, {"-root", "-silent", "-out", base + ".xwd"}, environment), 0);
            after = Snapshot(base + ".snapshot.png");
            if (before.width != W || after.width != W || !ReadXwd(base + ".xwd", left, top, screen)) continue;
            stillRows = wrong = 0;
            for (int y = 0; y < H; ++y)
                if (SameRows(before, after, y, y + 1)) {
                    ++stillRows;
                    wrong += ScreenDifferences(screen, after, y, y + 1);
                }
            if (stillRows >= H * 3 / 4 && wrong == 0) break;
        }
        std::filesystem::remove(base + ".xwd");
        EXPECT_EQ(after.width, W) << step << ": no frame from the program";
        EXPECT_EQ(screen.width, W) << step << ": no screenshot from the server";
        if (screen.width == W) qmv::platform::WritePngFile(base + ".screen.png", screen.rgb.data(), W, H);
        EXPECT_GE(stillRows, H * 3 / 4) << step << ": the screen never stood still";
        EXPECT_EQ(wrong, 0) << step << ": the server shows another picture than the program's frame";
        return after;
    }

    // Waits until the list area (between the title and the bottom bar) stops changing; the
    // last frame.
    Picture Settled(const std::string& path) {
        Picture last = Snapshot(path), now;
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(150ms);
            now = Snapshot(path);
            if (now.width == W && last.width == W && SameRows(last, now, 2 * 48, BottomBarTop)) return now;
            last = now;
        }
        ADD_FAILURE() << "the screen did not settle";
        return now;
    }

    void X(const std::vector<std::string>& args) { EXPECT_EQ(RunToEnd(xServer.xdotool, args, environment), 0); }
    std::string Px(int value, int origin) const { return std::to_string(origin + value); }
    // A tap: down and up at one point, held long enough to count.
    void Tap(int x, int y) {
        X({"mousemove", Px(x, left), Px(y, top), "mousedown", "1", "sleep", "0.08", "mouseup", "1"});
    }
    // A press at (x, y0) moved in steps to y1; released unless `hold`.
    void Drag(int x, int y0, int y1, int steps, bool hold) {
        std::vector<std::string> args = {"mousemove", Px(x, left), Px(y0, top), "mousedown", "1"};
        for (int i = 1; i <= steps; ++i) {
            args.insert(args.end(), {"sleep", "0.015", "mousemove", Px(x, left), Px(y0 + (y1 - y0) * i / steps, top)});
        }
        if (!hold) args.insert(args.end(), {"mouseup", "1"});
        X(args);
    }
    void Release() { X({"mouseup", "1"}); }

    // The music list's row i text band at scroll offset clipY (rows drawn from 48k).
    int MusicRowInk(const Picture& frame, int row, int clipY) const {
        const int y = 48 * K + row * RowHeight + clipY;
        return DarkPixels(frame, 6 * K, y + 8, W / 2 + 60, y + RowHeight - 8);
    }

    static inline XServer xServer;
    std::string artefacts;
    int demoTracks = 0;
    int left = 0, top = 0;
};

TEST_F(FirstSession, BrowsesScrollsPlaysQuitsAndComesBackToTheTrack) {
    Running running{Start()};
    Child& program = running.child;

    // 1. The music list of the demo library: every track, under "\Music (12)".
    ASSERT_EQ(demoTracks, 12);
    auto messages = LogMessages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "<\\Music>"), messages.end());
    const int lowest = H / 2 - RowHeight * demoTracks;
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "nBM=" + std::to_string(demoTracks) + " mc=" + std::to_string(lowest)),
              messages.end());
    std::this_thread::sleep_for(1s);  // the fade-in and the bottom bar's
    const Picture list = Capture("01-music-list");
    for (int row = 0; row * RowHeight + 48 * K + RowHeight <= BottomBarTop; ++row)
        EXPECT_GT(MusicRowInk(list, row, 0), 30) << "row " << row << " has no name";
    // The title is white on the dark top bar, the list below it on white.
    EXPECT_GT(DarkPixels(list, 0, 17 * K, W, 48 * K), W * 20);
    EXPECT_GT(InkedPixels(list, 0, 17 * K, W, 48 * K) - DarkPixels(list, 0, 17 * K, W, 48 * K), 0);
    EXPECT_EQ(InkedPixels(list, W - 40 * K, ListAreaTop, W, BottomBarTop), 0) << "nothing at the right edge at rest";

    // 2. The top end is elastic: a pull below it moves the whole list down while the finger
    // holds it, the scroll indicator shows, and the list springs back to its top.
    const int restTop = FirstDarkRow(list, 6 * K, ListAreaTop, W / 2, BottomBarTop);
    Drag(W / 2, 300, 500, 10, true);
    std::this_thread::sleep_for(300ms);
    const Picture pulled = Capture("02-pulled-past-the-top");
    Release();
    EXPECT_GT(FirstDarkRow(pulled, 6 * K, ListAreaTop, W / 2, BottomBarTop), restTop + 40) << "the pull did not move the list";
    EXPECT_GT(InkedPixels(pulled, W - 6 * K, ListAreaTop, W, BottomBarTop), 0) << "no scroll indicator while the list moves";
    const Picture back = Settled(artefacts + "/02-sprung-back.snapshot.png");
    EXPECT_TRUE(SameRows(back, list, 48 * K, BottomBarTop)) << "the list did not come back to its top";
    std::this_thread::sleep_for(1500ms);  // twelve frames of fading
    const Picture faded = Capture("03-indicator-faded");
    EXPECT_EQ(InkedPixels(faded, W - 6 * K, ListAreaTop, W, BottomBarTop), 0) << "the scroll indicator did not fade out";

    // 3. A fling upwards: the list goes on moving after the finger has left, runs into its
    // end, and settles with the last row half a screen from the top (ListClipY = L).
    Drag(W / 2, 650, 250, 8, false);
    const Picture moving = Snapshot(artefacts + "/04-fling-moving.snapshot.png");
    const Picture settled = Settled(artefacts + "/04-fling-settled.snapshot.png");
    EXPECT_FALSE(SameRows(moving, settled, 48 * K, BottomBarTop)) << "the list stopped with the finger";
    const Picture atEnd = Capture("04-scrolled-to-the-end");
    EXPECT_TRUE(SameRows(atEnd, settled, 48 * K, BottomBarTop));
    EXPECT_GT(MusicRowInk(atEnd, demoTracks - 1, lowest), 30) << "the last row is not where the lowest offset puts it";
    EXPECT_EQ(DarkPixels(atEnd, 0, 48 * K + demoTracks * RowHeight + lowest, W, BottomBarTop), 0)
        << "rows below the end";
    EXPECT_GT(WaitForLog("cTn=", 0, 1s), 0) << "the drag was not followed";

    // 4. The first bottom-bar button opens the folder browser at "\", with "\Music" and its
    // arrow.
    size_t mark = LogMessages().size();
    Tap(LeftButtonX + ButtonWidth / 2, ButtonRowY + ButtonHeight / 2);
    EXPECT_GE(WaitForLog("reset ClipY 1", mark), 0) << "the first button did not open the folder browser";
    Settled(artefacts + "/05-folder-browser.snapshot.png");
    const Picture browser = Capture("05-folder-browser");
    auto folderRowTop = [](int row) { return FolderTop + row * RowHeight; };
    EXPECT_GT(DarkPixels(browser, 8 * K, folderRowTop(0), W / 2, folderRowTop(1)), 10) << "no path in row 0";
    EXPECT_GT(DarkPixels(browser, 8 * K, folderRowTop(1), W / 2, folderRowTop(2)), 30) << "no \\Music row";
    EXPECT_GT(InkedPixels(browser, W - 40 * K, folderRowTop(1), W, folderRowTop(2)), 50) << "no arrow on \\Music";
    EXPECT_EQ(DarkPixels(browser, 8 * K, folderRowTop(2), W, BottomBarTop - 10), 0) << "a row the root does not have";

    // 5. The arrow strip of \Music enters it: its two artists, each with an arrow.
    mark = LogMessages().size();
    Tap(W - 15 * K, folderRowTop(1) + RowHeight / 2);
    EXPECT_GE(WaitForLog("reset ClipY 3", mark), 0) << "the arrow strip did not enter \\Music";
    Settled(artefacts + "/06-inside-music.snapshot.png");
    const Picture inside = Capture("06-inside-music");
    for (int row = 1; row <= 2; ++row) {
        EXPECT_GT(DarkPixels(inside, 8 * K, folderRowTop(row), W / 2, folderRowTop(row + 1)), 30) << "row " << row;
        EXPECT_GT(InkedPixels(inside, W - 40 * K, folderRowTop(row), W, folderRowTop(row + 1)), 50) << "arrow " << row;
    }
    EXPECT_EQ(DarkPixels(inside, 8 * K, folderRowTop(3), W, BottomBarTop - 10), 0);

    // 6. A tap on the name of "The Quiet Engines" makes it the music root: its six tracks.
    mark = LogMessages().size();
    Tap(W / 4, folderRowTop(2) + RowHeight / 2);
    EXPECT_GE(WaitForLog("nBM=6 mc=0", mark), 0) << "the tapped folder did not become the music root";
    Settled(artefacts + "/07-new-music-list.snapshot.png");
    const Picture artistList = Capture("07-new-music-list");
    for (int row = 0; row < 6; ++row) EXPECT_GT(MusicRowInk(artistList, row, 0), 30) << "row " << row;
    EXPECT_EQ(DarkPixels(artistList, 0, 48 * K + 6 * RowHeight, W, BottomBarTop), 0);
    EXPECT_EQ(StoredValue(HivePath(), "LastFolder"), std::optional<std::string>("\\Music")) << "kept until a track is played";

    // 7. A tap on the first track slides to the now-playing screen while it plays.
    mark = LogMessages().size();
    Tap(W / 3, MusicTop + RowHeight / 2);
    EXPECT_GE(WaitForLog("pressed music", mark), 0);
    EXPECT_GE(WaitForLog("loaded album list", mark), 0);
    EXPECT_TRUE(WaitUntil(
        [&] { return StoredValue(HivePath(), "CurrentTitle") == std::optional<std::string>("Rust and Rain"); }, 15s))
        << "the player did not start the tapped track";
    EXPECT_EQ(HiveNumber(HivePath(), "Status"), std::optional<long>(0)) << "not playing";
    EXPECT_EQ(StoredValue(HivePath(), "LastFolder"), std::optional<std::string>("\\Music\\The Quiet Engines"));
    std::this_thread::sleep_for(800ms);  // the slide
    const Picture playing = Capture("08-now-playing");
    EXPECT_FALSE(SameRows(playing, artistList, 48 * K, BottomBarTop)) << "still the music list";
    // The embedded cover in the middle, the texts in the dark top panel.
    EXPECT_GT(InkedPixels(playing, W / 4, H / 4, 3 * W / 4, H / 2), W * H / 16);
    const int topPanelInk = InkedPixels(playing, W / 4, 20 * K, 3 * W / 4, 55 * K) -
                            DarkPixels(playing, W / 4, 20 * K, 3 * W / 4, 55 * K);
    EXPECT_GT(topPanelInk, 100) << "no artist, title or album";

    // 8. The play button pauses it a second into the track.
    Tap(W / 2, 730);
    EXPECT_TRUE(WaitUntil([&] { return HiveNumber(HivePath(), "Status") == std::optional<long>(1); }, 10s)) << "not paused";
    std::this_thread::sleep_for(500ms);
    Capture("09-paused");

    // 9. Back to the list by the top panel's left icon, then the third button's question and
    // its OK end the program.
    Tap(17 * K, 38 * K);
    std::this_thread::sleep_for(800ms);
    Tap(RightButtonX + ButtonWidth / 2, ButtonRowY + ButtonHeight / 2);
    std::this_thread::sleep_for(800ms);
    const Picture question = Capture("10-quit-question");
    EXPECT_GT(InkedPixels(question, FirstQuestionX, ButtonRowY, FirstQuestionX + ButtonWidth, ButtonRowY + ButtonHeight),
              ButtonWidth * ButtonHeight / 4)
        << "no OK button";
    Tap(FirstQuestionX + ButtonWidth / 2, ButtonRowY + ButtonHeight / 2);
    EXPECT_EQ(WaitForExit(program, 30s), std::optional<int>(0)) << "OK did not end the program";
    EXPECT_EQ(StoredValue(HivePath(), "LastMusic"),
              std::optional<std::string>("\\Music\\The Quiet Engines\\Copper Weather\\01 Rust and Rain.mp3"));
    EXPECT_EQ(HiveNumber(HivePath(), "LastPaused"), std::optional<long>(1));
    const auto position = HiveNumber(HivePath(), "LastDuration");
    ASSERT_TRUE(position.has_value());
    EXPECT_GE(*position, 1);
    EXPECT_LE(*position, 5);

    // 10. The next start comes back to the track, paused, at its position, on the
    // now-playing screen.
    // The first run's log is kept beside the pictures; the next run starts a new one.
    std::filesystem::copy_file(home / "qmv.log", artefacts + "/first-run.qmv.log",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(home / "qmv.log");
    mark = 0;
    Running again{Start()};
    EXPECT_GE(WaitForLog("Reload \\Music\\The Quiet Engines\\Copper Weather\\01 Rust and Rain.mp3", mark), 0);
    std::this_thread::sleep_for(2s);
    const Picture restored = Capture("11-restored");
    EXPECT_EQ(StoredValue(HivePath(), "CurrentTitle"), std::optional<std::string>("Rust and Rain"));
    EXPECT_EQ(HiveNumber(HivePath(), "Status"), std::optional<long>(1)) << "the paused track plays again";
    EXPECT_TRUE(SameRows(restored, Snapshot(artefacts + "/11-restored-later.snapshot.png"), 60 * K, H - 100))
        << "the paused screen moves on";
    EXPECT_GT(InkedPixels(restored, W / 4, H / 4, 3 * W / 4, H / 2), W * H / 16) << "no cover";
    EXPECT_EQ(Ctl({"close"}), 0);
    EXPECT_EQ(WaitForExit(again.child, 30s), std::optional<int>(0));
}

}  // namespace
