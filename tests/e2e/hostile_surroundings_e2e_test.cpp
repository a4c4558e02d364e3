// The real program among hostile surroundings: folder links that loop, FIFOs under the
// names of its files, a crowded command socket, messages only the window system may send,
// a second start, other programs writing its settings, hand edits of the hive and the
// terminal going away. It runs off screen and is driven with qmvctl, qmv-setting, raw
// socket clients and signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/process.h"
#include "support/program.h"
#include "support/socket_client.h"

using namespace qmv::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Replaces a file whole, as another careful program would (a new file moved into place).
void ReplaceFileText(const fs::path& path, const std::string& text) {
    fs::path temporary = path.string() + ".other-writer";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, path);
}

// Sends "INFO" on every connection and counts the "OK" replies that come within the time.
int InfoAnswered(const std::vector<int>& connections, std::chrono::milliseconds limit) {
    int answered = 0;
    for (const std::string& reply : RepliesWithin(connections, "INFO\n", limit)) answered += reply.rfind("OK ", 0) == 0;
    return answered;
}

class HostileSurroundings : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override {
        environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"}, {"QMV_AUDIO_SINK", "fakesink sync=true"}});
    }

    // A program left running by a failed test (hung in a loop, say) is ended here. Only a
    // child not yet waited for is still ours to end (waitpid tells), never a reused number.
    void TearDown() override {
        for (pid_t pid : started) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != 0) continue;  // waited for already, or just ended
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }

    // A hive with DebugOn and the given value lines under the settings key.
    void WriteHive(const std::string& valueLines) {
        std::ofstream(HivePath(), std::ios::binary) << HiveHeader << "\"DebugOn\"=hex(4):01\n" + valueLines;
    }

    Child Start() {
        Child child = Spawn(QMV_BINARY, {}, environment);
        started.push_back(child.pid);
        return child;
    }

    size_t LogCount(const std::string& message) {
        auto messages = LogMessages();
        return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
    }

    // The program's window socket: the one file in the private socket folder.
    std::string SocketPath() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime / "qmv", error)) return entry.path().string();
        return {};
    }

    // Closes the program with qmvctl; true when it ended cleanly in time.
    bool CloseAndWait(Child& program) {
        if (Ctl({"close"}) != 0) return false;
        return WaitForExit(program, 60s) == std::optional<int>(0);
    }

    std::vector<pid_t> started;
};

}  // namespace

// Links to ".", "..", and two folders linked to each other in the music folder: the scan
// at start-up ends at once with every real folder once, and the program closes when asked.
TEST_F(HostileSurroundings, LoopingFolderLinksScanOnceAndTheProgramStillCloses) {
    for (const char* album : {"music/A", "music/B", "music/C"}) fs::create_directories(root / album);
    for (const char* track : {"music/A/a.mp3", "music/B/b.mp3", "music/C/c.mp3"}) std::ofstream(root / track) << "x";
    for (const char* link : {"fifteen-chars-1", "fifteen-chars-2", "twelve-chr-1", "twelve-chr-2"})
        fs::create_directory_symlink(".", fs::path(root / "music") / link);
    fs::create_directory_symlink("..", root / "music/A/up");
    fs::create_directory_symlink("../C", root / "music/B/to-c");
    fs::create_directory_symlink("../B", root / "music/C/to-b");
    WriteHive("\"LastFolder\"=\"\\\\music\"\n");

    const auto scanStart = std::chrono::steady_clock::now();
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    const auto scanned = std::chrono::steady_clock::now() - scanStart;
    ASSERT_TRUE(CloseAndWait(program));
    RecordProperty("start_to_timers_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(scanned).count()));

    for (const char* album : {"sf:\\music\\A", "sf:\\music\\B", "sf:\\music\\C"}) EXPECT_EQ(LogCount(album), 1u) << album;
    size_t albums = 0;
    for (const auto& message : LogMessages()) albums += message.rfind("sf:", 0) == 0;
    EXPECT_EQ(albums, 3u);
}

// FIFOs named like a track and like the album's cache files: the program treats them as
// missing, never waits for a writer, and still closes when asked.
TEST_F(HostileSurroundings, FifosNamedLikeItsFilesNeverBlockIt) {
    fs::create_directories(root / "music/A");
    std::ofstream(root / "music/A/01.mp3") << "x";
    for (const char* fifo : {"music/A/02.mp3", "music/A/qmv1.tag", "music/A/qmv2.tag"})
        ASSERT_EQ(mkfifo((root / fifo).c_str(), 0600), 0) << fifo;
    WriteHive("\"LastFolder\"=\"\\\\music\"\n\"LastMusic\"=\"\\\\music\\\\A\\\\01.mp3\"\n\"LastShowSlide\"=hex(4):01\n");

    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    EXPECT_TRUE(WaitForLogLine("\\music\\A\\01.mp3 1")) << "the restored track was opened";
    Ctl({"next"});  // on to the FIFO track, which the player refuses
    EXPECT_TRUE(WaitUntil([&] { return FindMessage(LogMessages(), "MediaError \\music\\A\\02.mp3: ") != SIZE_MAX; }))
        << "the FIFO track was not refused";
    ASSERT_TRUE(CloseAndWait(program)) << "the program hung on a FIFO";
    for (const char* fifo : {"music/A/02.mp3", "music/A/qmv1.tag", "music/A/qmv2.tag"})
        EXPECT_TRUE(fs::is_fifo(root / fifo)) << fifo << " was replaced";
}

// Create, destroy, quit and the timer's tick come only from the window system: posted from
// outside they are refused with a clear answer, and start-up and shutdown run once.
TEST_F(HostileSurroundings, TheWindowSystemsOwnMessagesAreRefused) {
    WriteHive("");
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    for (const char* message : {"1", "2", "7", "8", "18", "275"}) {
        std::string output;
        EXPECT_EQ(Ctl({"post", message, "1030"}, &output), 1) << message;
        EXPECT_NE(output.find("message " + std::string(message) + " comes only from the window system"),
                  std::string::npos)
            << output;
    }
    // Commands, keys and the phone's state messages still pass.
    EXPECT_EQ(Ctl({"post", "273", "304", "37"}), 0);
    EXPECT_EQ(Ctl({"post", "273", "305"}), 0);
    EXPECT_EQ(Ctl({"post", "256", "38"}), 0);
    EXPECT_EQ(Ctl({"post", "32778", "1"}), 0);
    EXPECT_TRUE(WaitForLogLine("WM_COMMAND 305"));
    EXPECT_TRUE(StillRunning(program));
    ASSERT_TRUE(CloseAndWait(program));
    EXPECT_EQ(LogCount("SetAllTimer"), 1u);
    EXPECT_EQ(LogCount("Closing 1"), 1u);
    EXPECT_EQ(LogMessages().back(), "quit");
}

// One client trickling a byte every 1.5 s, then 16 idle connections, then a burst of 2,000
// requests from 40 clients: qmvctl is answered all along and so is every request.
TEST_F(HostileSurroundings, ACrowdedSocketStillAnswersEveryone) {
    WriteHive("");
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    const std::string socket = SocketPath();
    ASSERT_FALSE(socket.empty());

    int slow = ConnectWithoutWaiting(socket);
    ASSERT_GE(slow, 0);
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        for (char c : std::string("INFO\n")) {
            if (!trickling || send(slow, &c, 1, MSG_NOSIGNAL) != 1) return;
            pollfd fd{slow, POLLIN, 0};
            if (poll(&fd, 1, 1500) > 0) return;  // cut off (or answered)
        }
    });
    int answeredBesideSlow = 0, asked = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        ++asked;
        answeredBesideSlow += Ctl({"find"}, nullptr, 5s) == 0;
    }
    trickling = false;
    trickle.join();
    close(slow);
    EXPECT_EQ(answeredBesideSlow, asked);
    RecordProperty("qmvctl_answered_beside_a_slow_client", std::to_string(answeredBesideSlow) + "/" + std::to_string(asked));

    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) idle.push_back(ConnectWithoutWaiting(socket));
    int answeredBesideIdle = 0;
    for (int i = 0; i < 10; ++i) answeredBesideIdle += Ctl({"find"}, nullptr, 5s) == 0;
    for (int fd : idle) close(fd);
    EXPECT_EQ(answeredBesideIdle, 10);

    std::atomic<int> answered{0}, refused{0};
    std::vector<std::thread> clients;
    const auto burst = std::chrono::steady_clock::now();
    for (int c = 0; c < 40; ++c)
        clients.emplace_back([&] {
            std::vector<int> connections;
            for (int i = 0; i < 50; ++i) {
                int fd = ConnectWithoutWaiting(socket);
                if (fd < 0) ++refused;
                else connections.push_back(fd);
            }
            answered += InfoAnswered(connections, 30s);
            for (int fd : connections) close(fd);
        });
    for (auto& client : clients) client.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(answered.load(), 2000);
    RecordProperty("burst_answered", std::to_string(answered.load()) + "/2000");
    RecordProperty("burst_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - burst).count()));
    ASSERT_TRUE(CloseAndWait(program));
}

// A second start finds the log taken: it writes none and the running program's lines stay.
TEST_F(HostileSurroundings, ASecondStartLeavesTheRunningProgramsLogAlone) {
    Child first = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("Init GSensor 0(0) 0"));
    const std::string before = ReadWholeFile(home / "qmv.log");
    ASSERT_FALSE(before.empty());

    Child second = Start();
    EXPECT_EQ(WaitForExit(second, 60s), std::optional<int>(0));
    EXPECT_TRUE(StillRunning(first));
    const std::string after = ReadWholeFile(home / "qmv.log");
    EXPECT_EQ(after.substr(0, before.size()), before);
    ASSERT_TRUE(CloseAndWait(first));
    EXPECT_EQ(LogCount("Init GSensor 0(0) 0"), 1u);
    EXPECT_EQ(LogCount("quit"), 1u);
    EXPECT_EQ(LogMessages().back(), "quit");
}

// qmv-setting and another writer change the hive while the program runs: the program's
// next flushes (a volume save, then the shutdown) keep their values and keys.
TEST_F(HostileSurroundings, OtherWritersOfTheHiveKeepTheirValues) {
    fs::create_directories(root / "music");
    fs::create_directories(root / "Other");
    WriteHive("\"LastFolder\"=\"\\\\music\"\n");
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));

    ASSERT_EQ(RunToEnd(QMV_SETTING_BINARY, {"set", "LastFolder", "\\Other"}, environment), 0);
    ReplaceFileText(HivePath(), ReadWholeFile(HivePath()) + "\n[Software\\\\Elsewhere]\n\"Mine\"=dword:00000007\n");

    EXPECT_EQ(Ctl({"post", "273", "304", "37"}), 0);
    EXPECT_EQ(Ctl({"post", "273", "305"}), 0);
    ASSERT_TRUE(WaitForLogLine("WM_COMMAND 305"));
    WaitUntil([&] { return ReadWholeFile(HivePath()).find("dword:00000025") != std::string::npos; });
    std::string saved = ReadWholeFile(HivePath());
    EXPECT_NE(saved.find("\"MusicVolume\"=dword:00000025"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"LastFolder\"=\"\\\\Other\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Software\\\\Elsewhere]\n\"Mine\"=dword:00000007"), std::string::npos) << saved;

    ASSERT_TRUE(CloseAndWait(program));
    saved = ReadWholeFile(HivePath());
    EXPECT_NE(saved.find("\"LastFolder\"=\"\\\\Other\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Software\\\\Elsewhere]\n\"Mine\"=dword:00000007"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"MusicVolume\"=dword:00000025"), std::string::npos) << saved;
}

// Hand edits the parser cannot read cost only their lines: the folder and the volume stay,
// the start is no first run, and the file as it was is kept aside once.
TEST_F(HostileSurroundings, AHandEditedHiveKeepsItsOtherValues) {
    fs::create_directories(root / "music");
    const std::string edited =
        "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV] edited\n\"DebugOn\"=hex(4):01\n"
        "\"OffLCD\"=dword:1\n\"LastFolder\"=\"\\\\music\"\n\"ACOffLCD\" = dword:00000005\nstray words\n"
        "\"MusicVolume\"=dword:00000021";
    fs::create_directories(config.Path());
    std::ofstream(HivePath(), std::ios::binary) << edited;

    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    EXPECT_TRUE(WaitForLogLine("<\\music>")) << "the music folder was kept";
    ASSERT_TRUE(CloseAndWait(program));

    const std::string saved = ReadWholeFile(HivePath());
    EXPECT_NE(saved.find("\"MusicVolume\"=dword:00000021"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"LastFolder\"=\"\\\\music\""), std::string::npos) << saved;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(config.Path()))
        if (entry.path().filename().string().rfind("user.reg.bad-", 0) == 0) kept.push_back(ReadWholeFile(entry.path()));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], edited);
}

// The terminal going away (SIGHUP) closes the program like a close request: shutdown runs,
// the resume point is saved and "quit" is logged.
TEST_F(HostileSurroundings, HangUpClosesLikeAnyCloseRequest) {
    WriteHive("");
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    kill(program.pid, SIGHUP);
    ASSERT_EQ(WaitForExit(program, 60s), std::optional<int>(0));
    EXPECT_EQ(LogCount("Closing 10"), 1u);
    EXPECT_EQ(LogMessages().back(), "quit");
    EXPECT_NE(ReadWholeFile(HivePath()).find("\"LastShowSlide\"=dword:00000000"), std::string::npos);
}
