// The real program as tests run it: a fresh set of its folders, the environment that
// points it at them, the program itself started and closed, qmvctl and the finger through
// the window's socket, and the log and settings file it leaves there, read back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace qmv::test {

// Asks `done` every `step` until it holds or `limit` has passed; the last answer. The
// limits here only guard against a hang: a loaded machine or a sanitizer build may be slow.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60),
               std::chrono::milliseconds step = std::chrono::milliseconds(50));

// What follows `"name"=` on its line of a settings file's text; empty when it is not there.
std::string HiveValue(const std::string& hive, const std::string& name);

// Where the first message from `from` on that starts with `prefix` stands; SIZE_MAX when none.
size_t FindMessage(const std::vector<std::string>& messages, const std::string& prefix, size_t from = 0);

// The lines every settings file the tests write starts with: the format and the key.
inline constexpr char HiveHeader[] = "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n";

// The folders of one test's runs of the program, each a fresh temporary folder, the
// environment the program and qmvctl are started with, and the program while it runs.
// Test fixtures take it as a base.
class ProgramFolders {
public:
    // The four folders and a test device's name over `extra` (which keeps what it sets).
    std::map<std::string, std::string> ProgramEnvironment(std::map<std::string, std::string> extra) const;
    // The build's skin linked into the program folder, as an installed program has it.
    void LinkBuildSkin() const;

    std::string HivePath() const { return config / "user.reg"; }
    std::string HiveText() const { return ReadWholeFile(HivePath()); }
    // The settings file: the header, then `lines` ("name"=value lines and further keys).
    void WriteHive(const std::string& lines) const;
    // The value the settings file holds for `name` now; empty when it holds none.
    std::string Setting(const std::string& name) const { return HiveValue(HiveText(), name); }
    // Waits until the settings file holds `want` for `name`; when it does not in time, a
    // test failure that says what it holds.
    bool WaitForSetting(const std::string& name, const std::string& want,
                        std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    std::string LogPath() const { return home / "qmv.log"; }
    // The messages of the program's log, oldest first.
    std::vector<std::string> LogMessages() const;
    // Whether a message from the `from`th on is `message`, or starts with `prefix`.
    bool LoggedExactly(const std::string& message, size_t from = 0) const;
    bool LoggedStartingWith(const std::string& prefix, size_t from = 0) const;
    // Waits until the log holds `message` as a whole message.
    bool WaitForLogLine(const std::string& message, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // qmvctl run with `environment`; its exit code (-1 on time-out).
    int Ctl(const std::vector<std::string>& args, std::string* output = nullptr,
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // qmvctl's snapshot of the next presented frame, written to `path` and read back as RGB
    // rows; empty when there is none or it is not `width` × `height`.
    std::vector<uint8_t> SnapshotRows(const std::string& path, int width, int height) const;
    // Waits until the program's window answers qmvctl.
    bool WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // The program started with `environment` as `qmv`, killed when the test ends first.
    void Launch() { Launch(environment); }
    void Launch(const std::map<std::string, std::string>& with);
    // Its start-up is logged after the first `from` messages (a log shorter than that is a
    // new one, read from its start) and its window answers qmvctl.
    bool StartedUp(size_t from = 0) const;
    // qmvctl close, and the program's end with exit code 0.
    void StopProgram();

    // The finger on the program's window, as the window's pointer messages sent by qmvctl.
    void Press(int x, int y) const;
    void MoveTo(int x, int y) const;
    void Release(int x, int y) const;
    // Pressed, held for `hold`, and released at one point.
    void TapThroughSocket(int x, int y, std::chrono::milliseconds hold = std::chrono::milliseconds(80)) const;

    TempFolder root, home, config, runtime;
    std::map<std::string, std::string> environment;
    std::unique_ptr<Running> qmv;
};

}  // namespace qmv::test
