#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/folder_enumeration.h"
#include "platform/text.h"

namespace qmv::platform {

namespace {

// Where the program folder appears on the device when it lies outside the root.
constexpr std::u16string_view ProgramFolderMount = u"\\Program Files\\QMV";

// The two host folders behind device paths. Set at first use and again by
// ResetPathsFromEnvironment; the program reads them from every thread, only tests reset
// them, between cases, while no other thread runs.
struct PathState {
    std::string root;         // "" for "/"
    std::string programHost;  // the program folder, never "" (at worst "/")
    bool programMounted = false;
    std::string writableHost;     // the writable program folder, never ""
    std::u16string writableDevice;  // its device path; "" when it is the root
};

// An absolute host path with "." and empty components removed and no trailing slash;
// "" stands for "/". Relative input is taken from the current folder.
std::string NormaliseHost(std::string path) {
    if (path.empty() || path[0] != '/') {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer)) path = std::string(buffer) + "/" + path;
        else path = "/" + path;
    }
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + i, end - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = end + 1;
    }
    return out;
}

std::string ExecutableFolder() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return NormaliseHost(".");
    std::string exe(buffer.data(), static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    return NormaliseHost(slash == std::string::npos ? "." : exe.substr(0, slash));
}

// True when `path` is `folder` or lies below it (`folder` normalised, "" being "/").
bool IsInside(std::string_view path, std::string_view folder) {
    if (folder.empty()) return !path.empty() && path[0] == '/';
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

bool IsFolder(const std::string& host) {
    struct stat info;
    return stat(host.empty() ? "/" : host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder and its missing parents, the new ones private to the user.
bool MakeFolders(const std::string& host) {
    if (host.empty() || IsFolder(host)) return true;
    size_t slash = host.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(host.substr(0, slash))) return false;
    return mkdir(host.c_str(), 0700) == 0 || IsFolder(host);
}

std::u16string DevicePathIn(const PathState& s, std::string_view hostPath);

PathState ReadEnvironment() {
    PathState state;
    const char* root = std::getenv("QMV_ROOT");
    state.root = NormaliseHost(root && *root ? root : "/");
    const char* home = std::getenv("QMV_HOME");
    bool fromEnvironment = home && *home;
    bool installed = false;
    state.programHost = fromEnvironment ? NormaliseHost(home) : FindProgramFolder(ExecutableFolder(), installed);
    if (state.programHost.empty()) state.programHost.push_back('/');
    // A program folder whose name cannot be written as a device path is mounted as well.
    state.programMounted = !IsInside(state.programHost, state.root) ||
                           state.programHost.find('\\') != std::string::npos;

    state.writableHost = state.programHost;
    bool writable = fromEnvironment || access(state.programHost.c_str(), W_OK) == 0;
    if (WritesIntoStateFolder(fromEnvironment, installed, writable)) {
        std::string given = StateFolderHost();
        std::string folder = given.empty() ? std::string() : NormaliseHost(given);
        if (!folder.empty() && folder.find('\\') == std::string::npos && IsInside(folder, state.root) &&
            MakeFolders(folder))
            state.writableHost = folder;
    }
    state.writableDevice = DevicePathIn(state, state.writableHost);
    if (state.writableDevice == u"\\") state.writableDevice.clear();
    return state;
}

// Function-local, because the log is opened by a static initialiser of another file.
PathState& StateStorage() {
    static PathState state = ReadEnvironment();
    return state;
}

const PathState& State() { return StateStorage(); }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// The components of a device path; both slashes separate, as on the device. False for
// ".." and embedded NULs.
bool SplitDevicePath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find_first_of(u"\\/", i);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(i, end - i);
        if (part == u"..") return false;
        if (part.find(u'\0') != std::u16string_view::npos) return false;
        if (!part.empty() && part != u".") parts.push_back(part);
        i = end + 1;
    }
    return true;
}

bool Exists(const std::string& host) {
    struct stat info;
    return lstat(host.c_str(), &info) == 0;
}

}  // namespace

const std::string& DeviceRoot() { return State().root; }

bool SameNameInAnyCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerCaseUnit(a[i]) != LowerCaseUnit(b[i])) return false;
    return true;
}

std::string FindNameInAnyCase(const std::string& hostFolder, std::string_view name) {
    DIR* dir = opendir(hostFolder.empty() ? "/" : hostFolder.c_str());
    if (!dir) return {};
    const std::u16string wanted = FromUtf8(name);
    std::string found;
    while (dirent* d = readdir(dir)) {
        std::string_view entry(d->d_name);
        if (entry == "." || entry == ".." || entry.size() > name.size() * 3 + 3) continue;
        if (!SameNameInAnyCase(FromUtf8(entry), wanted)) continue;
        // Of several spellings the smallest, so that the choice never depends on the
        // order the file system lists them in.
        if (found.empty() || entry < found) found = entry;
    }
    closedir(dir);
    return found;
}

std::string HostPath(std::u16string_view devicePath) {
    if (devicePath.empty()) return {};
    std::vector<std::u16string_view> parts;
    if (!SplitDevicePath(devicePath, parts)) return {};
    const PathState& s = State();
    std::string base = s.root;
    size_t first = 0;
    if (s.programMounted && parts.size() >= 2 && SameName(parts[0], u"Program Files") &&
        SameName(parts[1], u"QMV")) {
        base = s.programHost == "/" ? "" : s.programHost;
        first = 2;
    }
    std::string host = base;
    for (size_t i = first; i < parts.size(); ++i) {
        host += '/';
        host += ToUtf8(parts[i]);
    }
    if (host.empty()) return "/";
    if (first == parts.size() || Exists(host)) return host;

    // Names on the device do not depend on letter case: a component that is not there as
    // written is the entry of its folder that differs from it only in case. From the first
    // component that is in no case at all, the rest is kept as written (a file to be made).
    host = base;
    bool resolving = true;
    for (size_t i = first; i < parts.size(); ++i) {
        std::string name = ToUtf8(parts[i]);
        std::string exact = host + "/" + name;
        if (resolving && !Exists(exact)) {
            std::string other = FindNameInAnyCase(host, name);
            if (other.empty()) resolving = false;
            else exact = host + "/" + other;
        }
        host = std::move(exact);
    }
    return host;
}

bool MountedApart(std::u16string_view devicePath) {
    const PathState& s = State();
    if (!s.programMounted) return false;
    // Most paths a walk asks about are told apart by their first component, without a split.
    const size_t first = devicePath.find_first_not_of(u"\\/");
    if (first == std::u16string_view::npos) return false;
    if (devicePath[first] != u'.' && !SameName(devicePath.substr(first, 13), u"Program Files")) return false;
    std::vector<std::u16string_view> parts;
    return SplitDevicePath(devicePath, parts) && parts.size() == 2 && SameName(parts[0], u"Program Files") &&
           SameName(parts[1], u"QMV");
}

namespace {

std::u16string DevicePathIn(const PathState& s, std::string_view hostPath) {
    if (hostPath.empty() || hostPath[0] != '/') return {};
    if (hostPath.find('\0') != std::string_view::npos) return {};
    std::string path = NormaliseHost(std::string(hostPath));
    // The part below the folder, unless a component would change meaning on the device:
    // ".." and names holding a backslash.
    auto below = [&](std::string_view folder, std::u16string_view prefix, std::u16string& out) {
        if (!IsInside(path, folder)) return false;
        std::string_view rest = std::string_view(path).substr(folder.size());
        if (rest.find('\\') != std::string_view::npos) return false;
        if (rest.find("/../") != std::string_view::npos || rest.ends_with("/..")) return false;
        out = std::u16string(prefix) + FromUtf8(rest);
        for (char16_t& c : out)
            if (c == u'/') c = u'\\';
        if (out.empty()) out = u"\\";
        return true;
    };
    std::u16string out;
    if (below(s.root, u"", out)) return out;
    if (s.programMounted && below(s.programHost == "/" ? "" : s.programHost, ProgramFolderMount, out)) return out;
    return {};
}

}  // namespace

std::u16string DevicePath(std::string_view hostPath) { return DevicePathIn(State(), hostPath); }

const std::string& ProgramFolderHost() { return State().programHost; }

std::u16string ProgramFolder() {
    const PathState& s = State();
    if (s.programMounted) return std::u16string(ProgramFolderMount);
    std::u16string path = DevicePath(s.programHost);
    if (path == u"\\") return {};  // the program folder is the root itself
    return path;
}

const std::string& WritableProgramFolderHost() { return State().writableHost; }

std::u16string WritableProgramFolder() { return State().writableDevice; }

std::string FindProgramFolder(const std::string& exeFolder, bool& installed) {
    installed = false;
    std::string folder = NormaliseHost(exeFolder);
    if (IsFolder(folder + "/gfx")) return folder;
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos && folder.substr(slash + 1) == "bin") {
        std::string share = folder.substr(0, slash) + "/share/qmv";
        if (IsFolder(share + "/gfx")) {
            installed = true;
            return share;
        }
    }
    return folder;
}

bool WritesIntoStateFolder(bool fromEnvironment, bool installed, bool programFolderWritable) {
    if (fromEnvironment) return false;
    return installed || !programFolderWritable;
}

std::string StateFolderHost() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/qmv";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/qmv";
    return {};
}

std::string UserDataFolderHost() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return NormaliseHost(data);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return NormaliseHost(std::string(home) + "/.local/share");
    return {};
}

std::string ExecutableHostPath() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::u16string ModulePath() { return ProgramFolder() + u"\\qmv.exe"; }

void ResetPathsFromEnvironment() { StateStorage() = ReadEnvironment(); }

}  // namespace qmv::platform
