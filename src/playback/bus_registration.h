// What "RegServer" and "UnregServer" do here: the session bus's activation file for the
// player's bus name (so that a remote control, a headset bridge or a panel widget can start
// the program by calling it) and the desktop entry, in the user's data folder.
//
// Each file starts with a marker line, and lists the folders that writing it had to make.
// Removing takes away only files that carry the marker, then those folders when they are
// empty, so registering and unregistering leave the data folder as it was.
#pragma once

#include <string>
#include <string_view>

namespace qmv::playback {

inline constexpr std::string_view RegistrationMarker = "# Written by \"qmv -RegServer\"; \"qmv -UnregServer\" removes it.";
inline constexpr std::string_view MadeFolderPrefix = "# Made the folder: ";

// The two files below a data folder.
std::string ActivationFilePath(const std::string& dataFolder);
std::string DesktopEntryPath(const std::string& dataFolder);

// The Exec value for a program path: quoted when it holds a space or another reserved
// character; empty when the path holds a character neither file can carry (a quote, a
// backslash, a dollar, a back-quote, a percent sign or a control character).
std::string ExecValue(std::string_view programPath);

// Writes both files (each whole, or not at all). False with the reason when the program's
// path cannot be written, a file of that name exists without the marker, or writing fails.
bool WriteRegistration(const std::string& dataFolder, const std::string& programPath, std::string* error);
// Removes both files when they carry the marker, and the folders they made when those are
// empty. A file without the marker is left alone (noted in `note`). False with the reason
// when a file of ours cannot be removed.
bool RemoveRegistration(const std::string& dataFolder, std::string* error, std::string* note = nullptr);

}  // namespace qmv::playback
