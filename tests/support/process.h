// Starting the real programs from tests: a child with its own environment, waited for
// with a time-out, and the helpers to read what it wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmv::test {

struct Child {
    pid_t pid = -1;
};

// In a child just forked: `environment` added to (and overriding) the inherited one, then
// `program` in the child's place; exit code 127 when it cannot be started. Never returns.
[[noreturn]] void ExecChild(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& environment);
// Starts `program` with `args`; `environment` is added to (and overrides) the test's own.
Child Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& environment);
// The exit code, or nullopt when the child did not end in time (it is then killed).
std::optional<int> WaitForExit(Child& child, std::chrono::milliseconds timeout);
bool StillRunning(const Child& child);
// A started program that is killed when a test ends early.
struct Running {
    Child child;
    Running() = default;
    explicit Running(Child c) : child(c) {}
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running();
};

// Runs a program to its end and returns its exit code (-1 on time-out) and output.
int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment, std::string* output = nullptr,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// ffmpeg (at `ffmpeg`) run to its end as RunToEnd runs a program, quiet but for its errors
// and overwriting what it writes.
int RunFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& environment, std::string* output = nullptr,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fresh temporary folder, removed with everything in it at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The lines of a UTF-16LE log, as UTF-8, without their CR LF.
std::vector<std::string> ReadUtf16Lines(const std::string& path);
// The message part of a log line ("hh:mm:ss \t<memory> \t<message>").
std::string LogMessage(const std::string& line);

}  // namespace qmv::test
