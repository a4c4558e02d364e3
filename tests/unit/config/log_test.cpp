/*
 * Checks the log writer by writing through its public calls and reading the file back from disk.
 * The fixture sets up a root, a program folder and a clock that stands still. A test opens the
 * log, writes, closes it and hands the text to a parser that splits it into lines and fails on a
 * malformed one. Closing comes before the lines are read, because it appends a last "quit" line
 * that the expected counts include. The global handle is above zero for an open log, zero after a
 * close and negative after a failed open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/environment.h"

using namespace qmv;
namespace fs = std::filesystem;

using qmv::test::ScopedEnvironment;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up later as a
// wrong line count.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log's UTF-16LE bytes as text; fails the test on an odd byte count.
std::u16string ReadLog(const std::string& path) {
    std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size() % 2, 0u) << path;
    std::u16string text;
    // The low byte comes first. The casts to uint8_t keep a byte above 0x7f from being
    // sign-extended where char is signed: e9 00 gives 0x00e9, not 0xffe9.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    return text;
}

// The message stays in UTF-16, so that tests can compare lengths in the units the log's limit
// counts.
struct LogLineParts {
    std::string time;
    long long memory = 0;
    std::u16string message;
};

// Every line of the log, each checked against the line format; a line that does not parse
// whole fails the test. The text must end with a line end.
std::vector<LogLineParts> ParseLog(const std::u16string& text) {
    // Blank and tab end both the time and the memory field. The message may be empty, but a stray
    // CR or LF inside it makes the line fail.
    static const std::regex line(R"(^(\d\d:\d\d:\d\d) \t(-?\d+) \t([^\r\n]*)$)");
    std::vector<LogLineParts> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) {
            ADD_FAILURE() << "text after the last line end: " << platform::ToUtf8(text.substr(start));
            break;
        }
        std::u16string raw = text.substr(start, end - start);
        std::string utf8 = platform::ToUtf8(raw);
        std::smatch m;
        if (!std::regex_match(utf8, m, line)) {
            ADD_FAILURE() << "line does not parse: " << utf8;
        } else {
            // The time takes 8 units and its blank and tab 2 more, so a search from 10 finds the
            // separator after the memory. In "09:05:03 \t123 \thello" it is at 13 and the message
            // starts at 15. Cutting from the raw text avoids a trip through UTF-8.
            size_t tab = raw.find(u" \t", 10);
            lines.push_back({m[1].str(), std::stoll(m[2].str()), raw.substr(tab + 2)});
        }
        // Steps over CR and LF, also after a line that failed, so one bad line does not hide the
        // next ones.
        start = end + 2;
    }
    return lines;
}

// A device root, a program folder outside it (so mounted at "\Program Files\QMV"), and a
// local time of 09:05:03.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a fixed clock the time field has one right answer, even when a test runs across a
        // second.
        platform::SetLocalTimeSource([] {
            platform::LocalTime t;
            t.year = 2009, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 3;
            return t;
        });
    }
    void TearDown() override {
        // Also covers a test that an ASSERT ended while its log was open. The handle, DebugOn and
        // the clock source outlive the fixture and would leak into the next test.
        config::CloseLogFile();
        config::DebugOn = 0;
        platform::SetLocalTimeSource(nullptr);
    }

    std::string LogPath() const { return home_ + "/qmv.log"; }

    // Must stay ahead of the three references: members are initialized in the order of
    // declaration, and these are bound from it.
    qmv::test::ScopedRootAndHome folders_{"qmv-log"};
    const std::string& base_ = folders_.Base();
    const std::string& root_ = folders_.Root();
    const std::string& home_ = folders_.Home();
};

}  // namespace

TEST_F(LogTest, LinesAreUtf16LeInTheExactFormat) {
    config::OpenLogFile(u"qmv.log");
    ASSERT_GT(config::LogHandle.load(), 0);
    config::LogLine(u"Init GSensor %d(%d) %d", 1, -2, 3);
    config::LogLine(u"%s", std::u16string_view(u"caf\u00e9 \u4e2d"));
    config::CloseLogFile();
    EXPECT_EQ(config::LogHandle.load(), 0);

    std::string bytes = ReadBytes(LogPath());
    ASSERT_GE(bytes.size(), 4u);
    // The length is passed because a plain C string would end at the first zero byte. The time
    // starts with "09", so the file starts with 30 00 39 00.
    EXPECT_EQ(bytes.substr(0, 4), std::string("0\0" "9\0", 4));  // no byte-order mark, low byte first
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));  // no terminator

    std::u16string text = ReadLog(LogPath());
    auto lines = ParseLog(text);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.time, "09:05:03");
        EXPECT_GT(line.memory, 0);
        // The upper bound is the largest signed 32-bit number. The field is parsed as long long,
        // so a larger one is seen here and not wrapped.
        EXPECT_LE(line.memory, 2147483647);
    }
    EXPECT_EQ(lines[0].message, u"Init GSensor 1(-2) 3");
    EXPECT_EQ(lines[1].message, u"caf\u00e9 \u4e2d");
    EXPECT_EQ(lines[2].message, u"quit");
    // The fields are separated by a blank and a tab each.
    EXPECT_EQ(text.substr(0, 10), u"09:05:03 \t");
}

TEST_F(LogTest, LongMessageIsCutTo255Units) {
    std::u16string message;
    // The changing letters show where the cut falls: the last unit kept is number 254, and 254 %
    // 26 is 20, a 'U'.
    for (int i = 0; i < 300; ++i) message += static_cast<char16_t>(u'A' + i % 26);
    config::OpenLogFile(u"qmv.log");
    config::LogLine(u"%s", std::u16string_view(message));
    config::WriteLogLine(message);  // the line writer keeps the same limit
    config::CloseLogFile();
    auto lines = ParseLog(ReadLog(LogPath()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, message.substr(0, 255));
    EXPECT_EQ(lines[1].message, message.substr(0, 255));
    EXPECT_EQ(lines[2].message, u"quit");
}

TEST_F(LogTest, FreshOpenEmptiesThePreviousLog) {
    std::ofstream(LogPath()) << std::string(5000, 'x');
    config::OpenLogFile(u"qmv.log");
    // Opening alone empties the file and writes nothing into it, not even a byte-order mark.
    EXPECT_EQ(fs::file_size(LogPath()), 0u);
    config::LogLine(u"first run");
    config::CloseLogFile();

    config::OpenLogFile(u"qmv.log");
    config::LogLine(u"second run");
    config::CloseLogFile();
    auto lines = ParseLog(ReadLog(LogPath()));
    // Two lines, not four: the first run's message and its "quit" went with the second open.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, u"second run");
    EXPECT_EQ(lines[1].message, u"quit");
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int Threads = 8, Lines = 500;
    // Makes the lines long, so that a write split in pieces would have a chance to mix with
    // another thread's.
    const std::u16string padding(120, u'\u00b7');
    config::OpenLogFile(u"qmv.log");
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < Lines; ++i) config::LogLine(u"thread %d line %d %s", t, i, std::u16string_view(padding));
        });
    for (auto& thread : threads) thread.join();
    config::CloseLogFile();

    auto lines = ParseLog(ReadLog(LogPath()));
    // 8 threads times 500 lines, and the "quit" of the close: 4001.
    ASSERT_EQ(lines.size(), size_t{Threads * Lines + 1});
    EXPECT_EQ(lines.back().message, u"quit");
    // The pattern works on bytes, and the dot takes two in UTF-8. The group makes {120} repeat the
    // whole character and not just its last byte.
    static const std::regex message(R"(^thread (\d) line (\d+) ((?:·){120})$)");
    std::vector<int> next(Threads, 0);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        std::string utf8 = platform::ToUtf8(lines[k].message);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(utf8, m, message)) << utf8;
        int t = std::stoi(m[1].str());
        // The pattern also lets 8 and 9 through, which would index past the end of `next`.
        ASSERT_LT(t, Threads);
        EXPECT_EQ(std::stoi(m[2].str()), next[t]++) << "thread " << t;  // each thread's lines in order
    }
}

// The log is closed at exit while other threads may still be writing, and the number of
// the closed log may be handed to the next file opened: a line never goes after "quit",
// to the closed handle, or into that other file.
TEST_F(LogTest, ClosingWhileOtherThreadsWriteSendsNoLineAnywhereElse) {
    constexpr int Threads = 4, Rounds = 20;
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t, &stop, &written] {
            // The writers run through all rounds, so their calls fall before, during and after
            // each open and close.
            for (int i = 0; !stop; ++i) {
                config::LogLine(u"writer %d line %d", t, i);
                ++written;
            }
        });
    // Waits until the writers have made `lines` more calls; the limit only guards a hang.
    auto letWrite = [&written](long lines) {
        const long until = written + lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (written < until && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    };
    for (int round = 0; round < Rounds; ++round) {
        const std::string other = base_ + "/other-" + std::to_string(round);
        config::OpenLogFile(u"qmv.log");
        letWrite(200);
        config::CloseLogFile();
        // open() returns the lowest free descriptor, so this file is likely to get the number the
        // log just gave up. A writer still using the old number would then write here.
        const int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Not an ASSERT: returning here would destroy threads that have not been joined, which
            // ends the whole process. The break still reaches the join below.
            ADD_FAILURE() << other << " cannot be opened";
            break;
        }
        // These calls are made with the log closed and the other file open, the moment in which a
        // stale handle would show.
        letWrite(200);
        close(fd);
        EXPECT_EQ(fs::file_size(other), 0u) << "log lines went into the file opened after the close, round " << round;
        auto lines = ParseLog(ReadLog(LogPath()));
        EXPECT_TRUE(!lines.empty() && lines.back().message == u"quit") << "round " << round << ": a line after \"quit\"";
        // A single "quit" also shows that the open emptied the log of the round before.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const LogLineParts& l) { return l.message == u"quit"; }), 1);
    }
    stop = true;
    for (auto& thread : threads) thread.join();
}

TEST_F(LogTest, FileNameRule) {
    struct Case { std::u16string name; std::string host; };
    // The first two names are used unchanged and end up at the device root. The others land in the
    // program folder, where a leading backslash makes no difference.
    const Case cases[] = {
        {u"x.l", root_ + "/x.l"},                 // shorter than 4: as it stands
        {u"C:qmv.log", root_ + "/C:qmv.log"},     // ':' second: as it stands
        {u"qmv.log", home_ + "/qmv.log"},         // beside the module
        {u"other.txt", home_ + "/other.txt"},
        {u"\\abs.log", home_ + "/abs.log"},       // still replaces the module's name
    };
    for (const auto& c : cases) {
        config::OpenLogFile(c.name);
        EXPECT_GT(config::LogHandle.load(), 0) << c.host;
        config::LogLine(u"hello");
        config::CloseLogFile();
        auto lines = ParseLog(ReadLog(c.host));
        ASSERT_EQ(lines.size(), 2u) << c.host;
        EXPECT_EQ(lines[0].message, u"hello") << c.host;
    }
}

TEST_F(LogTest, ProgramFolderInsideTheRoot) {
    ScopedEnvironment home("QMV_HOME", root_ + "/Apps/QMV");
    fs::create_directories(root_ + "/Apps/QMV");
    // Has to follow the change of QMV_HOME, so that the new folder is taken up. The fixture's own
    // program folder lies outside the root, which is the other case.
    platform::ResetPathsFromEnvironment();
    config::OpenLogFile(u"qmv.log");
    config::LogLine(u"hello");
    config::CloseLogFile();
    EXPECT_EQ(ParseLog(ReadLog(root_ + "/Apps/QMV/qmv.log")).size(), 2u);
}

TEST_F(LogTest, FailedOpenLeavesInvalidHandleAndSilentWrites) {
    for (std::u16string name : {u"qmv.log", u"..\\escape.log"}) {
        // Lives for one pass only, so the missing folder is the cause of failure for the first
        // name and the ".." for the second.
        std::optional<ScopedEnvironment> home;
        if (name == u"qmv.log") home.emplace("QMV_HOME", base_ + "/missing");
        platform::ResetPathsFromEnvironment();
        config::OpenLogFile(name);
        EXPECT_EQ(config::LogHandle.load(), -1) << platform::ToUtf8(name);
        config::LogLine(u"nobody reads this %d", 1);
        // Closing after a failed open is allowed and takes the handle from -1 back to 0.
        config::CloseLogFile();
        EXPECT_EQ(config::LogHandle.load(), 0);
    }
    // A failed open must not create the folder, nor a file outside the program folder.
    EXPECT_FALSE(fs::exists(base_ + "/missing"));
    EXPECT_FALSE(fs::exists(base_ + "/escape.log"));
    EXPECT_FALSE(fs::exists(root_ + "/escape.log"));
}

TEST_F(LogTest, WriteFailuresAreIgnored) {
    config::OpenLogFile(u"qmv.log");
    ASSERT_GT(config::LogHandle.load(), 0);
    // A file size limit of 0 makes every write fail (EFBIG), as a full card would.
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, and stay
    // so until the limit is back.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    // Only the soft limit is lowered; an ordinary process could not raise the hard one again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    for (int i = 0; i < 3; ++i) config::LogLine(u"line %d", i);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // A failed write does not close the log.
    EXPECT_GT(config::LogHandle.load(), 0);
    config::LogLine(u"after");  // the next line tries again
    config::CloseLogFile();
    EXPECT_EQ(config::LogHandle.load(), 0);
    auto lines = ParseLog(ReadLog(LogPath()));
    // "after" and "quit": the three failed lines left nothing behind, not even a part of a line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, u"after");
}

// Another process holding the log: this one writes nothing and leaves the file as it is.
TEST_F(LogTest, ALogHeldByAnotherProcessIsLeftAsItIs) {
    std::ofstream(LogPath(), std::ios::binary) << std::string("r\0u\0n\0", 6);
    // A flock belongs to the open file, not to the process, so this second descriptor conflicts
    // with the log's own lock just as another process would.
    int holder = open(LogPath().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    config::OpenLogFile(u"qmv.log");
    EXPECT_LT(config::LogHandle.load(), 0);
    config::LogLine(u"second");
    config::CloseLogFile();
    EXPECT_EQ(ReadBytes(LogPath()), std::string("r\0u\0n\0", 6));
    // Closing the only descriptor of that open file releases its lock.
    close(holder);

    config::OpenLogFile(u"qmv.log");  // free again: a fresh log
    ASSERT_GT(config::LogHandle.load(), 0);
    config::CloseLogFile();
    auto lines = ParseLog(ReadLog(LogPath()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, u"quit");
}

// A FIFO or a device under the log's name is no log, and opening it never waits.
TEST_F(LogTest, OnlyARegularFileBecomesTheLog) {
    // Opening a FIFO for writing normally waits for a reader. There is none here, so an open that
    // waits would hang the test.
    ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
    config::OpenLogFile(u"qmv.log");
    EXPECT_LT(config::LogHandle.load(), 0);
    config::CloseLogFile();
    if (fs::exists("/dev/null")) {
        // The link has an ordinary name in the right folder, so only the kind of file behind it
        // can be the reason for the refusal.
        fs::create_symlink("/dev/null", home_ + "/null.log");
        config::OpenLogFile(u"null.log");
        EXPECT_LT(config::LogHandle.load(), 0);
        config::CloseLogFile();
    }
}

TEST_F(LogTest, DebugLogWritesOnlyWhileDebugOn) {
    config::OpenLogFile(u"qmv.log");
    config::DebugOn = 0;
    config::DebugLog(u"hidden %d", 1);
    // Switched while the log is open: the flag counts at each call, not at the open.
    config::DebugOn = 1;
    config::DebugLog(u"shown %d", 2);
    config::CloseLogFile();
    auto lines = ParseLog(ReadLog(LogPath()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, u"shown 2");
}
