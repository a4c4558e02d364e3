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
#include "support/program.h"

using namespace qmv::test;
using namespace std::chrono_literals;

namespace {

// Starts the program as a child process without a screen and checks its exit code, its log order
// and its saved settings. A test writes the settings first if it needs the debug lines, calls
// Start, waits for the window, and only then sends commands with Ctl or a signal. The Child
// belongs to the test, which waits for its exit before reading the final log or settings, since
// the last lines are written during shutdown.
class RunningProgram : public ::testing::Test, protected ProgramFolders {
protected:
    void SetUp() override { environment = ProgramEnvironment({{"QMV_DISPLAY", "offscreen"}}); }

    // Must run before Start. DebugOn adds the guarded lines, such as the Closing steps, that the
    // order test reads.
    void WriteDebugOnHive() const { WriteHive("\"DebugOn\"=hex(4):01\n"); }

    Child Start() { return Spawn(QMV_BINARY, {}, environment); }
};

}  // namespace

TEST_F(RunningProgram, StartsLogsAndEndsCleanlyOnClose) {
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    EXPECT_EQ(Ctl({"close"}), 0);
    auto code = WaitForExit(program, 20s);
    // An empty result means the time ran out, which is reported apart from a wrong exit code.
    ASSERT_TRUE(code.has_value()) << "did not end after close";
    EXPECT_EQ(*code, 0);

    auto messages = LogMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "quit");
    // Without DebugOn only the always-lines are written, in start-up order.
    size_t credit = FindMessage(messages, "QMV ");
    size_t oem = FindMessage(messages, "Test Device");
    size_t metrics = FindMessage(messages, "WM5.2 sysWidth=480 sysHeight=800 A=0 D=");
    size_t sensor = FindMessage(messages, "Init GSensor 0(0) 0");
    // Checking this one is enough: a missing line gives SIZE_MAX, so if credit, oem or metrics
    // were missing, one of the comparisons below would fail.
    ASSERT_NE(sensor, SIZE_MAX);
    EXPECT_LT(credit, oem);
    EXPECT_LT(oem, metrics);
    EXPECT_LT(metrics, sensor);
    EXPECT_LT(sensor, messages.size() - 1);
    for (const char* guarded : {"Closing", "SetAllTimer", "KillAllTimer", "WM_COMMAND", "ALmaximum", "<"})
        EXPECT_EQ(FindMessage(messages, guarded), SIZE_MAX) << guarded;
}

TEST_F(RunningProgram, StartUpAndShutDownRunInOrder) {
    WriteDebugOnHive();
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    ASSERT_TRUE(WaitForLogLine("SetAllTimer"));
    // Close and destroy both arrive; the shutdown steps run once.
    EXPECT_EQ(Ctl({"post", "16"}), 0);
    // The result is left unchecked, because the close before it may already have taken the window
    // away.
    Ctl({"post", "2"});
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));

    auto messages = LogMessages();
    std::vector<std::string> order = {"WM5.2 sysWidth=", "ALmaximum 12", "<\\>", "suspendTimout 998000",
                                      "SetAllTimer", "Init GSensor", "KillAllTimer"};
    for (int i = 1; i <= 10; ++i) order.push_back("Closing " + std::to_string(i));
    order.push_back("quit");
    size_t previous = 0;
    for (const auto& step : order) {
        // Searches only what follows the last match, so the steps must appear in this order, with
        // other lines allowed between them. The index is relative to the slice: with previous = 3
        // and at = 2 the match is message 5, and the next search starts at 6.
        size_t at = FindMessage(std::vector<std::string>(messages.begin() + static_cast<long>(previous), messages.end()), step);
        ASSERT_NE(at, SIZE_MAX) << "missing or out of order: " << step;
        previous += at + 1;
    }
    // Compares whole messages, so "Closing 10" is not counted as "Closing 1".
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Closing 1"), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Closing 10"), 1);
}

TEST_F(RunningProgram, CommandsFromAnotherProcessReachTheWindow) {
    WriteDebugOnHive();
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    // 273 is WM_COMMAND; 304 sets the volume to 37 and 305 saves it, so they go in this order. The
    // file then holds 37 as hexadecimal 25.
    EXPECT_EQ(Ctl({"post", "273", "304", "37"}), 0);
    EXPECT_EQ(Ctl({"post", "273", "305"}), 0);
    EXPECT_TRUE(WaitForLogLine("WM_COMMAND 305"));
    EXPECT_EQ(Ctl({"close"}), 0);
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));

    const std::string text = HiveText();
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
    // Another start says on its standard error why nothing new opened (its standard output
    // goes nowhere here).
    std::string note;
    // The order of the redirections matters: standard error is first joined to the captured
    // output, then standard output alone is dropped. With exec the exit code is the program's own.
    EXPECT_EQ(RunToEnd("/bin/sh", {"-c", "exec \"$0\" 2>&1 >/dev/null", QMV_BINARY}, environment, &note, 10s), 0);
    EXPECT_NE(note.find("QMV is already running; it was brought to the front."), std::string::npos) << note;
    EXPECT_TRUE(StillRunning(first));
    // The variable still holds the minimised listing from above, so the loop asks at least once
    // before it can end.
    for (int i = 0; i < 200 && windows.find("minimised") != std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        Ctl({"find"}, &windows);
    }
    EXPECT_EQ(windows.find("minimised"), std::string::npos) << "raised again: " << windows;
    // The first program's windows only (its main window and the two remote-control windows).
    Ctl({"find", "QMV"}, &windows);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
    Ctl({"find"}, &windows);
    // The tab closes the number, so that process 123 is not found in 1234.
    EXPECT_EQ(windows.find(std::to_string(secondPid) + "\t"), std::string::npos) << windows;
    EXPECT_EQ(Ctl({"close"}), 0);
    EXPECT_EQ(WaitForExit(first, 20s), std::optional<int>(0));
}

TEST_F(RunningProgram, TerminationSignalClosesCleanly) {
    Child program = Start();
    ASSERT_TRUE(WaitForWindow());
    kill(program.pid, SIGTERM);
    // An exit code of 0 shows that the signal led to an orderly end; a process killed by it would
    // have none.
    ASSERT_EQ(WaitForExit(program, 20s), std::optional<int>(0));
    EXPECT_EQ(LogMessages().back(), "quit");
}

TEST_F(RunningProgram, RegistrationWordsEndTheProcess) {
    // Covers both prefixes, - and /, and a lower-case spelling.
    for (const char* word : {"-RegServer", "/UnregServer", "-regserver"}) {
        EXPECT_EQ(RunToEnd(QMV_BINARY, {word}, environment), 0) << word;
    }
    EXPECT_EQ(Ctl({"find"}), 1) << "no window may remain";
}
