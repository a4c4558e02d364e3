#include "config/log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace qmv::config {

namespace {

// The device path of the log for the name given to OpenLogFile. The module's folder is the
// writable program folder: an installed copy writes its log into the state folder.
std::u16string LogFilePath(std::u16string_view fileName) {
    if (fileName.size() < 4 || fileName[1] == u':') return std::u16string(fileName);
    std::u16string path = platform::WritableProgramFolder() + u"\\qmv.exe";
    size_t slash = path.rfind(u'\\');
    path.resize(slash + 1);
    path += fileName;
    return path;
}

// Held while a line is written and while the handle is closed or replaced.
std::mutex LogMutex;

void CloseHandleLocked() {
    const intptr_t handle = LogHandle.exchange(0);
    if (handle > 0) close(static_cast<int>(handle));
}

// One line's bytes in one write call, so lines from several threads never interleave. A
// failed write is ignored; the next line tries again.
void WriteBytesLocked(const std::string& bytes) {
    const intptr_t handle = LogHandle.load();
    if (handle <= 0) return;  // closed meanwhile, or the open failed: the write fails, silently
    while (write(static_cast<int>(handle), bytes.data(), bytes.size()) < 0 && errno == EINTR) {
    }
}

std::string LogLineBytes(std::u16string_view message) {
    platform::LocalTime now = platform::GetLocalTime();
    // The message keeps its own limit of MaxLogMessage units; the line around it is never
    // cut, so that every line ends with its "\r\n" (a cut at MaxLogLine would drop the line
    // end of every long message and run it into the next line).
    if (message.size() > MaxLogMessage) {
        message = message.substr(0, MaxLogMessage);
        if (message.back() >= 0xD800 && message.back() <= 0xDBFF) message.remove_suffix(1);
    }
    std::u16string line = platform::FormatText(u"%02d:%02d:%02d \t%d \t%s\r\n",
                                               {int64_t{now.hour}, int64_t{now.minute}, int64_t{now.second},
                                                int64_t{platform::FreePhysicalMemory()}, message});
    std::string bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t unit : line) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace

void OpenLogFile(std::u16string_view fileName) {
    std::string host = platform::HostPath(LogFilePath(fileName));
    std::lock_guard<std::mutex> lock(LogMutex);
    CloseHandleLocked();  // a second open starts a new log instead of leaking the first
    // The log is held locked while the process runs: a second start finds it taken, writes
    // no log and leaves the running program's lines as they are.
    int fd = host.empty() ? -1 : platform::CreateLockedFile(host);
    LogHandle = fd < 0 ? -1 : fd;
}

void CloseLogFile() {
    if (LogHandle.load() == 0) return;
    const std::string quit = LogLineBytes(u"quit");
    std::lock_guard<std::mutex> lock(LogMutex);
    if (LogHandle.load() == 0) return;  // closed by another thread meanwhile
    WriteBytesLocked(quit);
    if (LogHandle.load() > 0) fsync(static_cast<int>(LogHandle.load()));
    CloseHandleLocked();
}

void WriteLogLine(std::u16string_view message) {
    if (LogHandle.load() <= 0) return;  // no log, or the open failed: nothing to write
    const std::string bytes = LogLineBytes(message);
    std::lock_guard<std::mutex> lock(LogMutex);
    WriteBytesLocked(bytes);
}

void LogLineArgs(std::u16string_view format, std::initializer_list<platform::FormatArg> args) {
    if (LogHandle.load() <= 0) return;
    WriteLogLine(platform::FormatText(format, args, MaxLogMessage));
}

}  // namespace qmv::config
