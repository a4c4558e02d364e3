// What a new user meets in the first minutes, through the real program off screen: its
// frames (qmvctl snapshot, kept as artefacts in e2e_artefacts/first_minutes/), its log, its
// settings hive and its cache files, with a library made by ffmpeg and lame in the test and
// played by the real player into a sink that keeps time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

// The off-screen display: 480 x 800 at 192 dpi, two pixels a unit.
constexpr int W = 480, H = 800, K = 2;
// The music list's rows are drawn from 48k, 28k high; taps count from 50k.
constexpr int RowHeight = 28 * K, FirstRowTop = 48 * K;
// The bottom bar: its button row 44k above the bottom, the left button at 10k.
constexpr int ButtonRowY = H - 44 * K, LeftButtonX = 10 * K;
// The information panel's progress bar on this screen with one-line texts (panel 86 pixels):
// 96 units wide, centred, its rows 157 to 165; the elapsed time ends 5k left of it and the
// remaining time begins 4k right of it.
constexpr int BarX = 144, BarWidth = 192, BarY = 157, BarHeight = 8;

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int Brightness(int x, int y) const { return qmv::test::Brightness(rgb, width, x, y); }
    bool SamePixel(int x0, int y0, int x1, int y1) const {
        const uint8_t* a = &rgb[3 * (static_cast<size_t>(y0) * static_cast<size_t>(width) + static_cast<size_t>(x0))];
        const uint8_t* b = &rgb[3 * (static_cast<size_t>(y1) * static_cast<size_t>(width) + static_cast<size_t>(x1))];
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
    // Mean brightness (0..765) of a rectangle.
    double Mean(int x0, int y0, int x1, int y1) const {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += Brightness(x, y);
        return sum / ((x1 - x0) * (y1 - y0));
    }
    // Pixels brighter than `least` in a rectangle.
    int Lit(int x0, int y0, int x1, int y1, int least = 150) const {
        return LitPixels(rgb, width, x0, y0, x1, y1, least);
    }
};

class FirstMinutes : public ::testing::Test, protected ProgramFolders {
protected:
    static void SetUpTestSuite() {
        ffmpeg = FindProgram("ffmpeg");
        lame = FindProgram("lame");
    }

    void SetUp() override {
        if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing (it makes the library)";
        LinkBuildSkin();
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"}});
        artefacts = std::string(QMV_E2E_ARTEFACTS) + "/first_minutes";
        std::filesystem::create_directories(artefacts);
    }

    // A tone track with ID3 tags, `seconds` long.
    void Track(const std::string& relative, const std::string& title, int seconds, int number = 1) {
        const std::string path = root / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(Run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=" + std::to_string(300 + 50 * number) + ":duration=" + std::to_string(seconds),
                               "-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "3",
                               "-metadata", "title=" + title, "-metadata", "artist=Test Trio", "-metadata",
                               "track=" + std::to_string(number), path}),
                  0)
            << path;
    }
    void BlackCover(const std::string& folder) {
        ASSERT_EQ(Run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "color=black:size=320x320", "-frames:v", "1", root / (folder + "/folder.jpg")}),
                  0);
    }

    // The settings: debug logging on and the given values (each a "name"=value line's tail).
    using ProgramFolders::WriteHive;
    void WriteHive(const std::map<std::string, std::string>& values) const {
        std::string lines = "\"DebugOn\"=hex(4):01\n";
        for (const auto& [name, value] : values) lines += "\"" + name + "\"=" + value + "\n";
        WriteHive(lines);
    }
    static std::string DevicePath(const std::string& path) {
        std::string out = "\"";
        for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out + "\"";
    }

    int Run(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr) {
        return RunToEnd(program, args, environment, output, 120s);
    }
    // Started: the window answers and the first frame has faded in.
    void StartProgram(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = environment;
        for (const auto& [name, value] : extra) env[name] = value;
        // Each run's log on its own: what a test reads is this run's.
        std::filesystem::remove(LogPath());
        Launch(env);
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly("SetAllTimer") && Ctl({"find"}) == 0; }, 20s))
            << "the program did not start";
        std::this_thread::sleep_for(900ms);  // the fades settle
    }
    Frame Snapshot(const std::string& name) {
        Frame frame;
        const std::string path = artefacts + "/" + name + ".png";
        std::string reply;
        EXPECT_EQ(Ctl({"snapshot", path}, &reply), 0) << reply;
        EXPECT_TRUE(qmv::platform::ReadPngFile(path, frame.rgb, frame.width, frame.height)) << path;
        EXPECT_EQ(frame.width, W);
        EXPECT_EQ(frame.height, H);
        if (frame.width != W || frame.height != H) frame = Frame{W, H, std::vector<uint8_t>(3 * W * H, 0)};
        return frame;
    }

    // A finger's tap on the window: held 120 ms.
    void Tap(int x, int y) const { TapThroughSocket(x, y, 120ms); }

    static inline std::string ffmpeg, lame;
    std::string artefacts;
};

// A music list frame: white rows under the blue-grey top bar, not the black now-playing
// screen.
void ExpectMusicList(const Frame& frame, const std::string& what) {
    EXPECT_GT(frame.Mean(0, FirstRowTop, W, FirstRowTop + 4 * RowHeight), 600) << what << ": not the music list";
}

TEST_F(FirstMinutes, ANewFolderOpensOnTheMusicListWithNothingClaimingToPlay) {
    Track("Old/01 Gone.mp3", "Gone", 3);
    Track("Old/02 Kept.mp3", "Kept", 3);
    Track("New/Album/01 Fresh.mp3", "Fresh", 3);
    std::filesystem::remove(root / "Old/01 Gone.mp3");
    struct Case {
        std::string name;
        std::optional<std::string> lastMusic;
    };
    const std::vector<Case> cases = {{"new_folder_start", "\\Old\\02 Kept.mp3"},  // not in the new library
                                     {"last_track_gone", "\\New\\Album\\00 Deleted.mp3"},
                                     {"no_last_track", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> values = {{"SaveLastMusic", "hex(4):01"},
                                                     {"LastFolder", DevicePath("\\New")}};
        if (c.lastMusic) values["LastMusic"] = DevicePath(*c.lastMusic);
        WriteHive(values);
        StartProgram();
        const Frame frame = Snapshot(c.name);
        ExpectMusicList(frame, c.name);
        // Nothing was handed to the player, so nothing says it plays: no Status, no title.
        const auto messages = LogMessages();
        for (const auto& m : messages) EXPECT_NE(m.rfind("Play:", 0), 0u) << m;
        EXPECT_NE(Setting("Status"), "dword:00000000");
        // A tap on the list's row starts the track there, and the now-playing screen opens.
        Tap(W / 2, FirstRowTop + RowHeight / 2 + 2 * K);
        EXPECT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Fresh\""; })) << Setting("CurrentTitle");
        StopProgram();
    }
}

TEST_F(FirstMinutes, TheCreditLineRunsBelowTheBottomButtons) {
    Track("Music/A/01 One.mp3", "One", 3);
    WriteHive({{"LastFolder", DevicePath("\\Music")}});
    StartProgram();
    const Frame frame = Snapshot("credit_line");
    // Between the Back and Quit buttons (no Now Playing button before a track started) the
    // bottom bar is one column stretched across: any row there that differs from the bar at
    // the right edge holds the credit line, which begins at x 0 and passes under the Back
    // button. Its first such row lies below the buttons' bottom.
    // The buttons' bottom as drawn: the lowest row where the Quit button (at the right, clear
    // of the credit line) differs from the bar beside it.
    const int quitX = W - 10 * K - 20;
    int buttonsBottom = -1;
    for (int y = ButtonRowY; y < H; ++y)
        if (!frame.SamePixel(quitX, y, W - 3, y)) buttonsBottom = y + 1;
    ASSERT_GT(buttonsBottom, ButtonRowY) << "no Quit button";
    int firstCreditRow = -1;
    for (int y = ButtonRowY; y < H && firstCreditRow < 0; ++y)
        for (int x = LeftButtonX + 66 * K + 4; x < W / 2 + 40; ++x)
            if (!frame.SamePixel(x, y, W - 3, y)) {
                firstCreditRow = y;
                break;
            }
    ASSERT_GE(firstCreditRow, 0) << "no credit line in the gap between the buttons";
    EXPECT_GE(firstCreditRow, buttonsBottom) << "the credit line crosses the buttons";
    StopProgram();
}

TEST_F(FirstMinutes, APressLowInARowDarkensTheRowItStarts) {
    Track("Music/A/01 First.mp3", "First", 3, 1);
    Track("Music/A/02 Second.mp3", "Second", 3, 2);
    Track("Music/A/03 Third.mp3", "Third", 3, 3);
    WriteHive({{"LastFolder", DevicePath("\\Music")}});
    StartProgram();
    // y 153: the top of drawn row 1 (152..208), which a tap still counts to row 0 (100..156).
    const int y = FirstRowTop + RowHeight + 1;
    const Frame before = Snapshot("row_unpressed");
    Press(W - 40, y);
    std::this_thread::sleep_for(300ms);
    const Frame pressed = Snapshot("row_pressed_low");
    const double row0 = pressed.Mean(W - 60, FirstRowTop + 4, W - 20, FirstRowTop + RowHeight - 4);
    const double row1 = pressed.Mean(W - 60, FirstRowTop + RowHeight + 4, W - 20, FirstRowTop + 2 * RowHeight - 4);
    const double plain1 = before.Mean(W - 60, FirstRowTop + RowHeight + 4, W - 20, FirstRowTop + 2 * RowHeight - 4);
    EXPECT_LT(row0, row1 - 100) << "row 0 is the darkened one";
    EXPECT_NEAR(row1, plain1, 10) << "row 1 stays as drawn";
    Release(W - 40, y);
    EXPECT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"First\""; })) << Setting("CurrentTitle");
    StopProgram();
}

TEST_F(FirstMinutes, TheInformationPanelIsSavedAsItIsAtTheEnd) {
    Track("Music/A/01 One.mp3", "One", 5);
    // The last run left the panel open; starting a track from the list closes it.
    WriteHive({{"LastFolder", DevicePath("\\Music")}, {"LastShowSlide", "hex(4):01"}});
    StartProgram();
    Tap(W / 2, FirstRowTop + RowHeight / 2 + 2 * K);
    ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"One\""; }));
    StopProgram();
    const std::string slide = Setting("LastShowSlide");
    EXPECT_TRUE(slide == "hex(4):00" || slide == "dword:00000000") << "LastShowSlide is " << slide;
}

TEST_F(FirstMinutes, TheProgressKnobStopsShortOfTheTimesAtBothEnds) {
    Track("Music/A/01 Long.mp3", "Long", 30);
    BlackCover("Music/A");
    // Restored paused at the start with the information panel open, on a black cover, so
    // that only the texts, the bar and the knob are lit in the band.
    WriteHive({{"LastFolder", DevicePath("\\Music")}, {"SaveLastMusic", "hex(4):01"},
               {"LastMusic", DevicePath("\\Music\\A\\01 Long.mp3")}, {"LastPaused", "hex(4):01"},
               {"LastShowSlide", "hex(4):01"}});
    StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Long\""; }));
    std::this_thread::sleep_for(600ms);
    const int top = BarY - 8, bottom = BarY + BarHeight + 8;  // the knob's rows and a margin
    const Frame left = Snapshot("knob_at_start");
    EXPECT_GT(left.Lit(BarX - 5 * K - 20, top, BarX - 5 * K, bottom), 20) << "the elapsed time";
    EXPECT_GT(left.Lit(BarX - 4, top, BarX + 4, bottom), 20) << "the knob at the bar's start";
    EXPECT_EQ(left.Lit(BarX - 5 * K + 1, top, BarX - 3 * K, bottom, 90), 0)
        << "the knob reaches into the elapsed time";

    // The knob dragged to the end and held there: the bar's end, the remaining time beside it.
    Press(BarX, BarY + 4);
    for (int x = BarX + 40; x <= BarX + BarWidth + 60; x += 40) {
        std::this_thread::sleep_for(40ms);
        MoveTo(x, BarY + 4);
    }
    std::this_thread::sleep_for(400ms);
    const Frame right = Snapshot("knob_at_end");
    const int barEnd = BarX + BarWidth;
    EXPECT_GT(right.Lit(barEnd - 4, top, barEnd + 4, bottom), 20) << "the knob at the bar's end";
    EXPECT_GT(right.Lit(barEnd + 4 * K, top, barEnd + 4 * K + 20, bottom), 20) << "the remaining time";
    EXPECT_EQ(right.Lit(barEnd + 3 * K, top, barEnd + 4 * K, bottom, 90), 0)
        << "the knob reaches into the remaining time";
    Release(BarX + BarWidth / 2, BarY + 200);  // let go off the bar: no seek
    StopProgram();
}

TEST_F(FirstMinutes, NextAlbumOnTheLastAlbumKeepsAPause) {
    Track("Music/A/01 Alpha.mp3", "Alpha", 20);
    Track("Music/B/01 Bravo.mp3", "Bravo", 20);
    struct Case {
        std::string paused, repeat, statusAfter;
    };
    // Paused stays paused in every mode; playing pauses at the wrap only with repeat off.
    for (const Case& c : {Case{"hex(4):01", "hex(4):00", "dword:00000001"}, {"hex(4):01", "hex(4):01", "dword:00000001"},
                          {"hex(4):00", "hex(4):00", "dword:00000001"}, {"hex(4):00", "hex(4):01", "dword:00000000"}}) {
        SCOPED_TRACE("LastPaused " + c.paused + " RepeatAlbum " + c.repeat);
        WriteHive({{"LastFolder", DevicePath("\\Music")}, {"SaveLastMusic", "hex(4):01"},
                   {"LastMusic", DevicePath("\\Music\\B\\01 Bravo.mp3")}, {"LastPaused", c.paused},
                   {"RepeatAlbum", c.repeat}});
        StartProgram();
        ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Bravo\""; }));
        ASSERT_EQ(Ctl({"post", "256", "113"}), 0);  // F2
        ASSERT_EQ(Ctl({"post", "257", "113"}), 0);
        EXPECT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Alpha\""; })) << "wrapped to the first album";
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Setting("Status"), c.statusAfter);
        StopProgram();
    }
}

// Both platform generations through the real player: a restored position is applied, and a
// track's end plays the next one; after the queue's last track its first waits, paused.
TEST_F(FirstMinutes, BothGenerationsRestoreThePositionAndPlayOn) {
    Track("Music/A/01 Long.mp3", "Long", 8, 1);
    Track("Music/A/02 Short.mp3", "Short", 3, 2);
    for (const char* version : {"5.1", "5.2"}) {
        SCOPED_TRACE(std::string("QMV_OS_VERSION=") + version);
        WriteHive({{"LastFolder", DevicePath("\\Music")}, {"SaveLastMusic", "hex(4):01"},
                   {"LastMusic", DevicePath("\\Music\\A\\01 Long.mp3")}, {"LastPaused", "hex(4):00"},
                   {"LastDuration", "dword:00000005"}});
        StartProgram({{"QMV_OS_VERSION", version}});
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly("Play:\\Music\\A\\01 Long.mp3 5"); }));
        const auto restored = std::chrono::steady_clock::now();
        // Restored at 5 s of 8, the track ends about 3 s later, not 8.
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly("Play:\\Music\\A\\02 Short.mp3 0"); }, 15s))
            << "the track's end did not play the next";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - restored).count();
        EXPECT_LT(seconds, 6.5) << "the restored position was dropped";
        EXPECT_GT(seconds, 1.5);
        ASSERT_TRUE(WaitUntil([&] { return LoggedExactly("Play:\\Music\\A\\01 Long.mp3 0"); }, 15s))
            << "the last track's end did not wrap";
        EXPECT_TRUE(WaitUntil([&] { return Setting("Status") == "dword:00000001"; })) << "the queue ran out: paused";
        StopProgram();
    }
}

// An MP3 without a Xing header (lame -t) whose first frames are noise: its length estimated
// from the first frame is far too short. The player's length replaces it as it plays, and
// the album's track-list cache holds the player's seconds.
TEST_F(FirstMinutes, TheShownLengthFollowsThePlayers) {
    if (lame.empty()) GTEST_SKIP() << "lame is missing";
    const std::string wav = home / "src.wav", mp3 = root / "Music/Vbr/01 Drift.mp3";
    std::filesystem::create_directories(root / "Music/Vbr");
    ASSERT_EQ(Run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "anoisesrc=duration=2:amplitude=0.8", "-f", "lavfi", "-i", "sine=frequency=440:duration=7",
                           "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-ar", "44100", wav}),
              0);
    ASSERT_EQ(Run(lame, {"--quiet", "--vbr-new", "-t", "--tt", "Drift", wav, mp3}), 0);
    WriteHive({{"LastFolder", DevicePath("\\Music")}, {"LastShowSlide", "hex(4):01"}});
    StartProgram();
    Tap(W / 2, FirstRowTop + RowHeight / 2 + 2 * K);
    ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle") == "\"Drift\""; }));
    // The file's own estimate first, then the player's (about 9 s).
    int learned = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& m : LogMessages()) std::sscanf(m.c_str(), "Duration %d", &learned);
            return learned >= 8;
        },
        10s))
        << "the player's length never came: " << learned;
    EXPECT_LE(learned, 10);
    // The track list turned up: its cache is written with the player's seconds.
    Tap(W - 60, 60);
    const std::string cache = root / "Music/Vbr/qmv2.tag";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(cache); })) << "no track-list cache";
    std::this_thread::sleep_for(300ms);
    std::ifstream in(cache, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // u8 count | u8 number | u8 title bytes | title | u32 BE seconds
    ASSERT_GE(bytes.size(), 3u);
    ASSERT_EQ(bytes[0], 1);
    const size_t at = 3 + bytes[2];
    ASSERT_EQ(bytes.size(), at + 4);
    const uint32_t seconds = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
                             bytes[at + 3];
    EXPECT_EQ(seconds, static_cast<uint32_t>(learned)) << "the cache keeps the estimate";
    StopProgram();
}

// A title kept with the blanks of its ID3v1 field ("Amber" and six spaces before the zero
// bytes) is centred on its letters.
TEST_F(FirstMinutes, APaddedTitleIsDrawnCentred) {
    const std::string path = root / "Music/A/01 Amber.mp3";
    std::filesystem::create_directories(root / "Music/A");
    ASSERT_EQ(Run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=10",
                           "-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version", "0", path}),
              0);
    // The ID3v1 tag, byte by byte: "TAG", title, artist and album of 30 bytes each (the
    // title's blanks then zero bytes), year, comment, genre.
    std::string tag = "TAG";
    for (const std::string field : {"Amber      ", "Test Trio", "Padded"}) tag += field + std::string(30 - field.size(), '\0');
    tag += "2024" + std::string(30, '\0') + "\xff";
    ASSERT_EQ(tag.size(), 128u);
    std::ofstream(path, std::ios::binary | std::ios::app) << tag;
    BlackCover("Music/A");
    WriteHive({{"LastFolder", DevicePath("\\Music")}, {"SaveLastMusic", "hex(4):01"},
               {"LastMusic", DevicePath("\\Music\\A\\01 Amber.mp3")}, {"LastPaused", "hex(4):01"}});
    StartProgram();
    ASSERT_TRUE(WaitUntil([&] { return Setting("CurrentTitle").rfind("\"Amber", 0) == 0; })) << Setting("CurrentTitle");
    std::this_thread::sleep_for(600ms);
    const Frame frame = Snapshot("padded_title");
    // The title is the white text of the top panel between its corner buttons (artist and
    // album are grey).
    int left = W, right = -1;
    for (int y = 16 * K; y < 16 * K + 86; ++y)
        for (int x = 40 * K; x < W - 40 * K; ++x) {
            const uint8_t* p = &frame.rgb[3 * (static_cast<size_t>(y) * W + static_cast<size_t>(x))];
            if (p[0] > 235 && p[1] > 235 && p[2] > 235) left = std::min(left, x), right = std::max(right, x);
        }
    ASSERT_GE(right, 0) << "no title";
    EXPECT_NEAR(left + right, W - 1, 4) << "the title spans " << left << ".." << right;
    StopProgram();
}

// With no clock picture of the user's, the clock takes the locale's time format without its
// seconds: a 12-hour locale shows the hour on 12 hours (at 19:xx local time, set by TZ).
TEST_F(FirstMinutes, TheClockFollowsTheLocalesTimeFormat) {
    const std::string locales = home / "locales";
    std::filesystem::create_directories(locales);
    std::string output;
    const int made = RunToEnd("/usr/bin/localedef", {"-i", "en_US", "-f", "UTF-8", locales + "/en_US.UTF-8"}, {},
                              &output);
    if (made != 0 && made != 1) GTEST_SKIP() << "no 12-hour locale can be made here: " << output;
    auto clockOf = [&](const std::string& lcTime, const std::string& timeFormat, const std::string& name) {
        WriteHive("\"DebugOn\"=hex(4):01\n"
                  "\"LastFolder\"=\"\\\\\"\n" +
                  (timeFormat.empty() ? "" : "\n[Software\\\\Zelkor\\\\Kelvo]\n\"TimeFormat\"=\"" + timeFormat + "\"\n"));
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        const int offset = (19 - utc.tm_hour + 24) % 24;  // local = UTC + offset: 19 o'clock
        StartProgram({{"LOCPATH", locales}, {"LC_ALL", ""}, {"LANG", ""}, {"LC_TIME", lcTime},
                      {"TZ", "QMV-" + std::to_string(offset)}});
        const Frame frame = Snapshot(name);
        StopProgram();
        std::vector<uint8_t> clock;
        for (int y = 0; y < 16 * K; ++y)
            clock.insert(clock.end(), frame.rgb.begin() + 3 * (y * W + W / 2 - 60), frame.rgb.begin() + 3 * (y * W + W / 2 + 60));
        return std::make_pair(clock, utc.tm_min);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto twelve = clockOf("en_US.UTF-8", "", "clock_en_US");
        const auto asked = clockOf("C.UTF-8", "hh:mm", "clock_hh_mm");
        const auto c = clockOf("C.UTF-8", "", "clock_C");
        if (twelve.second != c.second) continue;  // the minute turned meanwhile
        EXPECT_EQ(twelve.first, asked.first) << "the 12-hour locale's clock is not \"07:mm\"";
        EXPECT_NE(twelve.first, c.first) << "the C locale's clock \"19:mm\" looks the same";
        return;
    }
    ADD_FAILURE() << "the minute turned during both attempts";
}

}  // namespace
