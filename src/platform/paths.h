// Device paths ("\Storage Card\Music\a.mp3") and the host paths behind them.
//
// A device path "\a\b" is the host path "<root>/a/b", the root being QMV_ROOT or "/".
// The program folder has a device path too: its natural one when it lies inside the root,
// otherwise it is mounted at "\Program Files\QMV".
//
// The program folder holds the files that live next to the executable (gfx\, lang.ini):
//   - QMV_HOME when it is set;
//   - else the executable's folder when it has a "gfx" folder (a build tree, a portable copy);
//   - else, for an executable in <prefix>/bin, <prefix>/share/qmv when that has "gfx" (an
//     installed copy: `cmake --install` puts the skin there);
//   - else the executable's folder.
// The writable program folder takes the files the program writes there (qmv.log, later
// qmv.bmp, qmvaf.bmp, qmvafbg.bmp). It is the program folder, except for a copy that found
// its program folder by itself and may not write there: an installed copy (whose
// share/qmv is never written, even by root) or a read-only one. Those write into
// $XDG_STATE_HOME/qmv (default ~/.local/state/qmv), made at first use. QMV_HOME is always
// written as it is, writable or not. When the state folder cannot be made or has no device
// path (it lies outside QMV_ROOT), the program folder is used after all.
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform {

constexpr size_t MaxPath = 260;  // code units including the terminator

// The host folder that is the device's "\" (no trailing slash; "" for "/").
const std::string& DeviceRoot();

// Host path of a device path. Backslashes become slashes; ".." components are refused
// (an empty result), so that no device path reaches outside the root or the mount.
// Names are found in any letter case, as on the device: a component that is not there as
// written becomes the folder's entry that differs from it only in case ("Folder.jpg" for
// "folder.jpg"), so a file is read under, and written over, the name it already has and
// never made beside it. Components that exist in no case are kept as written.
std::string HostPath(std::u16string_view devicePath);
// Whether HostPath puts the device path elsewhere than below its folder's host path: the
// program folder's mount ("\Program Files\QMV" when the program lies outside the root).
bool MountedApart(std::u16string_view devicePath);

// Two names that differ at most in letter case (the case mapping of LowerCaseUnit).
bool SameNameInAnyCase(std::u16string_view a, std::u16string_view b);
// The entry of a host folder ("" for "/") whose name differs from `name` only in letter
// case, the exact name included; of several, the smallest. Empty when there is none.
std::string FindNameInAnyCase(const std::string& hostFolder, std::string_view name);

// Device path of a host path inside the root or the program folder; empty if neither.
std::u16string DevicePath(std::string_view hostPath);

// The program folder as a host and as a device path, without a trailing separator.
const std::string& ProgramFolderHost();
std::u16string ProgramFolder();

// The writable program folder (above) as a host and as a device path, without a trailing
// separator; the device path is empty when it is the root itself.
const std::string& WritableProgramFolderHost();
std::u16string WritableProgramFolder();

// The parts of the rules above, exposed for tests.
// The program folder for an executable in `exeFolder`; `installed` tells whether it is an
// install's share/qmv.
std::string FindProgramFolder(const std::string& exeFolder, bool& installed);
// Whether the program's files are written into the state folder instead of the program folder.
bool WritesIntoStateFolder(bool fromEnvironment, bool installed, bool programFolderWritable);
// $XDG_STATE_HOME/qmv when XDG_STATE_HOME is an absolute path, else $HOME/.local/state/qmv;
// empty when neither can be formed. Nothing is created.
std::string StateFolderHost();

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither can be formed. Nothing is created.
std::string UserDataFolderHost();
// The running executable's host path; empty when it cannot be read.
std::string ExecutableHostPath();

// Device path of the executable: the program folder joined with "qmv.exe", the name the
// program's own logic expects to find after the last backslash.
std::u16string ModulePath();

// Re-reads QMV_ROOT, QMV_HOME and the state folder (tests change them between cases).
void ResetPathsFromEnvironment();

}  // namespace qmv::platform
