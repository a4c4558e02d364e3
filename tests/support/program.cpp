/*
 * Runs the program under test in its own folders and observes it from outside, through its log,
 * its settings file and the exit codes of qmvctl. The files are read afresh at each question, so
 * the waiting methods simply repeat a question through WaitUntil. `environment` has to be filled
 * before Launch or Ctl is used, as both hand it to the processes they start. A run goes from
 * Launch through StartedUp or WaitForWindow to StopProgram.
 */
#include "support/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/png_file.h"

namespace qmv::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    // One last question after the limit catches a change made during the final sleep, and means
    // `done` is asked even with a zero limit.
    return done();
}

std::string HiveValue(const std::string& hive, const std::string& name) {
    // The quotes and the equals sign are part of the key, so "Size" does not match inside
    // "FontSize".
    const std::string key = "\"" + name + "\"=";
    const size_t at = hive.find(key);
    if (at == std::string::npos) return {};
    const size_t end = hive.find('\n', at);
    // The value is returned as written, with its own quotes if it has them. For "A"=12 the key is
    // 4 characters and the line end is at 6, which leaves the 2 characters of 12.
    return hive.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

size_t FindMessage(const std::vector<std::string>& messages, const std::string& prefix, size_t from) {
    // rfind with position 0 compares at the start of the message alone, without searching the
    // rest.
    for (size_t i = from; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0) return i;
    return SIZE_MAX;
}

std::map<std::string, std::string> ProgramFolders::ProgramEnvironment(std::map<std::string, std::string> extra) const {
    // insert leaves keys that are already present untouched, which is why the caller's values win
    // over these.
    extra.insert({{"QMV_ROOT", root.Path()},
                  {"QMV_HOME", home.Path()},
                  {"QMV_CONFIG", config.Path()},
                  {"XDG_RUNTIME_DIR", runtime.Path()},
                  {"QMV_OEM", "Test Device"}});
    return extra;
}

void ProgramFolders::LinkBuildSkin() const {
    // A skin folder the build does not have is skipped. A link that already exists makes the call
    // throw, so link once per set of folders.
    for (const char* skin : {"gfx", "gfx1"})
        if (std::filesystem::exists(std::string(QMV_SKIN_DIR) + "/" + skin))
            std::filesystem::create_directory_symlink(std::string(QMV_SKIN_DIR) + "/" + skin, home / skin);
}

void ProgramFolders::WriteHive(const std::string& lines) const { std::ofstream(HivePath()) << HiveHeader << lines; }

bool ProgramFolders::WaitForSetting(const std::string& name, const std::string& want,
                                    std::chrono::milliseconds limit) const {
    if (WaitUntil([&] { return Setting(name) == want; }, limit)) return true;
    ADD_FAILURE() << name << " is " << Setting(name) << ", not " << want;
    return false;
}

std::vector<std::string> ProgramFolders::LogMessages() const {
    std::vector<std::string> messages;
    for (const auto& line : ReadUtf16Lines(LogPath())) messages.push_back(LogMessage(line));
    return messages;
}

bool ProgramFolders::LoggedExactly(const std::string& message, size_t from) const {
    const auto messages = LogMessages();
    // `from` is capped at the size to keep the iterator in range: with 3 messages and a `from` of
    // 5 the search is empty and the answer is false.
    return std::find(messages.begin() + static_cast<long>(std::min(from, messages.size())), messages.end(), message) !=
           messages.end();
}

bool ProgramFolders::LoggedStartingWith(const std::string& prefix, size_t from) const {
    return FindMessage(LogMessages(), prefix, from) != SIZE_MAX;
}

int ProgramFolders::Ctl(const std::vector<std::string>& args, std::string* output,
                        std::chrono::milliseconds timeout) const {
    return RunToEnd(QMVCTL_BINARY, args, environment, output, timeout);
}

std::vector<uint8_t> ProgramFolders::SnapshotRows(const std::string& path, int width, int height) const {
    std::vector<uint8_t> rows;
    int w = 0, h = 0;
    // The order matters: the file is read only after qmvctl reported success, and the size is
    // compared only after the read has set it.
    if (Ctl({"snapshot", path}) != 0 || !platform::ReadPngFile(path, rows, w, h) || w != width || h != height) return {};
    return rows;
}

bool ProgramFolders::WaitForWindow(std::chrono::milliseconds timeout) const {
    // The limit is checked between runs of qmvctl, and a single run may itself take up to Ctl's
    // default time-out.
    return WaitUntil([&] { return Ctl({"find"}) == 0; }, timeout);
}

bool ProgramFolders::WaitForLogLine(const std::string& message, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            const auto messages = LogMessages();
            return std::find(messages.begin(), messages.end(), message) != messages.end();
        },
        timeout, std::chrono::milliseconds(20));
}

void ProgramFolders::Launch(const std::map<std::string, std::string>& with) {
    // `with` applies to the program alone; Ctl goes on using `environment`. A program still held
    // in `qmv` is killed only once the new one has been started.
    qmv = std::make_unique<Running>(Spawn(QMV_BINARY, {}, with));
}

bool ProgramFolders::StartedUp(size_t from) const {
    const auto messages = LogMessages();
    // With a `from` of 40, a log of 12 messages is searched from 0 and one of 50 from 40. This
    // asks once and does not wait.
    return FindMessage(messages, "Init GSensor", messages.size() < from ? 0 : from) != SIZE_MAX && Ctl({"find"}) == 0;
}

void ProgramFolders::StopProgram() {
    ASSERT_TRUE(qmv != nullptr) << "the program was not started";
    // A failed assertion leaves this method early with `qmv` still set, so the program is killed
    // when `qmv` is destroyed.
    ASSERT_EQ(Ctl({"close"}), 0);
    // WaitForExit clears the pid, so the reset below has nothing left to kill.
    EXPECT_EQ(WaitForExit(qmv->child, std::chrono::seconds(60)), std::optional<int>(0));
    qmv.reset();
}

namespace {
// A window's pointer message carries the point as y in the high word, x in the low one.
std::string Point(int x, int y) { return std::to_string(y << 16 | x); }
}  // namespace

// The point (100, 200) is sent as 200 * 65536 + 100 = 13107300. Coordinates must not be negative,
// as a negative x would overwrite the high word.
void ProgramFolders::Press(int x, int y) const { ASSERT_EQ(Ctl({"post", "513", "1", Point(x, y)}), 0); }
void ProgramFolders::MoveTo(int x, int y) const { ASSERT_EQ(Ctl({"post", "512", "1", Point(x, y)}), 0); }
void ProgramFolders::Release(int x, int y) const { ASSERT_EQ(Ctl({"post", "514", "0", Point(x, y)}), 0); }

void ProgramFolders::TapThroughSocket(int x, int y, std::chrono::milliseconds hold) const {
    // The assertions in Press end Press alone, so the release is sent even when the press failed.
    Press(x, y);
    std::this_thread::sleep_for(hold);
    Release(x, y);
}

}  // namespace qmv::test
