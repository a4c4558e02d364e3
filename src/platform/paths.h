// Device paths ("\Storage Card\Music\a.mp3") and the host paths behind them.
//
// A device path "\a\b" is the host path "<root>/a/b", the root being QMV_ROOT or "/".
// The program folder (QMV_HOME, or the executable's folder) has a device path too: its
// natural one when it lies inside the root, otherwise it is mounted at "\Program Files\QMV".
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform {

constexpr size_t MaxPath = 260;  // code units including the terminator

// The host folder that is the device's "\" (no trailing slash; "" for "/").
const std::string& DeviceRoot();

// Host path of a device path. Backslashes become slashes; ".." components are refused
// (an empty result), so that no device path reaches outside the root or the mount.
std::string HostPath(std::u16string_view devicePath);

// Device path of a host path inside the root or the program folder; empty if neither.
std::u16string DevicePath(std::string_view hostPath);

// The program folder as a host and as a device path, without a trailing separator.
const std::string& ProgramFolderHost();
std::u16string ProgramFolder();

// Device path of the executable: the program folder joined with "qmv.exe", the name the
// program's own logic expects to find after the last backslash.
std::u16string ModulePath();

// Re-reads QMV_ROOT and QMV_HOME (tests change them between cases).
void ResetPathsFromEnvironment();

}  // namespace qmv::platform
