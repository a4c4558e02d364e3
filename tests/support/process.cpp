/*
 * Starts child programs with fork and exec, waits for them by polling, and reads back what they
 * left on disk. Spawn leaves the child running and hands back its pid for WaitForExit,
 * StillRunning and Running, while RunToEnd does the whole round itself and captures the output
 * through a pipe. A Child owns a process until it is reaped, and WaitForExit then sets the pid to
 * -1 so that a later call cannot signal an unrelated process that was given the same number.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/text.h"

namespace qmv::test {

void ExecChild(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // execv wants a null-terminated array of mutable pointers but does not write to the strings,
    // hence the const_cast. The pointers borrow from `program` and `args`, which must outlive the
    // call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // There is no PATH search, so `program` has to be a path.
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    _exit(127);
}

Child Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& environment) {
    pid_t pid = fork();
    if (pid == 0) ExecChild(program, args, environment);
    return Child{pid};
}

// A child with no pid gives nullopt at once.
std::optional<int> WaitForExit(Child& child, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (child.pid > 0) {
        int status = 0;
        pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) {
            child.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A death by signal is reported as a shell does it: SIGKILL, number 9, gives 137.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            // The blocking wait after the kill reaps the child, so no zombie is left behind.
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool StillRunning(const Child& child) {
    if (child.pid <= 0) return false;
    int status = 0;
    // With WNOHANG, 0 means the child exists and has not ended.
    return waitpid(child.pid, &status, WNOHANG) == 0;
}

Running::~Running() {
    if (StillRunning(child)) {
        kill(child.pid, SIGKILL);
        WaitForExit(child, std::chrono::seconds(10));
    }
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment, std::string* output,
             std::chrono::milliseconds timeout) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // ExecChild does not return, so the code below runs in the parent alone.
        ExecChild(program, args, environment);
    }
    // The parent's copy of the write end must go, or the pipe would still have a writer after the
    // child ended.
    close(fds[1]);
    // Reads must not block, because the loop below also has to watch the child and the deadline.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<int> code;
    for (;;) {
        // The pipe is emptied on each round while the child runs, since a child that fills it
        // would block in write and not end.
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
            // The read just before this picks up what the child wrote between the last read and
            // its end.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fds[0]);
    if (output) *output = text;
    // `code` is still unset after a time-out, which becomes -1.
    return code.value_or(-1);
}

int RunFfmpeg(const std::string& ffmpeg, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& environment, std::string* output,
              std::chrono::milliseconds timeout) {
    std::vector<std::string> quiet = {"-hide_banner", "-loglevel", "error", "-y"};
    quiet.insert(quiet.end(), args.begin(), args.end());
    return RunToEnd(ffmpeg, quiet, environment, output, timeout);
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmv-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real name afterwards. A
    // failure leaves the path empty, and the destructor then removes nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ReadUtf16Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Two bytes make one unit, low byte first: 0x41 0x00 becomes "A". An odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2)
        lines.push_back(platform::ToUtf8(text.substr(start, end - start)));
    // A last line without its CR LF is still returned.
    if (start < text.size()) lines.push_back(platform::ToUtf8(text.substr(start)));
    return lines;
}

std::string LogMessage(const std::string& line) {
    size_t first = line.find(" \t");
    if (first == std::string::npos) return line;
    // For "12:00:00 \t5 \thello" the separators stand at 8 and 11, so the message starts at 13. A
    // line with fewer than two separators comes back whole.
    size_t second = line.find(" \t", first + 2);
    return second == std::string::npos ? line : line.substr(second + 2);
}

}  // namespace qmv::test
