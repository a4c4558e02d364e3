/*
 * Writes and removes the two small text files that let the desktop and the session bus start the
 * program. WriteRegistration checks the folder, the program path and both existing files first,
 * then hands each body to WriteOwnFile, which puts the marker and the made folders ahead of it.
 * RemoveRegistration reads those lines back to decide what it may delete, so the files themselves
 * are the record that links one run to the other. The last two functions supply the user's paths
 * and print failures to standard error.
 */
#include "playback/bus_registration.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "playback/dummy_core.h"
#include "playback/mpris.h"

namespace qmv::playback {

namespace fs = std::filesystem;

namespace {

// The file's text when it can be read; nullopt when there is no such file.
std::optional<std::string> ReadText(const std::string& path) {
    auto bytes = platform::ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The marker has to be the whole first line: a line end or the end of the text must follow it, so
// a longer line that merely begins with it does not count. A text shorter than the marker compares
// unequal.
bool HasMarker(const std::string& text) {
    return text.compare(0, RegistrationMarker.size(), RegistrationMarker) == 0 &&
           (text.size() == RegistrationMarker.size() || text[RegistrationMarker.size()] == '\n');
}

// The folders a file of ours says it made.
std::vector<std::string> MadeFolders(const std::string& text) {
    std::vector<std::string> folders;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        if (line.substr(0, MadeFolderPrefix.size()) == MadeFolderPrefix)
            folders.emplace_back(line.substr(MadeFolderPrefix.size()));
        // For a last line without a line end this lands one past the size, which ends the loop.
        at = end + 1;
    }
    return folders;
}

// Makes the folder and its missing parents; each one made is added to `made`, outermost first.
bool MakeFoldersRecorded(const fs::path& folder, std::vector<std::string>& made) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    // Parents are made first, so for a missing dbus-1/services the list gets dbus-1 and then
    // services. The root, being its own parent, ends the recursion.
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !MakeFoldersRecorded(folder.parent_path(), made))
        return false;
    // The folder may have appeared since the check above. It is then accepted but not recorded, so
    // a later removal does not take a folder that somebody else made.
    if (!fs::create_directory(folder, error)) return fs::is_directory(folder, error);
    made.push_back(folder.string());
    return true;
}

// Writes one of our files: the marker, the folders made for it (those a file written
// before had made are kept), then the body.
bool WriteOwnFile(const std::string& path, const std::string& body, std::string* error) {
    std::vector<std::string> made;
    if (std::optional<std::string> old = ReadText(path)) {
        if (!HasMarker(*old)) {
            if (error) *error = path + " exists and was not written by qmv -RegServer; it is left as it is";
            return false;
        }
        // On a second registration the folders exist already and none would be recorded. Without
        // the old list the new file would forget them, and removal would leave them behind.
        made = MadeFolders(*old);
    }
    if (!MakeFoldersRecorded(fs::path(path).parent_path(), made)) {
        if (error) *error = "cannot make the folder of " + path;
        return false;
    }
    std::string text(RegistrationMarker);
    text += '\n';
    for (const std::string& folder : made) text += std::string(MadeFolderPrefix) + folder + "\n";
    text += body;
    if (!platform::ReplaceFileAtomically(path, text.data(), text.size())) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReservedInExec(char c) {
    return std::string_view(" \t'><~|&;*?#()").find(c) != std::string_view::npos;
}

}  // namespace

std::string ActivationFilePath(const std::string& dataFolder) {
    return dataFolder + "/dbus-1/services/" + std::string(MprisBusName) + ".service";
}

std::string DesktopEntryPath(const std::string& dataFolder) { return dataFolder + "/applications/qmv.desktop"; }

std::string ExecValue(std::string_view programPath) {
    if (programPath.empty()) return {};
    bool quote = false;
    for (char c : programPath) {
        // Unsigned, because the bytes of non-ASCII letters are negative where char is signed and
        // would then pass for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\' || c == '$' || c == '`' || c == '%') return {};
        quote = quote || ReservedInExec(c);
    }
    // The path /opt/my app/qmv comes back in double quotes, /usr/bin/qmv as it stands. Nothing
    // needs escaping inside the quotes, since the loop has refused the characters that would.
    return quote ? "\"" + std::string(programPath) + "\"" : std::string(programPath);
}

bool WriteRegistration(const std::string& dataFolder, const std::string& programPath, std::string* error) {
    if (dataFolder.empty() || dataFolder[0] != '/') {
        if (error) *error = "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path";
        return false;
    }
    // The folders made are written down one a line.
    for (char c : dataFolder) {
        // A line end in the name would split a recorded folder over two lines, and MadeFolders
        // would read back a wrong path to remove.
        if (static_cast<unsigned char>(c) < 0x20) {
            if (error) *error = "the data folder's name holds a control character";
            return false;
        }
    }
    const std::string exec = ExecValue(programPath);
    if (exec.empty()) {
        if (error) *error = "the program's path \"" + programPath + "\" cannot be written into a desktop entry";
        return false;
    }
    // Neither file is written unless both can be.
    for (const std::string& path : {ActivationFilePath(dataFolder), DesktopEntryPath(dataFolder)}) {
        // A file that does not exist passes, as does one of ours, which is then replaced.
        std::optional<std::string> old = ReadText(path);
        if (old && !HasMarker(*old)) {
            if (error) *error = path + " exists and was not written by qmv -RegServer; it is left as it is";
            return false;
        }
    }
    const std::string service = "[D-BUS Service]\nName=" + std::string(MprisBusName) + "\nExec=" + exec + "\n";
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=QMV\n"
        "GenericName=Music Player\n"
        "Comment=Play the music library album by album, with the finger\n"
        "Exec=" + exec + "\n"
        "Icon=qmv\n"
        "Terminal=false\n"
        "StartupNotify=false\n"
        "Categories=AudioVideo;Audio;Player;\n"
        "Keywords=music;player;album;mp3;\n";
    // The desktop entry is attempted only once the activation file is written, so the reason
    // reported is that of the first failure.
    return WriteOwnFile(ActivationFilePath(dataFolder), service, error) &&
           WriteOwnFile(DesktopEntryPath(dataFolder), entry, error);
}

bool RemoveRegistration(const std::string& dataFolder, std::string* error, std::string* note) {
    if (dataFolder.empty() || dataFolder[0] != '/') {
        if (error) *error = "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path";
        return false;
    }
    std::vector<std::string> made;
    for (const std::string& path : {ActivationFilePath(dataFolder), DesktopEntryPath(dataFolder)}) {
        std::optional<std::string> text = ReadText(path);
        // A missing file is no failure, so unregistering twice succeeds.
        if (!text) continue;
        if (!HasMarker(*text)) {
            if (note) *note += path + " was not written by qmv -RegServer; it is left as it is\n";
            continue;
        }
        std::error_code failure;
        if (!fs::remove(path, failure)) {
            if (error) *error = "cannot remove " + path + ": " + failure.message();
            return false;
        }
        for (std::string& folder : MadeFolders(*text)) made.push_back(std::move(folder));
    }
    // Innermost first; a folder that holds anything now stays.
    std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // A folder's path is longer than its parent's, so the order by length puts dbus-1/services
    // ahead of dbus-1, which can only become empty once the inner folder is gone.
    for (const std::string& folder : made) {
        std::error_code ignored;
        // Failures here are ignored: a folder that stays does not turn the removal into a failure.
        if (fs::is_directory(folder, ignored) && fs::is_empty(folder, ignored)) fs::remove(folder, ignored);
    }
    return true;
}

bool RegisterDummyCore() {
    std::string error;
    if (WriteRegistration(platform::UserDataFolderHost(), platform::ExecutableHostPath(), &error)) return true;
    std::fprintf(stderr, "qmv: RegServer: %s\n", error.c_str());
    return false;
}

bool UnregisterDummyCore() {
    std::string error, note;
    bool removed = RemoveRegistration(platform::UserDataFolderHost(), &error, &note);
    // Printed even when the removal succeeded; each line of the note brings its own line end.
    if (!note.empty()) std::fprintf(stderr, "qmv: UnregServer: %s", note.c_str());
    if (!removed) std::fprintf(stderr, "qmv: UnregServer: %s\n", error.c_str());
    return removed;
}

}  // namespace qmv::playback
