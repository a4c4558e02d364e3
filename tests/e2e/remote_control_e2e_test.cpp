// Remote controls of the real program, off screen, on a library made by ffmpeg and playing
// into a fake sink: playerctl driving it on a private session bus, dbus-monitor watching what
// it announces, qmvctl posting the other programs' and the remote windows' commands, and
// the words RegServer and UnregServer with a session bus that starts the program by its name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/private_bus.h"
#include "support/process.h"
#include "support/program.h"
#include "support/x_server.h"

using namespace qmv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Drives the running program over D-Bus and through posted window messages, and checks each
// command twice where it can: by what the player reports and by what the settings file holds.
// SetUp makes a small library of two albums; a test then calls WriteSettings, which decides
// whether a track is restored, and StartProgram, which returns once the player answers on the bus.
// Player and WaitForPlayer read the state through playerctl, while Ctl posts commands past the
// bus. Results arrive later than the commands, so changes are polled for, and states that must not
// change are read again after a short sleep.
constexpr int TrackSeconds = 30;

// "file:///a%20b" -> "/a b".
std::string PathOfFileUrl(const std::string& url) {
    // Another scheme gives an empty path, which then fails the file checks of the callers. The
    // copy starts at 7, so the third slash stays as the start of the path.
    if (url.rfind("file://", 0) != 0) return {};
    std::string path;
    for (size_t i = 7; i < url.size(); ++i) {
        // Decodes only when two characters follow the percent sign; a cut-off one at the end is
        // copied as it is. For "%20" stoi gives 32, a space, and i skips the two digits.
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

// Takes off the line end that playerctl prints, so that answers can be compared as plain words.
// Leading spaces stay.
std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class RemoteControl : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        ffmpeg = FindProgram("ffmpeg");
        playerctl = FindProgram("playerctl");
        if (ffmpeg.empty() || playerctl.empty() || FindProgram("dbus-monitor").empty() ||
            FindProgram("dbus-send").empty())
            GTEST_SKIP() << "ffmpeg, playerctl, dbus-monitor or dbus-send is not installed";
        ASSERT_TRUE(bus.Running()) << "no private session bus";
        LinkBuildSkin();
        // Must be set before MakeLibrary, because ffmpeg runs in this environment as well. The
        // private bus address means that the name qmv can only be the program under test.
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"},
                                          {"QMV_AUDIO_SINK", "fakesink sync=true"},
                                          {"LSAN_OPTIONS", "detect_leaks=0"},
                                          {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
        MakeLibrary();
    }

    void TearDown() override {
        // Reached with the program still running when a test stopped early at an assertion or does
        // not end it itself.
        if (qmv && qmv->child.pid > 0) {
            Ctl({"close"});
            WaitForExit(qmv->child, 10s);  // killed when it does not end
        }
        // dbus-monitor does not end by itself, so it gets a signal. Its process number is positive
        // only in the test that started it.
        if (monitor.pid > 0) {
            kill(monitor.pid, SIGTERM);
            WaitForExit(monitor, 5s);
        }
    }

    // Album One: three tracks and a folder.jpg; Album Two: one track with its cover embedded.
    void MakeLibrary() {
        const std::string one = root / "Music/Album One", two = root / "Music/Album Two";
        fs::create_directories(one);
        fs::create_directories(two);
        ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x160", "-frames:v", "1", one + "/folder.jpg"}), 0);
        // Kept in home, outside the music folder, so that the program can find this picture only
        // inside the track.
        ASSERT_EQ(Ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=96x96", "-frames:v", "1", home / "blue.jpg"}), 0);
        const std::vector<std::pair<std::string, std::string>> tracks = {
            {one + "/01 Amber.mp3", "Amber"}, {one + "/02 Birch.mp3", "Birch"}, {one + "/03 Cedar.mp3", "Cedar"},
            {two + "/01 Dune.mp3", "Dune"}};
        for (const auto& [path, title] : tracks) {
            std::vector<std::string> args = {"-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=" + std::to_string(TrackSeconds)};
            const bool embedded = title == "Dune";
            // Both inputs are mapped, the tone and the picture, and attached_pic marks the picture
            // as a cover rather than a video stream. These options have to come before the output
            // path, which is added last.
            if (embedded) args.insert(args.end(), {"-i", home / "blue.jpg", "-map", "0", "-map", "1", "-c:v", "mjpeg",
                                                   "-disposition:v", "attached_pic"});
            args.insert(args.end(), {"-ac", "1", "-ar", "22050", "-c:a", "libmp3lame", "-b:a", "32k", "-id3v2_version",
                                     "3", "-metadata", "title=" + title, "-metadata", "artist=Test Quartet",
                                     "-metadata", std::string("album=") + (embedded ? "Album Two" : "Album One"), path});
            ASSERT_EQ(Ffmpeg(args), 0) << path;
        }
    }

    // The settings: debug logging, the remote window's range moved to 0xC100, and the track
    // restored at start (none: the music list comes first).
    void WriteSettings(const std::string& lastMusic) const {
        // lastMusic goes into the file unchanged, so it must arrive with doubled backslashes,
        // which callers write as four in source. The volume starts at hexadecimal 50, which is 80.
        // For an empty lastMusic the whole line is left out.
        WriteHive(std::string("\"DebugOn\"=hex(4):01\n"
                              "\"SaveLastMusic\"=hex(4):01\n"
                              "\"LastFolder\"=\"\\\\Music\"\n"
                              "\"MusicVolume\"=dword:00000050\n"
                              "\"HTCRemoteOffset\"=dword:0000c100\n") +
                  (lastMusic.empty() ? "" : "\"LastMusic\"=\"" + lastMusic + "\"\n"));
    }

    int Ffmpeg(const std::vector<std::string>& args) const { return RunFfmpeg(ffmpeg, args, environment); }
    // The exit status is dropped on purpose of the callers' checks: they judge the text, and with
    // no player on the bus the answer is empty.
    std::string Player(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-p", "qmv"};
        all.insert(all.end(), args.begin(), args.end());
        std::string output;
        RunToEnd(playerctl, all, environment, &output);
        return Trim(output);
    }

    // Polls until the answer matches. On a timeout it records a failure with a fresh reading, so
    // the message may show a later state than the last one compared; the test goes on unless the
    // caller asserts the result.
    bool WaitForPlayer(const std::vector<std::string>& args, const std::string& want) {
        if (WaitUntil([&] { return Player(args) == want; })) return true;
        ADD_FAILURE() << "playerctl " << args.front() << " says \"" << Player(args) << "\", not \"" << want << "\"";
        return false;
    }

    // Started: the start-up finished and the player's name is on the bus.
    bool StartProgram() {
        Launch();
        // The log line alone is not enough, since the player's name may come onto the bus at
        // another moment. An empty status means that it is not there yet.
        return WaitUntil([&] { return LoggedStartingWith("Init GSensor") && Player({"status"}).size() > 0; }, 20s);
    }

    // Declared before the monitor, so it is destroyed after it.
    PrivateBus bus;
    std::string ffmpeg, playerctl;
    Child monitor;
};

TEST_F(RemoteControl, PlayerctlDrivesTheProgram) {
    WriteSettings("\\\\Music\\\\Album One\\\\01 Amber.mp3");
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForPlayer({"status"}, "Playing"));
    EXPECT_EQ(Player({"metadata", "title"}), "Amber");
    EXPECT_EQ(Player({"metadata", "artist"}), "Test Quartet");
    EXPECT_EQ(Player({"metadata", "album"}), "Album One");
    const std::string length = Player({"metadata", "mpris:length"});
    // MPRIS gives lengths in microseconds, so 30 seconds are 30,000,000. The second of tolerance
    // leaves room for the padding that MP3 encoding adds.
    EXPECT_NEAR(std::atof(length.c_str()), TrackSeconds * 1e6, 1e6) << length;
    const std::string art = Player({"metadata", "mpris:artUrl"});
    EXPECT_EQ(PathOfFileUrl(art), root / "Music/Album One/folder.jpg") << art;
    EXPECT_TRUE(fs::is_regular_file(PathOfFileUrl(art)));

    // Play only plays, pause only pauses, play-pause toggles.
    Player({"pause"});
    EXPECT_TRUE(WaitForPlayer({"status"}, "Paused"));
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000001"));
    // A second pause tells a real pause from a toggle, which would start the music again. The same
    // is done with play below.
    Player({"pause"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Player({"status"}), "Paused");
    Player({"play"});
    EXPECT_TRUE(WaitForPlayer({"status"}, "Playing"));
    Player({"play"});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Player({"status"}), "Playing");
    EXPECT_EQ(Setting("Status"), "dword:00000000");
    Player({"play-pause"});
    EXPECT_TRUE(WaitForPlayer({"status"}, "Paused"));
    Player({"play-pause"});
    EXPECT_TRUE(WaitForPlayer({"status"}, "Playing"));

    // Next and previous (within the first two seconds previous steps back).
    Player({"next"});
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Birch"));
    EXPECT_TRUE(WaitForSetting("CurrentTitle", "\"Birch\""));
    Player({"previous"});
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Amber"));

    // Position and seek, through the transport's seek; paused, so that the position stands.
    Player({"pause"});
    ASSERT_TRUE(WaitForPlayer({"status"}, "Paused"));
    auto position = [&] { return std::atof(Player({"position"}).c_str()); };
    Player({"position", "12"});
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(position() - 12) < 0.5; })) << position();
    // A plus or minus after the number makes the seek relative: 12 + 5 = 17, then 17 - 3 = 14.
    // Each step waits for its result, because the next one counts from it.
    Player({"position", "5+"});
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(position() - 17) < 0.5; })) << position();
    Player({"position", "3-"});
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(position() - 14) < 0.5; })) << position();
    EXPECT_TRUE(LoggedStartingWith("playState")) << "the transport's seek went to the player";
    Player({"play"});
    ASSERT_TRUE(WaitForPlayer({"status"}, "Playing"));
    // Being past 14.2 shows both that the position moves again and, as it started near 14, that
    // play did not lose the seek.
    EXPECT_TRUE(WaitUntil([&] { return position() > 14.2; })) << "and it plays on from there";

    // The volume is the program's volume, and saved.
    Player({"volume", "0.3"});
    EXPECT_TRUE(WaitForPlayer({"volume"}, "0.300000"));
    // The bus uses 0 to 1 and the settings 0 to 100: 0.3 becomes 30, hexadecimal 1e.
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:0000001e"));

    // Loop states are the repeat modes, shuffle is shuffle; both saved.
    EXPECT_EQ(Player({"loop"}), "None");
    Player({"loop", "Track"});
    EXPECT_TRUE(WaitForPlayer({"loop"}, "Track"));
    // The saved numbers are 3 for Track, 1 for Playlist and 0 for None, so they do not follow the
    // order in which the states are tried here.
    EXPECT_TRUE(WaitForSetting("RepeatAlbum", "hex(4):03"));
    Player({"loop", "Playlist"});
    EXPECT_TRUE(WaitForPlayer({"loop"}, "Playlist"));
    EXPECT_TRUE(WaitForSetting("RepeatAlbum", "hex(4):01"));
    Player({"loop", "None"});
    EXPECT_TRUE(WaitForPlayer({"loop"}, "None"));
    EXPECT_TRUE(WaitForSetting("RepeatAlbum", "hex(4):00"));
    Player({"shuffle", "On"});
    EXPECT_TRUE(WaitForPlayer({"shuffle"}, "On"));
    EXPECT_TRUE(WaitForSetting("PlayShuffle", "hex(4):01"));
    Player({"shuffle", "Off"});
    EXPECT_TRUE(WaitForPlayer({"shuffle"}, "Off"));
    EXPECT_TRUE(WaitForSetting("PlayShuffle", "hex(4):00"));

    // The embedded cover of the next album: its picture is a file too.
    for (const char* title : {"Birch", "Cedar", "Dune"}) {
        // Relies on shuffle and loop having been switched off above, so that the tracks follow in
        // list order. Waiting for each title keeps a later next from being sent before the earlier
        // one has taken effect; the third step crosses into Album Two.
        Player({"next"});
        EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, title));
    }
    const std::string embedded = Player({"metadata", "mpris:artUrl"});
    EXPECT_FALSE(embedded.empty());
    EXPECT_NE(embedded, art);
    EXPECT_TRUE(fs::is_regular_file(PathOfFileUrl(embedded))) << embedded;

    // The root interface: who it is, and Quit ends it as a close does.
    std::string identity;
    RunToEnd(FindProgram("dbus-send"),
             {"--bus=" + bus.Address(), "--print-reply", "--dest=org.mpris.MediaPlayer2.qmv", "/org/mpris/MediaPlayer2",
              "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2", "string:Identity"},
             environment, &identity);
    EXPECT_NE(identity.find("\"QMV\""), std::string::npos) << identity;
    // With --print-reply the sender waits for an answer, so a Quit that is refused or finds no
    // player gives an exit code other than 0.
    ASSERT_EQ(RunToEnd(FindProgram("dbus-send"), {"--bus=" + bus.Address(), "--print-reply",
                                                   "--dest=org.mpris.MediaPlayer2.qmv", "/org/mpris/MediaPlayer2",
                                                   "org.mpris.MediaPlayer2.Quit"},
                       environment),
              0);
    EXPECT_EQ(WaitForExit(qmv->child, 30s), std::optional<int>(0));
    // Read after the process has ended, so this is the value left by the shutdown. It names the
    // last track reached, not the Amber that was restored at the start.
    EXPECT_EQ(Setting("LastMusic"), "\"\\\\Music\\\\Album Two\\\\01 Dune.mp3\"") << "the resume point is saved";
}

TEST_F(RemoteControl, ASecondClientSeesTheChangesOfATrackStartedFromTheList) {
    WriteSettings("");
    const std::string watched = home / "monitor.txt";
    // Started before the program, so that the first announcements are caught. The shell receives
    // the address as $0 and the file as $1, which saves quoting them. With exec the shell becomes
    // dbus-monitor, so the signal sent in TearDown reaches it directly.
    monitor = Spawn("/bin/sh",
                    {"-c", "exec dbus-monitor --address \"$0\" "
                           "\"type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                           "path='/org/mpris/MediaPlayer2'\" "
                           "\"type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'\" > \"$1\" 2>&1",
                     bus.Address(), watched},
                    environment);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(watched); }));
    ASSERT_TRUE(StartProgram());
    // No LastMusic was written, so nothing is restored and the title seen later can come only from
    // the tap.
    EXPECT_EQ(Player({"status"}), "Stopped");
    std::this_thread::sleep_for(500ms);

    // The music list's third row: 100 pixels down, rows of 56.
    TapThroughSocket(240, 100 + 2 * 56 + 28);
    // The tap is at y = 100 + 112 + 28 = 240, the middle of the third row, which covers 212 to
    // 268. In Album One that row is Cedar.
    ASSERT_TRUE(WaitForSetting("CurrentTitle", "\"Cedar\""));
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Cedar"));
    // The file keeps growing and is read whole on each try, so the title and the state may come in
    // separate signals and in either order.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string seen = ReadWholeFile(watched);
        return seen.find("org.mpris.MediaPlayer2.Player") != std::string::npos &&
               seen.find("xesam:title") != std::string::npos && seen.find("\"Cedar\"") != std::string::npos &&
               seen.find("\"Playing\"") != std::string::npos;
    })) << ReadWholeFile(watched);

    // A seek is announced as Seeked, with where it went.
    Player({"position", "10"});
    EXPECT_TRUE(WaitUntil([&] {
        const std::string seen = ReadWholeFile(watched);
        // The number is looked for only after the Seeked signal, so an equal value earlier in the
        // file does not count. Ten seconds are 10,000,000 microseconds.
        const size_t at = seen.find("member=Seeked");
        return at != std::string::npos && seen.find("int64 10000000", at) != std::string::npos;
    })) << ReadWholeFile(watched);
    StopProgram();
}

TEST_F(RemoteControl, CommandsOfOtherProgramsAndTheRemoteWindows) {
    WriteSettings("\\\\Music\\\\Album One\\\\01 Amber.mp3");
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(WaitForPlayer({"status"}, "Playing"));
    auto title = [&] { return Player({"metadata", "title"}); };

    // 301 to 305, as qmvctl's words.
    ASSERT_EQ(Ctl({"toggle"}), 0);
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000001"));
    ASSERT_EQ(Ctl({"toggle"}), 0);
    EXPECT_TRUE(WaitForSetting("Status", "dword:00000000"));
    ASSERT_EQ(Ctl({"next"}), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Birch"));
    ASSERT_EQ(Ctl({"previous"}), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Amber"));
    ASSERT_EQ(Ctl({"volume", "40"}), 0);
    EXPECT_TRUE(WaitForPlayer({"volume"}, "0.400000"));
    // The player already reports 0.4, yet the file still holds hexadecimal 50, the 80 from
    // WriteSettings. Only save-volume below writes the new value, 40 or hexadecimal 28.
    EXPECT_EQ(Setting("MusicVolume"), "dword:00000050") << "304 does not save";
    ASSERT_EQ(Ctl({"save-volume"}), 0);
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:00000028"));

    // 400 to 404 posted as commands.
    ASSERT_EQ(Ctl({"post", "273", "400"}), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Birch"));
    ASSERT_EQ(Ctl({"post", "273", "401"}), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Amber"));
    ASSERT_EQ(Ctl({"post", "273", "402"}), 0);
    EXPECT_TRUE(WaitForPlayer({"status"}, "Paused"));
    ASSERT_EQ(Ctl({"post", "273", "402"}), 0);
    EXPECT_TRUE(WaitForPlayer({"status"}, "Playing"));
    ASSERT_EQ(Ctl({"post", "273", "403"}), 0);
    // One step up is 5: 40 becomes 45, hexadecimal 2d, and 404 takes it back to 40. Unlike 304,
    // these two commands save at once.
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:0000002d"));
    ASSERT_EQ(Ctl({"post", "273", "404"}), 0);
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:00000028"));

    // The remote window's range, moved to 0xC100: 0xC0FE … 0xC102 are 400 … 404.
    const std::vector<std::string> remote = {"--class", "HTC WMP Control Plug-in", "post"};
    // The offset stands for command 402, so a message is worth its distance from 0xC100 plus 402:
    // 0xC0FE is two below and gives 400, next.
    auto toRemote = [&](const char* message) {
        std::vector<std::string> args = remote;
        args.push_back(message);
        return Ctl(args);
    };
    ASSERT_EQ(toRemote("0xC0FE"), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Birch"));
    ASSERT_EQ(toRemote("0xC0FF"), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Amber"));
    ASSERT_EQ(toRemote("0xC100"), 0);
    EXPECT_TRUE(WaitForPlayer({"status"}, "Paused"));
    ASSERT_EQ(toRemote("0xC100"), 0);
    EXPECT_TRUE(WaitForPlayer({"status"}, "Playing"));
    ASSERT_EQ(toRemote("0xC101"), 0);
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:0000002d"));
    ASSERT_EQ(toRemote("0xC102"), 0);
    EXPECT_TRUE(WaitForSetting("MusicVolume", "dword:00000028"));
    // Outside the range (the default range among them) nothing happens.
    for (const char* message : {"0xC0FD", "0xC103", "0xC016", "0xC018"}) ASSERT_EQ(toRemote(message), 0);
    // 0xC0FD and 0xC103 lie just outside either end and would work out as 399 and 405. After the
    // pause the title, state and volume must be the ones left by the last valid message.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(title(), "Amber");
    EXPECT_EQ(Player({"status"}), "Playing");
    EXPECT_EQ(Setting("MusicVolume"), "dword:00000028");

    // The other stack's target window: 6 next, 2 play/pause, 4 nothing.
    ASSERT_EQ(Ctl({"--class", "BROADCOM_BT_WMP_PLUGIN", "--title", "Media Player", "post", "1524", "6"}), 0);
    EXPECT_TRUE(WaitForPlayer({"metadata", "title"}, "Birch"));
    // Posted just before the 2, so that the checks below cover it: had 4 toggled as well, the two
    // would cancel out and the status would not become Paused.
    ASSERT_EQ(Ctl({"--class", "BROADCOM_BT_WMP_PLUGIN", "post", "1524", "4"}), 0);
    ASSERT_EQ(Ctl({"--class", "BROADCOM_BT_WMP_PLUGIN", "post", "1524", "2"}), 0);
    EXPECT_TRUE(WaitForPlayer({"status"}, "Paused"));
    EXPECT_EQ(title(), "Birch");

    EXPECT_TRUE(WaitUntil([&] { return LoggedStartingWith("HidePlatformPlayer: no platform player window to hide"); }));
    StopProgram();
}

TEST_F(RemoteControl, RegServerAndUnregServerLeaveTheDataFolderAsItWas) {
    WriteSettings("\\\\Music\\\\Album One\\\\01 Amber.mp3");
    TempFolder user;
    const std::string data = user / "share";
    fs::create_directories(data + "/applications");
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // tree is read. It stands for another program's entry, which has to survive unregistering.
    std::ofstream(data + "/applications/other.desktop") << "[Desktop Entry]\nName=Other\n";
    const auto before = FolderTree(user.Path());
    // Sends the registration files to the temporary folder instead of the user's own data folder.
    // The bus started below finds the service file there through the same variable.
    environment["XDG_DATA_HOME"] = data;

    ASSERT_EQ(RunToEnd(QMV_BINARY, {"-RegServer"}, environment), 0);
    const std::string service = ReadWholeFile(data + "/dbus-1/services/org.mpris.MediaPlayer2.qmv.service");
    EXPECT_NE(service.find("Name=org.mpris.MediaPlayer2.qmv\n"), std::string::npos) << service;
    // The path is resolved first, because the service file is expected to name the real location
    // of the program and not a link to it.
    EXPECT_NE(service.find("Exec=" + fs::canonical(QMV_BINARY).string() + "\n"), std::string::npos) << service;
    EXPECT_NE(ReadWholeFile(data + "/applications/qmv.desktop").find("Name=QMV\n"), std::string::npos);
    EXPECT_FALSE(LoggedStartingWith("Init GSensor")) << "the words end the process before any start-up";

    // A session bus that reads the activation file starts the program when it is called.
    std::map<std::string, std::string> activating = environment;
    // Works on a copy, so the later runs keep the fixture's bus. dbus-run-session starts a bus of
    // its own and gives its address to the command it runs.
    activating.erase("DBUS_SESSION_BUS_ADDRESS");
    std::string reply;
    // No program runs at this point, so the call is to a name without an owner, and the bus has to
    // start the program from its service file before the reply can come. The close is sent only if
    // the call succeeded.
    const int status = RunToEnd(
        FindProgram("dbus-run-session"),
        {"--", "/bin/sh", "-c",
         "dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.qmv /org/mpris/MediaPlayer2 "
         "org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:Identity && \"$0\" close",
         QMVCTL_BINARY},
        activating, &reply, 60s);
    EXPECT_EQ(status, 0) << reply;
    EXPECT_NE(reply.find("\"QMV\""), std::string::npos) << reply;
    // The bus started this process, so it is no child of the test and has no exit code to wait
    // for; its last log line shows the end instead.
    EXPECT_TRUE(WaitUntil([&] { return LoggedStartingWith("quit"); }, 20s)) << "the started program ends on its close";

    ASSERT_EQ(RunToEnd(QMV_BINARY, {"-UnregServer"}, environment), 0);
    // The whole tree is compared, so the folders made for the service file must be gone too, while
    // the other program's entry is still there.
    EXPECT_EQ(FolderTree(user.Path()), before);
    // Run with nothing left to remove, and with the other prefix and lower case.
    ASSERT_EQ(RunToEnd(QMV_BINARY, {"/unregserver"}, environment), 0) << "twice is no failure";
    EXPECT_EQ(FolderTree(user.Path()), before);
}

}  // namespace
