// The real program started off screen, driven with qmvctl, and read through its log and
// its settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/process.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

class RunningProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home.Path());
        environment = {{"QMV_DISPLAY", "offscreen"}, {"QMV_ROOT", root.Path()},
                       {"QMV_HOME", home.Path()},    {"QMV_CONFIG", config.Path()},
                       {"XDG_RUNTIME_DIR", runtime.Path()}, {"QMV_OEM", "Test Device"}};
    }

    void WriteDebugOnHive() {
        std::ofstream(config / "user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n"
                                              "\"DebugOn\"=hex(4):01\n";
    }

    Child Start() { return Spawn(QMV_BINARY, {}, environment); }

    int Ctl(const std::vector<std::string>& args, std::string* output = nullptr) {
        return RunToEnd(QMVCTL_BINARY, args, environment, output);
    }

    // Waits until the program's window answers.
    bool WaitForWindow(std::chrono::milliseconds timeout = 20s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Ctl({"find"}) == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::vector<std::string> LogMessages() {
        std::vector<std::string> messages;
        for (const auto& line : ReadUtf16Lines(home / "qmv.log")) messages.push_back(LogMessage(line));
        return messages;
    }

    bool WaitForLogLine(const std::string& message, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto messages = LogMessages();
            if (std::find(messages.begin(), messages.end(), message) != messages.end()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    TempFolder root, home, config, runtime;
    std::map<std::string, std::string> environment;
};

size_t IndexOf(const std::vector<std::string>& messages, const std::string& prefix) {
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0) return i;
    return SIZE_MAX;
}

}  // namespace

TEST_F(RunningProgram, StartsLogsAndEndsCleanlyOnClose) {
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    EXPECT_EQ(Ctl({"close"}), 0);
    auto code = WaitForExit(program, 20s);
    ASSERT_TRUE(code.has_value()) << "did not end after close";
    EXPECT_EQ(*code, 0);

    auto messages = LogMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "quit");
    // Without DebugOn only the always-lines are written, in start-up order.
    size_t credit = IndexOf(messages, "QMV ");
    size_t oem = IndexOf(messages, "Test Device");
    size_t metrics = IndexOf(messages, "WM5.2 sysWidth=480 sysHeight=800 A=0 D=");
    size_t sensor = IndexOf(messages, "Init GSensor 0(0) 0");
    ASSERT_NE(sensor, SIZE_MAX);
    EXPECT_LT(credit, oem);
    EXPECT_LT(oem, metrics);
    EXPECT_LT(metrics, sensor);
    EXPECT_LT(sensor, messages.size() - 1);
    for (const char* guarded : {"Closing", "SetAllTimer", "KillAllTimer", "WM_COMMAND", "ALmaximum", "<"})
        EXPECT_EQ(IndexOf(messages, guarded), SIZE_MAX) << guarded;
}

TEST_F(RunningProgram, StartUpAndShutDownRunInOrder) {
    WriteDebugOnHive();
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    // Close and destroy both arrive; the shutdown steps run once.
    EXPECT_EQ(Ctl({"post", "16"}), 0);
    Ctl({"post", "2"});
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));

    auto messages = LogMessages();
    std::vector<std::string> order = {"WM5.2 sysWidth=", "ALmaximum 12", "<\\>", "suspendTimout 998000",
                                      "SetAllTimer", "Init GSensor", "KillAllTimer"};
    for (int i = 1; i <= 10; ++i) order.push_back("Closing " + std::to_string(i));
    order.push_back("quit");
    size_t previous = 0;
    for (const auto& step : order) {
        size_t at = IndexOf(std::vector<std::string>(messages.begin() + static_cast<long>(previous), messages.end()), step);
        ASSERT_NE(at, SIZE_MAX) << "missing or out of order: " << step;
        previous += at + 1;
    }
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Closing 1"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Closing 10"), 1);
}

TEST_F(RunningProgram, CommandsFromAnotherProcessReachTheWindow) {
    WriteDebugOnHive();
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    EXPECT_EQ(Ctl({"post", "273", "304", "37"}), 0);
    EXPECT_EQ(Ctl({"post", "273", "305"}), 0);
    EXPECT_TRUE(WaitForLogLine("WM_COMMAND 305"));
    EXPECT_EQ(Ctl({"close"}), 0);
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));

    std::ifstream hive(config / "user.reg");
    std::string text((std::istreambuf_iterator<char>(hive)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"MusicVolume\"=dword:00000025"), std::string::npos) << text;
}

TEST_F(RunningProgram, SecondStartEndsAtOnceAndBringsTheFirstToTheFront) {
    Child first = Start();
    ASSERT_TRUE(WaitForWindow());
    std::string windows;
    ASSERT_EQ(Ctl({"minimise"}), 0);
    for (int i = 0; i < 200 && windows.find("minimised") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        Ctl({"find"}, &windows);
    }
    ASSERT_NE(windows.find("minimised"), std::string::npos) << windows;

    Child second = Start();
    const pid_t secondPid = second.pid;
    EXPECT_EQ(WaitForExit(second, 10s), std::optional<int>(0));
    EXPECT_TRUE(StillRunning(first));
    for (int i = 0; i < 200 && windows.find("minimised") != std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        Ctl({"find"}, &windows);
    }
    EXPECT_EQ(windows.find("minimised"), std::string::npos) << "raised again: " << windows;
    // The first program's windows only (its main window and the two remote-control windows).
    Ctl({"find", "QMV"}, &windows);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
    Ctl({"find"}, &windows);
    EXPECT_EQ(windows.find(std::to_string(secondPid) + "\t"), std::string::npos) << windows;
    EXPECT_EQ(Ctl({"close"}), 0);
    EXPECT_EQ(WaitForExit(first, 20s), std::optional<int>(0));
}

TEST_F(RunningProgram, TerminationSignalClosesCleanly) {
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    kill(program.pid, SIGTERM);
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));
    EXPECT_EQ(LogMessages().back(), "quit");
}

TEST_F(RunningProgram, RegistrationWordsEndTheProcess) {
    for (const char* word : {"-RegServer", "/UnregServer", "-regserver"}) {
        EXPECT_EQ(RunToEnd(QMV_BINARY, {word}, environment), 0) << word;
    }
    EXPECT_EQ(Ctl({"find"}), 1) << "no window may remain";
}
