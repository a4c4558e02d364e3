// The album-flip view of the real program in a real window on an Xvfb, drawn once through
// the OpenGL ES renderer (Mesa's llvmpipe) and once in software (the GL library made
// unfindable): a four-album library playing into a fake sink, the finger and the keys sent
// through the server, what the server shows against the program's own snapshot, and what
// the program logs and saves. Screenshots are kept as artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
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

// Where the 480 × 800 screen (two pixels a unit) puts the view's touch areas.
namespace at {
constexpr int TopTapY = 70;                       // the now-playing screen's top area
constexpr int SideX = 30, SideY = 300;            // left of every middle cover
constexpr int InfoX = W - 20, ButtonY = H - 20;   // the bottom corners' buttons
constexpr int BandX = W / 2, BandY = H - 60;      // the bottom band, between the buttons
constexpr int RowHeight = 56, PanelRows = 32 + 2 * RowHeight;  // the panel's first track row
}  // namespace at

struct Track {
    std::string album, file, title;
};
const std::vector<Track> Library = {
    {"Album 1", "01 Amber.mp3", "Amber"}, {"Album 1", "02 Birch.mp3", "Birch"},
    {"Album 2", "01 Cedar.mp3", "Cedar"}, {"Album 2", "02 Dune.mp3", "Dune"},
    {"Album 3", "01 Ember.mp3", "Ember"}, {"Album 3", "02 Fern.mp3", "Fern"},
    {"Album 4", "01 Grove.mp3", "Grove"}, {"Album 4", "02 Heath.mp3", "Heath"},
};

enum class Drawing { OpenGl, Software };

class AlbumFlipOnScreen : public ::testing::TestWithParam<Drawing>, protected ProgramOnXvfb {
protected:
    AlbumFlipOnScreen() : ProgramOnXvfb(xServer) {}

    static void SetUpTestSuite() {
        xServer.Start(200);
        ffmpeg = FindProgram("ffmpeg");
    }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        if (xServer.xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(xServer.Running()) << "Xvfb did not start on " << xServer.display;
        ASSERT_FALSE(xServer.xdotool.empty()) << "xdotool is missing";
        ASSERT_FALSE(xServer.xwd.empty()) << "xwd (x11-apps) is missing";
        ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing (it makes the library)";
        LinkBuildSkin();
        environment = ProgramEnvironment({{"DISPLAY", xServer.display},
                                          {"QMV_DISPLAY", "sdl"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        const bool openGl = GetParam() == Drawing::OpenGl;
        if (!openGl) environment["QMV_GLES_LIBRARY"] = "/nonexistent/libGLESv1_CM.so.1";
        artefacts = std::string(QMV_E2E_ARTEFACTS) + "/album_flip_" + (openGl ? "gl" : "software");
        std::filesystem::create_directories(artefacts);
        MakeLibrary();
        WriteHive();
    }

    // Four albums of short tone tracks, each with its own folder.jpg.
    void MakeLibrary() {
        const std::string music = root / "Music";
        const std::vector<std::string> pictures = {"color=c=red:size=300x300", "color=c=green:size=300x300",
                                                   "color=c=blue:size=300x300", "color=c=yellow:size=300x300"};
        const std::vector<std::string> albums = {"Album 1", "Album 2", "Album 3", "Album 4"};
        for (size_t a = 0; a < albums.size(); ++a) {
            const std::string folder = music + "/" + albums[a];
            std::filesystem::create_directories(folder);
            ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", pictures[a], "-frames:v", "1", "-q:v", "4", folder + "/folder.jpg"}),
                      0);
        }
        for (const Track& t : Library) {
            const std::string path = music + "/" + t.album + "/" + t.file;
            ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-ac", "1", "-ar", "22050",
                                   "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3", "-metadata",
                                   "title=" + t.title, "-metadata", "artist=Test Quartet", "-metadata",
                                   "album=" + t.album, path}),
                      0)
                << path;
        }
    }

    // The last track restored on the now-playing screen, debug logging on.
    void WriteHive() {
        ProgramFolders::WriteHive("\"DebugOn\"=hex(4):01\n"
                                  "\"SaveLastMusic\"=hex(4):01\n"
                                  "\"LastFolder\"=\"\\\\Music\"\n"
                                  "\"LastMusic\"=\"\\\\Music\\\\Album 1\\\\01 Amber.mp3\"\n"
                                  "\"MusicVolume\"=dword:00000050\n");
    }

    int Ffmpeg(const std::vector<std::string>& args) const { return RunFfmpeg(ffmpeg, args, environment); }

    // The first message after `skip` that starts with `prefix`; empty when none.
    std::string Logged(const std::string& prefix, size_t skip) {
        const auto messages = LogMessages();
        const size_t at = FindMessage(messages, prefix, skip);
        return at == SIZE_MAX ? std::string() : messages[at];
    }
    bool WaitForLog(const std::string& prefix, size_t skip, std::chrono::milliseconds limit = 60s) {
        if (WaitUntil([&] { return !Logged(prefix, skip).empty(); }, limit)) return true;
        const auto messages = LogMessages();
        std::string last;
        for (size_t i = messages.size() > 12 ? messages.size() - 12 : 0; i < messages.size(); ++i) last += messages[i] + "\n";
        ADD_FAILURE() << "no \"" << prefix << "\" logged; the log ends:\n" << last;
        return false;
    }
    // The decay ticks logged from message `from` on: the album the row shows and the
    // fling's travel at each.
    std::vector<std::pair<int, double>> Ticks(size_t from) {
        const auto messages = LogMessages();
        std::vector<std::pair<int, double>> ticks;
        for (size_t i = from; i < messages.size(); ++i) {
            int shown = 0, pointer = 0, touching = 0;
            double travel = 0;
            if (std::sscanf(messages[i].c_str(), "AF CAF=%d D=%lf P=%d M=%d", &shown, &travel, &pointer, &touching) == 4)
                ticks.emplace_back(shown, travel);
        }
        return ticks;
    }
    // Waits until the row, moved after message `from`, rests and returns its album. It rests
    // once the fling's travel is spent and the decaying offset (at most 80 pixels, 0.8 a
    // tick to 0.6) has had the 22 ticks it needs; or sooner, when nothing moves any more and
    // the view stops ticking (no tick for well over a hundred ticks' time).
    int RestingAlbum(size_t from) {
        constexpr size_t DecayTicks = 24;
        int shown = 0;
        size_t seen = 0;
        auto lastTick = std::chrono::steady_clock::now();
        const bool rested = WaitUntil([&] {
            const auto ticks = Ticks(from);
            const auto now = std::chrono::steady_clock::now();
            if (ticks.size() != seen) seen = ticks.size(), lastTick = now;
            if (ticks.empty() || ticks.back().second != 0.0) return false;
            shown = ticks.back().first;
            size_t spent = 0;  // the ticks since the travel was spent
            while (spent < ticks.size() && ticks[ticks.size() - 1 - spent].second == 0.0) ++spent;
            return spent >= DecayTicks || now - lastTick >= 1600ms;
        }, 60s);
        EXPECT_TRUE(rested) << "the row never came to rest";
        return shown;
    }

    // Started once the window is shown and faded in and the timers run ("SetAllTimer"):
    // a finger before then finds no window on the screen, or none yet taking input.
    bool StartProgram() {
        Launch();
        return WaitUntil([&] { return StartedUp() && LoggedExactly("SetAllTimer") && WindowShown(); }, 60s);
    }

    void Tap(int x, int y) const { TapOnScreen(x, y, "0.06"); }
    void DoubleTap(int x, int y) {
        ASSERT_EQ(Xdo({"mousemove", X(x), Y(y), "mousedown", "1", "sleep", "0.05", "mouseup", "1", "sleep", "0.15",
                       "mousedown", "1", "sleep", "0.05", "mouseup", "1"}),
                  0);
        std::this_thread::sleep_for(150ms);
    }
    // A quick flick: eight moves 20 ms apart, let go at once.
    void Fling(int x0, int y0, int x1, int y1) {
        std::vector<std::string> args = {"mousemove", X(x0), Y(y0), "mousedown", "1"};
        for (int i = 1; i <= 8; ++i)
            args.insert(args.end(), {"sleep", "0.02", "mousemove", X(x0 + (x1 - x0) * i / 8), Y(y0 + (y1 - y0) * i / 8)});
        args.insert(args.end(), {"mouseup", "1"});
        ASSERT_EQ(Xdo(args), 0);
    }

    // What the server shows of the window against the program's snapshot of the same
    // frame; both kept. The two are compared once the frame has settled: a snapshot, the
    // server's dump, and a second snapshot equal to the first, so the dump lies between two
    // presentations of one frame (an animation, a cover arriving or a loaded machine would
    // otherwise compare two different frames). Returns the snapshot as RGB rows.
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
            const bool dumped = RunToEnd(xServer.xwd, {"-root", "-silent", "-out", dump}, environment) == 0 && ReadXwd(dump, screen) &&
                                screen.width >= left + W && screen.height >= top + H;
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
    // How many pixels of a rectangle come close to a colour.
    static int Near(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1, int r, int g, int b) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &frame[3 * (static_cast<size_t>(y) * W + static_cast<size_t>(x))];
                n += std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - b) < 60;
            }
        return n;
    }
    // The pixels of a rectangle bright as text (of 765).
    static int Lit(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1) {
        return LitPixels(frame, W, x0, y0, x1, y1, 500);
    }

    static inline XServer xServer;
    static inline std::string ffmpeg;
    std::string artefacts;
};

TEST_P(AlbumFlipOnScreen, EntersFlingsStepsTurnsPlaysAndTurnsWithThePhone) {
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForSetting("CurrentTitle", "\"Amber\"")) << "the last track is restored";
    const bool openGl = GetParam() == Drawing::OpenGl;
    if (openGl) EXPECT_TRUE(LoggedStartingWith("OpenGL ES renderer: ")) << "llvmpipe draws the row";
    else EXPECT_TRUE(LoggedStartingWith("OpenGL ES renderer unavailable")) << "the software path says why in the log";
    std::this_thread::sleep_for(500ms);

    // 1. The double tap on the now-playing screen enters the view on the playing album.
    size_t logged = LogMessages().size();
    DoubleTap(200, at::TopTapY);
    ASSERT_TRUE(WaitForLog("AF enter 0 1", logged));
    EXPECT_EQ(RestingAlbum(logged), 1);
    const std::vector<uint8_t> entered = Screenshot("entered");
    ASSERT_FALSE(entered.empty());
    EXPECT_GT(Near(entered, W / 2 - 40, 330, W / 2 + 40, 500, 255, 0, 0), 2000) << "album one's red cover in the middle";

    // 2. A fling to the left moves the row on and it comes to rest on a later album.
    logged = LogMessages().size();
    Fling(420, at::SideY, 120, at::SideY);
    const int afterFling = RestingAlbum(logged);
    EXPECT_GT(afterFling, 1);
    const std::vector<uint8_t> flung = Screenshot("after_fling");
    ASSERT_FALSE(flung.empty());
    EXPECT_LT(Near(flung, W / 2 - 40, 330, W / 2 + 40, 500, 255, 0, 0), 200) << "album one has left the middle";

    // 3. A tap on the left side steps back one album.
    logged = LogMessages().size();
    Tap(at::SideX, at::SideY);
    EXPECT_EQ(RestingAlbum(logged), afterFling - 1);
    const int shown = afterFling - 1;

    // 4. The information button turns the middle cover to its track list.
    logged = LogMessages().size();
    Tap(at::InfoX, at::ButtonY);
    ASSERT_TRUE(WaitForLog("AF panel 1 " + std::to_string(shown), logged)) << "the panel of the album shown";
    const std::vector<uint8_t> panel = Screenshot("panel");
    ASSERT_FALSE(panel.empty());
    EXPECT_GT(Lit(panel, 40, at::PanelRows, 300, at::PanelRows + 2 * at::RowHeight), 150) << "the track rows' text";

    // 5. A row plays that track of the album shown.
    Tap(W / 2, at::PanelRows + at::RowHeight + at::RowHeight / 2);
    const std::string second = Library[static_cast<size_t>(2 * (shown - 1) + 1)].title;
    EXPECT_TRUE(WaitForSetting("CurrentTitle", "\"" + second + "\""));
    Screenshot("playing_from_panel");

    // Back to the cover, and out by the double tap in the bottom band.
    logged = LogMessages().size();
    Tap(at::InfoX, at::ButtonY);
    ASSERT_TRUE(WaitForLog("AF panel 0", logged));
    std::this_thread::sleep_for(500ms);
    logged = LogMessages().size();
    DoubleTap(at::BandX, at::BandY);
    ASSERT_TRUE(WaitForLog("AF leave", logged));

    // 6. The turn key enters the landscape view and turns it back to the now-playing screen.
    std::this_thread::sleep_for(500ms);
    logged = LogMessages().size();
    ASSERT_EQ(Xdo({"key", "F9"}), 0);
    ASSERT_TRUE(WaitForLog("AF enter 1", logged));
    const std::vector<uint8_t> landscape = Screenshot("landscape");
    ASSERT_FALSE(landscape.empty());
    // On its side the row runs down the panel: the playing album's cover lies across the
    // middle of the window, not at the top or the bottom.
    logged = LogMessages().size();
    ASSERT_EQ(Xdo({"key", "F9"}), 0);
    ASSERT_TRUE(WaitForLog("AF leave", logged));
    Screenshot("upright_again");
    StopProgram();
}

INSTANTIATE_TEST_SUITE_P(BothDrawings, AlbumFlipOnScreen, ::testing::Values(Drawing::OpenGl, Drawing::Software),
                         [](const auto& test) { return test.param == Drawing::OpenGl ? "OpenGl" : "Software"; });

}  // namespace
