/*
 * Builds paths below the sysfs root and lists, reads and writes the attributes there. The listing,
 * reading and writing functions take finished host paths and do not apply QMV_SYSFS themselves, so
 * a path goes through SysfsPath first.
 */
#include "platform/sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qmv::platform {

std::string SysfsPath(std::string_view relative) {
    const char* root = std::getenv("QMV_SYSFS");
    // An empty QMV_SYSFS counts as unset.
    std::string path = root && *root ? root : "/sys";
    if (!relative.empty() && relative.front() != '/') path += '/';
    path += relative;
    return path;
}

std::vector<std::string> ListSysfsFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code nothing is thrown for a missing folder; a failure midway ends the loop.
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadSysfsText(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    // A single read, so text beyond 256 bytes is cut off.
    ssize_t count = read(fd, buffer, sizeof buffer);
    close(fd);
    if (count < 0) return std::nullopt;
    std::string text(buffer, static_cast<size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<long long> ReadSysfsNumber(const std::string& path) {
    auto text = ReadSysfsText(path);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    long long value = std::strtoll(text->c_str(), &end, 10);
    // No digits gives nothing, but text after the number is ignored: "12 x" gives 12.
    if (end == text->c_str()) return std::nullopt;
    return value;
}

bool SysfsWritable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool WriteSysfsText(const std::string& path, std::string_view text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    // A short write counts as failure.
    return written == static_cast<ssize_t>(text.size());
}

}  // namespace qmv::platform
