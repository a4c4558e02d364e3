// The real program as tests run it: a fresh set of its folders, the environment that
// points it at them, qmvctl, and the log and settings file it leaves there, read back.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace qmv::test {

// Asks `done` every `step` until it holds or `limit` has passed; the last answer. The
// limit only guards against a hang: a loaded machine or a sanitizer build may be slow.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60),
               std::chrono::milliseconds step = std::chrono::milliseconds(50));

// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// What follows `"name"=` on its line of a settings file's text; empty when it is not there.
std::string HiveValue(const std::string& hive, const std::string& name);

// Where the first message from `from` on that starts with `prefix` stands; SIZE_MAX when none.
size_t FindMessage(const std::vector<std::string>& messages, const std::string& prefix, size_t from = 0);

// The lines every settings file the tests write starts with: the format and the key.
inline constexpr char HiveHeader[] = "WINE REGISTRY Version 2\n\n[Software\\\\Zelkor\\\\QMV]\n";

// The folders of one test's runs of the program, each a fresh temporary folder, and the
// environment the program and qmvctl are started with. Test fixtures take it as a base.
class ProgramFolders {
public:
    // The four folders and a test device's name over `extra` (which keeps what it sets).
    std::map<std::string, std::string> ProgramEnvironment(std::map<std::string, std::string> extra) const;
    // The build's skin linked into the program folder, as an installed program has it.
    void LinkBuildSkin() const;

    std::string HivePath() const { return config / "user.reg"; }
    std::string HiveText() const { return ReadWholeFile(HivePath()); }
    std::string LogPath() const { return home / "qmv.log"; }
    // The messages of the program's log, oldest first.
    std::vector<std::string> LogMessages() const;

    // qmvctl run with `environment`; its exit code (-1 on time-out).
    int Ctl(const std::vector<std::string>& args, std::string* output = nullptr,
            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Waits until the program's window answers qmvctl.
    bool WaitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits until the log holds `message` as a whole message.
    bool WaitForLogLine(const std::string& message, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    TempFolder root, home, config, runtime;
    std::map<std::string, std::string> environment;
};

}  // namespace qmv::test
