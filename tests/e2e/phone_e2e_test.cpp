// The real program as a phone on an Xvfb: UPower and ModemManager from python-dbusmock on a
// private system bus, a generated track playing into a fake sink. The status bar shows the
// mock's battery, operator and signal; an incoming call pauses the music, and hanging up
// plays it again three seconds later.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus.h"
#include "platform/png_file.h"
#include "support/frames.h"
#include "support/private_bus.h"
#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;
using qmv::platform::BusValue;

namespace {

// Runs the program against mocked services and checks it from outside, through its settings file,
// its log and pictures of its frame. One X server serves the whole suite, while the buses, the
// track and the settings are made anew for each test. SetUp prepares the environment and the track
// to restore; StartServices then has to fill the mocks before Launch, so that start-up finds a
// battery and a registered modem. From there the test changes the call object, emits the matching
// signals and waits for the saved Status to go to 1 for paused and back to 0 for playing.
constexpr int W = 480, H = 800;
constexpr const char* MmRoot = "/org/freedesktop/ModemManager1";
constexpr const char* ModemPath = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* CallPath = "/org/freedesktop/ModemManager1/Call/1";
constexpr const char* VoiceInterface = "org.freedesktop.ModemManager1.Modem.Voice";

class PhoneOnScreen : public ::testing::Test, protected ProgramFolders {
protected:
    static void SetUpTestSuite() {
        xServer.Start(121);
        ffmpeg = FindProgram("ffmpeg");
    }
    static void TearDownTestSuite() { xServer.Stop(); }

    void SetUp() override {
        // A missing Xvfb skips the test, whereas a missing ffmpeg or xwd fails it. Either way the
        // test body does not run, so it can count on what SetUp prepares.
        if (xServer.xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(xServer.Running());
        ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is missing (it makes the track)";
        ASSERT_FALSE(xServer.xwd.empty()) << "xwd (x11-apps) is missing";
        ASSERT_TRUE(system.Running() && session.Running());
        LinkBuildSkin();
        // With sync=true the sink keeps to the clock, so the track plays in real time and is still
        // running when the call comes. The two bus addresses keep the program on the private
        // buses, away from those of the desktop.
        environment = ProgramEnvironment({{"DISPLAY", xServer.display},
                                          {"QMV_SYSFS", home / "sys"},
                                          {"QMV_DISPLAY", "sdl"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"DBUS_SYSTEM_BUS_ADDRESS", system.Address()},
                                          {"DBUS_SESSION_BUS_ADDRESS", session.Address()},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        artefacts = std::string(QMV_E2E_ARTEFACTS) + "/phone";
        std::filesystem::create_directories(artefacts);

        const std::string album = root / "Music/Album";
        std::filesystem::create_directories(album);
        ASSERT_EQ(RunToEnd(ffmpeg,
                           {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=120", "-ac", "1", "-ar", "22050", "-c:a", "libmp3lame",
                            "-b:a", "32k", "-metadata", "title=Long Tone", album + "/01 Long Tone.mp3"},
                           environment),
                  0);
        // Has to be on disk before Launch, as it decides what the start restores. Backslashes are
        // escaped twice: four in this source are two in the file, which stand for one in the path.
        WriteHive("\"DebugOn\"=hex(4):01\n"
                  "\"SaveLastMusic\"=hex(4):01\n"
                  "\"ResumeAfterCall\"=hex(4):01\n"
                  "\"LastFolder\"=\"\\\\Music\"\n"
                  "\"LastMusic\"=\"\\\\Music\\\\Album\\\\01 Long Tone.mp3\"\n");
    }

    void TearDown() override {
        // Released before the log is copied, so that lines written up to its end are in the copy.
        qmv.reset();
        // The program's log beside the screenshots, as text.
        std::ofstream out(artefacts + "/qmv.log");
        for (const std::string& line : ReadUtf16Lines(LogPath())) out << line << "\n";
    }

    // Starts both mocks, then fills them one call at a time. Each step runs only if the one before
    // it succeeded, so a false result means the mocks may be half filled and the program should
    // not be launched.
    bool StartServices() {
        upower = std::make_unique<DbusMock>(system, true, "upower");
        modem = std::make_unique<DbusMock>(system, true, "org.freedesktop.ModemManager1", MmRoot,
                                           "org.freedesktop.ModemManager1", true);
        if (!upower->Running() || !modem->Running()) return false;
        // The percentage is passed by itself and does not follow from the energies: 30 of 50 would
        // be 60 %, so a 57 in the log or the gauge comes from the percentage.
        bool ok = upower
                      ->Mock("/org/freedesktop/UPower", "SetupDisplayDevice",
                             {BusValue::UInt32(2), BusValue::UInt32(2), BusValue::Double(57), BusValue::Double(30),
                              BusValue::Double(50), BusValue::Double(0), BusValue::Int64(3600), BusValue::Int64(0),
                              BusValue::Boolean(true), BusValue::String("battery"), BusValue::UInt32(1)})
                      .ok;
        ok = ok && modem
                       ->Mock(MmRoot, "AddObject",
                              {BusValue::String(ModemPath), BusValue::String("org.freedesktop.ModemManager1.Modem"),
                               BusValue::StringVariantMap(
                                   {{"PowerState", BusValue::UInt32(3)},
                                    {"SignalQuality", BusValue::Struct({BusValue::UInt32(100), BusValue::Boolean(true)})},
                                    {"AccessTechnologies", BusValue::UInt32(0)}}),
                               BusValue::Array("(ssss)", {})})
                       .ok;
        // AddObject took a single interface for the modem, so the registration and voice
        // interfaces are added to the same path afterwards. The object has to exist by then.
        ok = ok && modem
                       ->Mock(ModemPath, "AddProperties",
                              {BusValue::String("org.freedesktop.ModemManager1.Modem.Modem3gpp"),
                               BusValue::StringVariantMap({{"RegistrationState", BusValue::UInt32(1)},
                                                           {"OperatorName", BusValue::String("Testnet")}})})
                       .ok;
        ok = ok && modem
                       ->Mock(ModemPath, "AddProperties",
                              {BusValue::String(VoiceInterface),
                               BusValue::StringVariantMap({{"Calls", BusValue::Array("o", {})}})})
                       .ok;
        return ok;
    }

    // The program's own picture of its next frame, kept as an artefact.
    std::vector<uint8_t> Snapshot(const std::string& name) {
        // Leaves the screen time to settle after the last change before the picture is asked for.
        std::this_thread::sleep_for(700ms);
        const std::string file = artefacts + "/" + name + ".png";
        std::string reply;
        EXPECT_EQ(Ctl({"snapshot", file}, &reply), 0) << reply;
        std::vector<uint8_t> frame;
        int w = 0, h = 0;
        EXPECT_TRUE(qmv::platform::ReadPngFile(file, frame, w, h));
        // A picture of another size comes back empty, because Lit counts with a fixed row width of
        // W and would read the wrong pixels. Callers check for empty first.
        if (w != W || h != H) return {};
        return frame;
    }
    // What the X server shows, as a PNG artefact.
    void ScreenDump(const std::string& name) {
        const std::string dump = home / (name + ".xwd");
        // A fatal assertion here leaves this helper but not the calling test, which goes on
        // without the picture.
        ASSERT_EQ(RunToEnd(xServer.xwd, {"-root", "-silent", "-out", dump}, environment), 0);
        XwdImage screen;
        ASSERT_TRUE(ReadXwd(dump, screen));
        std::vector<uint8_t> rgb;
        for (const Rgb& p : screen.pixels)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g), static_cast<uint8_t>(p.b)});
        EXPECT_TRUE(qmv::platform::WritePngFile(artefacts + "/" + name + "_screen.png", rgb.data(), screen.width,
                                                screen.height));
    }

    // The right and lower edges are exclusive: x to x + 1 and y to y + 1 is one pixel, as the
    // gauge loop uses it. A higher least asks for brighter pixels.
    static int Lit(const std::vector<uint8_t>& frame, int x0, int y0, int x1, int y1, int least = 200) {
        return LitPixels(frame, W, x0, y0, x1, y1, least);
    }

    // Emits the signal with the call's path as its one argument. It does not touch the Calls
    // property or the call object, so the object must be added before CallAdded is sent.
    bool EmitCall(const char* member) {
        return modem
            ->Mock(ModemPath, "EmitSignal",
                   {BusValue::String(VoiceInterface), BusValue::String(member), BusValue::String("o"),
                    BusValue::Array("v", {BusValue::Variant(BusValue::ObjectPath(CallPath))})})
            .ok;
    }
    // Takes ModemManager's call states; the test goes from 3 (ringing in) to 4 (active) and 7
    // (terminated).
    bool SetCallState(int32_t state) {
        return modem->SetAndAnnounce(CallPath, "org.freedesktop.ModemManager1.Call", "State", BusValue::Int32(state));
    }

    static inline XServer xServer;
    static inline std::string ffmpeg;
    // Declared before the mocks, so that the mocks are destroyed first, while their bus still
    // exists.
    PrivateBus system, session;
    std::unique_ptr<DbusMock> upower, modem;
    std::string artefacts;
};

TEST_F(PhoneOnScreen, StatusBarShowsTheServicesAndACallPausesAndResumes) {
    ASSERT_TRUE(StartServices());
    Launch();
    // Asks for the finished start-up and for a window the X server can find by its exact title,
    // since the later screen dump needs both.
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::string output;
            return StartedUp() &&
                   RunToEnd(xServer.xdotool, {"search", "--name", "^QMV$", "getwindowgeometry"}, environment,
                            &output) == 0 &&
                   output.find("Position: ") != std::string::npos;
        },
        30s))
        << "did not start";
    ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Long Tone\""; }, 20s)) << "the last track is restored";
    ASSERT_TRUE(WaitUntil([&] { return Setting("Status") == "dword:00000000"; }, 20s)) << "and plays";
    std::this_thread::sleep_for(1s);  // the screen has come in
    EXPECT_TRUE(LoggedStartingWith("Battery:57 0"));

    // The bar: the operator's name after the signal bars, the gauge filled to 57 %.
    const std::vector<uint8_t> bar = Snapshot("status_bar");
    ScreenDump("status_bar");
    ASSERT_FALSE(bar.empty());
    const int k = 2;                                          // two pixels a unit on 480 × 800
    EXPECT_GT(Lit(bar, 22 * k, k, 22 * k + 120, 15 * k), 20) << "the operator text";
    EXPECT_GT(Lit(bar, 1 * k, 2 * k, 21 * k, 13 * k, 150), 40) << "five signal bars";
    // With k = 2 the gauge starts at x = 480 - 36 = 444 and is read along row 16. The count runs
    // right from there and stops at the first dark pixel or the screen's edge.
    const int gaugeX = W - 18 * k, gaugeRow = 8 * k;
    int filled = 0;
    while (gaugeX + filled < W && Lit(bar, gaugeX + filled, gaugeRow, gaugeX + filled + 1, gaugeRow + 1, 300) == 1) ++filled;
    // Whole-number arithmetic gives 7 * 2 * 59 / 50 = 826 / 50 = 16 pixels, so 15 to 17 pass.
    EXPECT_NEAR(filled, (7 * k * (57 + 2)) / 50, 1) << "the gauge at 57 %";

    // A call comes in: the music pauses.
    ASSERT_TRUE(modem->Mock(MmRoot, "AddObject",
                            {BusValue::String(CallPath), BusValue::String("org.freedesktop.ModemManager1.Call"),
                             BusValue::StringVariantMap({{"State", BusValue::Int32(3)},
                                                         {"Number", BusValue::String("+4930123456")}}),
                             BusValue::Array("(ssss)", {})})
                    .ok);
    // Sent after the call object was added, so that a listener can read its State as soon as it
    // hears of the path.
    ASSERT_TRUE(EmitCall("CallAdded"));
    ASSERT_TRUE(WaitUntil([&] { return Setting("Status") == "dword:00000001"; })) << "paused for the call";
    ASSERT_TRUE(SetCallState(4));  // answered
    // A state that should stay as it is cannot be waited for, so the test lets a second pass and
    // looks again: answering must not start the music.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Setting("Status"), "dword:00000001");

    // Hung up: three seconds later it plays again.
    ASSERT_TRUE(SetCallState(7));
    ASSERT_TRUE(EmitCall("CallDeleted"));
    // Taken after both calls have returned, so the program may have begun its three seconds
    // slightly earlier. That is why the lower bound below is 2900 ms and not 3000.
    const auto hungUp = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(Setting("Status"), "dword:00000001") << "not before three seconds";
    // The 2200 ms already slept count too, so the music has about eight seconds from hanging up to
    // come back.
    ASSERT_TRUE(WaitUntil([&] { return Setting("Status") == "dword:00000000"; }, 6s)) << "resumed after the call";
    EXPECT_GE(std::chrono::steady_clock::now() - hungUp, 2900ms);

    // The call put the window aside for the phone application; what the server shows now.
    ScreenDump("after_call");

    StopProgram();
}

}  // namespace
