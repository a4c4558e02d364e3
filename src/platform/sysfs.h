// The kernel's device attributes under /sys: the backlight's power switch and the IIO
// accelerometer. QMV_SYSFS names a host folder that stands for /sys (tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmv::platform {

// The host path of a path below /sys ("class/backlight").
std::string SysfsPath(std::string_view relative);
// The entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> ListSysfsFolder(const std::string& path);
// The attribute's text without its trailing line break.
std::optional<std::string> ReadSysfsText(const std::string& path);
// An attribute read as a whole number.
std::optional<long long> ReadSysfsNumber(const std::string& path);
bool SysfsWritable(const std::string& path);
bool WriteSysfsText(const std::string& path, std::string_view text);

}  // namespace qmv::platform
