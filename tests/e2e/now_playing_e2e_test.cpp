// The now-playing screen of the real program in a real window on an Xvfb, with a generated
// three-album library playing through a real player into a fake sink: what the X server
// shows against the program's own snapshot of the same frame, and the finger and the keys
// sent through the server against what the program saves and logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_file.h"
#include "support/frames.h"
#include "support/process.h"
#include "support/program.h"
#include "support/program_on_xvfb.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

constexpr int W = 480, H = 800;

// Where the 480 × 800 screen (two pixels a unit) puts things; the top panel is 86 pixels
// for the short one-line texts of this library.
namespace at {
constexpr int PanelHeight = 86;
constexpr int BarTop = 700;                       // the control bar
constexpr int ButtonRow = BarTop + 30;
constexpr int Previous = 96 + 32, Play = 200 + 40, Next = 320 + 32;
constexpr int VolumeX = 80, VolumeWidth = 320, VolumeKnobRow = 762 + 14;
constexpr int ProgressX = 144, ProgressWidth = 192, ProgressKnobRow = 157 + 12;
constexpr int BandMiddle = PanelHeight + 32 + PanelHeight / 2;  // the information band
constexpr int Repeat = 32, Shuffle = W - 32;
constexpr int CornerX = W - 60, CornerY = 60;    // the right corner button, clear of the hide edge
constexpr int ListTop = PanelHeight + 64, RowHeight = 56;
}  // namespace at

constexpr int TrackSeconds = 40;

struct Track {
    std::string album, file, title;
};
const std::vector<Track> Library = {
    {"Album One", "01 Amber.mp3", "Amber"},  {"Album One", "02 Birch.mp3", "Birch"},
    {"Album One", "03 Cedar.mp3", "Cedar"},  {"Album Two", "01 Dune.mp3", "Dune"},
    {"Album Two", "02 Ember.mp3", "Ember"},  {"Album Three", "01 Fern.mp3", "Fern"},
    {"Album Three", "02 Grove.mp3", "Grove"},
};

class NowPlayingOnScreen : public ::testing::Test, protected ProgramOnXvfb {
protected:
    NowPlayingOnScreen() : ProgramOnXvfb(xServer) {}

    static void SetUpTestSuite() {
        xServer.Start();
        ffmpeg = FindProgram("ffmpeg");
    }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        if (xServer.xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(xServer.Running()) << "Xvfb did not start on " << xServer.display;
        ASSERT_FALSE(xServer.xdotool.empty()) << "xdotool is missing";
        ASSERT_FALSE(xServer.xwd.empty()) << "xwd (x11-apps) is missing";
        ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing (it makes the library)";
        // The program folder holds the build's skin.
        LinkBuildSkin();
        environment = ProgramEnvironment({{"DISPLAY", xServer.display},
                                          {"QMV_DISPLAY", "sdl"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"QMV_TEST_INPUT_LOG", home / "input.log"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        artefacts = std::string(QMV_E2E_ARTEFACTS) + "/now_playing";
        std::filesystem::create_directories(artefacts);
        MakeLibrary();
        WriteHive();
    }

    // Three albums of tone tracks with ID3 tags: the first two with a folder.jpg, the third
    // with the cover embedded in its tracks.
    void MakeLibrary() {
        const std::string music = root / "Music";
        const std::vector<std::string> pictures = {"testsrc=size=320x320", "smptebars=size=320x320",
                                                   "mandelbrot=size=320x320"};
        const std::vector<std::string> albums = {"Album One", "Album Two", "Album Three"};
        for (size_t a = 0; a < albums.size(); ++a) {
            const std::string folder = music + "/" + albums[a];
            std::filesystem::create_directories(folder);
            const std::string cover = a < 2 ? folder + "/folder.jpg" : home / "embedded.jpg";
            ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", pictures[a], "-frames:v", "1", "-q:v", "4", cover}), 0);
        }
        int number = 0;
        std::string album;
        for (const Track& t : Library) {
            number = t.album == album ? number + 1 : 1;
            album = t.album;
            const std::string path = music + "/" + t.album + "/" + t.file;
            std::vector<std::string> args = {"-f", "lavfi", "-i",
                                             "sine=frequency=" + std::to_string(330 + 40 * number) +
                                                 ":duration=" + std::to_string(TrackSeconds)};
            const bool embedded = t.album == "Album Three";
            if (embedded) args.insert(args.end(), {"-i", home / "embedded.jpg", "-map", "0", "-map", "1", "-c:v",
                                                   "mjpeg", "-disposition:v", "attached_pic"});
            args.insert(args.end(), {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k",
                                     "-id3v2_version", "3", "-metadata", "title=" + t.title, "-metadata",
                                     "artist=Test Quartet", "-metadata", "album=" + t.album, "-metadata",
                                     "track=" + std::to_string(number), path});
            ASSERT_EQ(Ffmpeg(args), 0) << path;
        }
    }

    // The settings the program starts with: the last track restored on the now-playing screen.
    void WriteHive() {
        ProgramFolders::WriteHive("\"DebugOn\"=hex(4):01\n"
                                  "\"SaveLastMusic\"=hex(4):01\n"
                                  "\"LastFolder\"=\"\\\\Music\"\n"
                                  "\"LastMusic\"=\"\\\\Music\\\\Album One\\\\01 Amber.mp3\"\n"
                                  "\"MusicVolume\"=dword:00000050\n");
    }

    int Ffmpeg(const std::vector<std::string>& args) const { return RunFfmpeg(ffmpeg, args, environment); }

    // The seconds of the seeks logged after the first `skip` messages.
    std::vector<int> SeeksLogged(size_t skip) {
        std::vector<int> seconds;
        const auto messages = LogMessages();
        for (size_t i = skip; i < messages.size(); ++i) {
            int state = 0, s = 0;
            if (std::sscanf(messages[i].c_str(), "playState %d %d", &state, &s) == 2) seconds.push_back(s);
        }
        return seconds;
    }

    // Started means: a start-up finished after this spawn (the log is kept across runs, so
    // an earlier run's line does not count) with the window shown and the timers running
    // ("SetAllTimer": a finger before then finds no window on the screen), the window
    // answers, and the server shows it.
    bool StartProgram() {
        const size_t before = LogMessages().size();
        Launch();
        return WaitUntil(
            [&] {
                if (!StartedUp(before)) return false;
                const auto messages = LogMessages();
                return FindMessage(messages, "SetAllTimer", messages.size() < before ? 0 : before) != SIZE_MAX &&
                       WindowShown();
            },
            60s);
    }

    // A finger held 80 ms at one point.
    void Tap(int x, int y) const { TapOnScreen(x, y, "0.08"); }
    // A finger pressed at one point, moved in eight steps to another and lifted.
    void Drag(int x0, int y0, int x1, int y1) {
        std::vector<std::string> args = {"mousemove", X(x0), Y(y0), "mousedown", "1"};
        for (int i = 1; i <= 8; ++i)
            args.insert(args.end(), {"sleep", "0.03", "mousemove", X(x0 + (x1 - x0) * i / 8), Y(y0 + (y1 - y0) * i / 8)});
        args.insert(args.end(), {"sleep", "0.05", "mouseup", "1"});
        ASSERT_EQ(Xdo(args), 0);
        std::this_thread::sleep_for(150ms);
    }

    // What the server shows of the window, against the program's own snapshot of the same
    // still frame; both kept as artefacts. The two are compared once the fades and flips
    // have settled: a snapshot, the server's dump, and a second snapshot equal to the first,
    // so the dump lies between two presentations of one frame (on a loaded machine a fixed
    // pause may still fall inside an animation). Returns the snapshot as RGB rows.
    std::vector<uint8_t> Screenshot(const std::string& name) {
        const std::string snapshot = artefacts + "/" + name + "_snapshot.png";
        const std::string dump = home / (name + ".xwd");
        std::vector<uint8_t> frame, shown;
        int different = -1, attempts = 0;
        bool settled = false;
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            ++attempts;
            frame = SnapshotRows(snapshot, W, H);
            XwdImage screen;
            const bool dumped = RunToEnd(xServer.xwd, {"-root", "-silent", "-out", dump}, environment) == 0 &&
                                ReadXwd(dump, screen) && screen.width >= left + W && screen.height >= top + H;
            const std::vector<uint8_t> again = SnapshotRows(snapshot + ".again.png", W, H);
            if (frame.empty() || !dumped) continue;
            settled = again == frame;
            different = PixelsDifferingFromScreen(screen, left, top, frame, W, H, shown);
            if (settled && different <= W * H / 200) break;
            std::this_thread::sleep_for(200ms);
        }
        std::filesystem::remove(snapshot + ".again.png");
        if (frame.empty() || different < 0) {
            ADD_FAILURE() << "no screen dump or snapshot for " << name;
            return {};
        }
        EXPECT_TRUE(settled) << name << ": the frame never settled in " << attempts << " attempts";
        EXPECT_LE(different, W * H / 200) << name << ": the screen differs from the frame in " << different << " pixels";
        EXPECT_TRUE(qmv::platform::WritePngFile(artefacts + "/" + name + ".png", shown.data(), W, H));
        return frame;
    }

    // The number of pixels of a rectangle brighter than `least` (of 765).
    static int Lit(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1, int least = 120) {
        return LitPixels(frame, W, x0, y0, x1, y1, least);
    }
    // The number of distinct colours of a rectangle (a picture has many, a fill one).
    static size_t Colours(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1) {
        std::vector<uint32_t> seen;
        for (int y = y0; y < y1; y += 2)
            for (int x = x0; x < x1; x += 2) {
                const uint8_t* p = &frame[3 * (static_cast<size_t>(y) * W + static_cast<size_t>(x))];
                seen.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
            }
        std::sort(seen.begin(), seen.end());
        return static_cast<size_t>(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
    static std::vector<uint8_t> Crop(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> part;
        for (int y = y0; y < y1; ++y)
            part.insert(part.end(), frame.begin() + 3 * (y * W + x0), frame.begin() + 3 * (y * W + x1));
        return part;
    }

    int InputCount(const std::string& prefix) {
        std::ifstream in(home / "input.log");
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.rfind(prefix, 0) == 0;
        return count;
    }

    static inline XServer xServer;
    static inline std::string ffmpeg;
    std::string artefacts;
};

TEST_F(NowPlayingOnScreen, PlaysTheLibraryWithTheFingerAndTheKeys) {
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForSetting("CurrentTitle", "\"Amber\"")) << "the last track is restored";

    // Next and previous change the track and its texts.
    Tap(at::Next, at::ButtonRow);
    EXPECT_TRUE(WaitForSetting("CurrentTitle", "\"Birch\""));
    Tap(at::Previous, at::ButtonRow);
    EXPECT_TRUE(WaitForSetting("CurrentTitle", "\"Amber\""));

    // Play/pause pauses the real player.
    ASSERT_TRUE(WaitForSetting("Status", "dword:00000000"));
    Tap(at::Play, at::ButtonRow);
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000001"));
    EXPECT_TRUE(WaitUntil([&] { return LoggedExactly("paused"); }));

    // 1. The cover view: the cover and its reflection, the texts, the control bar.
    const std::vector<uint8_t> cover = Screenshot("cover_view");
    ASSERT_FALSE(cover.empty());
    EXPECT_GT(Colours(cover, 100, 200, 380, 400), 4u) << "the album's folder.jpg in the cover's place";
    EXPECT_GT(Lit(cover, 0, 32, W, 32 + at::PanelHeight), 200) << "the three texts";
    EXPECT_GT(Lit(cover, at::Play - 40, at::BarTop, at::Play + 40, at::BarTop + 60), 100) << "the play button";
    EXPECT_GT(Lit(cover, at::VolumeX, 762, at::VolumeX + at::VolumeWidth, 790, 60), 200) << "the volume bar";

    // 2. A tap on the cover opens the information panel.
    Tap(W / 2, 450);
    const std::vector<uint8_t> panel = Screenshot("information_panel");
    ASSERT_FALSE(panel.empty());
    EXPECT_GT(Lit(panel, 0, at::PanelHeight + 32, 64, 2 * at::PanelHeight + 32, 60), 100) << "the repeat button";
    EXPECT_GT(Lit(panel, W - 64, at::PanelHeight + 32, W, 2 * at::PanelHeight + 32, 60), 100) << "the shuffle button";
    EXPECT_GT(Lit(panel, at::ProgressX, 150, at::ProgressX + at::ProgressWidth, 190, 60), 100) << "the progress bar";
    EXPECT_NE(Crop(panel, 0, 120, W, 200), Crop(cover, 0, 120, W, 200));

    // Dragging the progress knob seeks the player to where it is let go.
    size_t logged = LogMessages().size();
    const int knob = at::ProgressX + 2;  // a few seconds in: the knob is near the start
    Drag(knob, at::ProgressKnobRow, at::ProgressX + at::ProgressWidth / 2, at::ProgressKnobRow);
    EXPECT_TRUE(WaitUntil([&] { return !SeeksLogged(logged).empty(); }));
    EXPECT_EQ(SeeksLogged(logged), std::vector<int>{TrackSeconds / 2});

    // Right held seeks 5, 10, 15 s ahead, once, on release.
    logged = LogMessages().size();
    const int downsBefore = InputCount("256 39 ");
    ASSERT_EQ(Xdo({"keydown", "Right", "sleep", "1.2"}), 0);
    const int downs = InputCount("256 39 ") - downsBefore;
    EXPECT_TRUE(SeeksLogged(logged).empty()) << "nothing seeks while the key is held";
    ASSERT_EQ(Xdo({"keyup", "Right"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return !SeeksLogged(logged).empty(); }));
    EXPECT_GE(downs, 3) << "the key repeats";
    const int expected = std::min(TrackSeconds / 2 + 5 * InputCount("256 39 ") - 5 * downsBefore, TrackSeconds);
    EXPECT_EQ(SeeksLogged(logged), std::vector<int>{expected});

    // Dragging the volume knob changes the volume and saves it.
    const int volumeKnob = at::VolumeX + at::VolumeWidth * 80 / 100;
    Drag(volumeKnob, at::VolumeKnobRow, at::VolumeX + at::VolumeWidth / 2, at::VolumeKnobRow);
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:00000032"));

    // 3. The corner button turns the cover over to the album's track list.
    Tap(at::CornerX, at::CornerY);
    const std::vector<uint8_t> list = Screenshot("track_list");
    ASSERT_FALSE(list.empty());
    EXPECT_GT(Lit(list, 60, at::ListTop, 200, at::ListTop + 150, 60), 200) << "the album's rows with their titles";
    EXPECT_LT(Colours(list, 100, 450, 380, 650), 4u) << "no cover behind the list";
    EXPECT_GT(Lit(list, 36, at::ListTop + 16, 64, at::ListTop + 48, 60), 20) << "the marker of the current row";
    EXPECT_GT(Colours(list, W - 120, 42, W - 10, 95), 20u) << "the small cover in the corner";
    // A tap on a row plays that track.
    Tap(W / 2, at::ListTop + 2 * at::RowHeight + at::RowHeight / 2);
    EXPECT_TRUE(WaitForSetting("CurrentTitle", "\"Cedar\""));
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000000"));

    // Back to the cover; repeat cycles to 2 and shuffle turns on, both saved.
    Tap(at::CornerX, at::CornerY);
    std::this_thread::sleep_for(800ms);
    Tap(at::Repeat, at::BandMiddle);
    EXPECT_TRUE(WaitForSetting("RepeatAlbum", "hex(4):01"));
    Tap(at::Repeat, at::BandMiddle);
    EXPECT_TRUE(WaitForSetting("RepeatAlbum", "hex(4):02"));
    Tap(at::Shuffle, at::BandMiddle);
    EXPECT_TRUE(WaitForSetting("PlayShuffle", "hex(4):01"));
    Tap(at::Play, at::ButtonRow);  // a still frame
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000001"));
    std::this_thread::sleep_for(700ms);
    std::vector<uint8_t> before;
    {
        const std::string path = artefacts + "/before_restart.png";
        ASSERT_EQ(Ctl({"snapshot", path}), 0);
        int w = 0, h = 0;
        ASSERT_TRUE(qmv::platform::ReadPngFile(path, before, w, h));
    }
    StopProgram();

    // Still set after a restart, and shown with the same frames.
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForSetting("CurrentTitle", "\"Cedar\""));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(Setting("RepeatAlbum"), "hex(4):02");
    EXPECT_EQ(Setting("PlayShuffle"), "hex(4):01");
    std::vector<uint8_t> after;
    {
        const std::string path = artefacts + "/after_restart.png";
        ASSERT_EQ(Ctl({"snapshot", path}), 0);
        int w = 0, h = 0;
        ASSERT_TRUE(qmv::platform::ReadPngFile(path, after, w, h));
    }
    const int bandTop = at::PanelHeight + 32, bandBottom = 2 * at::PanelHeight + 32;
    EXPECT_EQ(Crop(after, 0, bandTop, 64, bandBottom), Crop(before, 0, bandTop, 64, bandBottom)) << "repeat frame 2";
    EXPECT_EQ(Crop(after, W - 64, bandTop, W, bandBottom), Crop(before, W - 64, bandTop, W, bandBottom))
        << "shuffle on";
    StopProgram();
}

}  // namespace
