#include "platform/folder_enumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <mutex>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace qmv::platform {

namespace {

constexpr size_t MaxPathLength = MaxPath - 1;

// A host name that a device path can carry unchanged: no backslash, valid UTF-8. Most
// names are ASCII and are widened in place, without the round trip through UTF-8.
bool IsDeviceName(std::string_view name, std::u16string& wide) {
    bool ascii = true;
    for (char c : name) {
        if (c == '\\') return false;
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii) {
        wide.assign(name.begin(), name.end());
        return true;
    }
    wide = FromUtf8(name);
    return ToUtf8(wide) == name;
}

}  // namespace

namespace {

// Room for the entries of a few hundred names a read; a folder with more takes more reads.
constexpr size_t EntryBlockBytes = 16384;

// getdents64's record.
struct LinuxDirent {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

}  // namespace

// A folder's entries are read with getdents64 on the folder's own descriptor: a directory
// stream would add a status query and a flags query to every folder of a walk.
void FolderEnumeration::OpenAt(int folderFd, const char* name) {
    fd_ = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    buffer_.reset(new (std::nothrow) char[EntryBlockBytes]);
    if (!buffer_) Close();
}

FolderEnumeration::FolderEnumeration(std::u16string_view devicePath) {
    if (devicePath.empty() || devicePath.size() > MaxPathLength) return;
    const std::string host = HostPath(devicePath);
    if (!host.empty()) OpenAt(AT_FDCWD, host.c_str());
}

FolderEnumeration::FolderEnumeration(const FolderEnumeration& parent, std::u16string_view devicePath) {
    if (parent.fd_ < 0 || parent.last_.empty() || MountedApart(devicePath)) {
        *this = FolderEnumeration(devicePath);
        return;
    }
    if (devicePath.empty() || devicePath.size() > MaxPathLength) return;
    OpenAt(parent.fd_, parent.last_.c_str());
}

FolderEnumeration::~FolderEnumeration() { Close(); }

FolderEnumeration::FolderEnumeration(FolderEnumeration&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), filled_(other.filled_), offset_(other.offset_),
      last_(std::move(other.last_)) {
    other.fd_ = -1;
}

FolderEnumeration& FolderEnumeration::operator=(FolderEnumeration&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        filled_ = other.filled_;
        offset_ = other.offset_;
        last_ = std::move(other.last_);
        other.fd_ = -1;
    }
    return *this;
}

void FolderEnumeration::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.reset();
    filled_ = offset_ = 0;
}

bool FolderEnumeration::Refill() {
    const ssize_t got = getdents64(fd_, buffer_.get(), EntryBlockBytes);
    if (got <= 0) return false;  // the end, or a folder that can no longer be read
    filled_ = static_cast<size_t>(got);
    offset_ = 0;
    return true;
}

bool FolderEnumeration::Next(FolderEntry& entry) {
    if (fd_ < 0) return false;
    while (offset_ < filled_ || Refill()) {
        const auto* d = reinterpret_cast<const LinuxDirent*>(buffer_.get() + offset_);
        offset_ += d->length;
        std::string_view name(d->name);
        if (name == "." || name == "..") continue;
        if (!IsDeviceName(name, entry.name)) continue;
        last_.assign(name);
        entry.isHidden = name[0] == '.';
        entry.isLink = d->type == DT_LNK;
        if (d->type == DT_DIR) {
            entry.isFolder = true;
        } else if (d->type == DT_LNK || d->type == DT_UNKNOWN) {
            struct stat info {};
            if (d->type == DT_UNKNOWN)
                entry.isLink = fstatat(fd_, last_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            entry.isFolder = fstatat(fd_, last_.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
        } else {
            entry.isFolder = false;
        }
        return true;
    }
    return false;
}

bool FolderEnumeration::Identify(FolderId& id) const {
    if (fd_ < 0) return false;
    struct stat info {};
    if (fstat(fd_, &info) != 0) return false;
    id = FolderId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

namespace {

bool IdentifyFolder(std::u16string_view devicePath, FolderId& id) {
    if (devicePath.empty() || devicePath.size() > MaxPathLength) return false;
    std::string host = HostPath(devicePath);
    struct stat info {};
    if (host.empty() || stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    id = FolderId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

}  // namespace

void FolderWalk::MeetFoldersAbove(std::u16string_view devicePath) {
    // Above \a\b lie \a and the root. A start reached through a link to one of them (\a\b
    // the same folder as \a) is still walked: the folders it is are not counted.
    FolderId start;
    const bool identified = IdentifyFolder(devicePath, start);
    std::u16string_view path = devicePath;
    while (path.size() > 1) {
        size_t slash = path.rfind(u'\\');
        if (slash == std::u16string_view::npos) return;
        path = path.substr(0, slash == 0 ? 1 : slash);
        FolderId id;
        if (IdentifyFolder(path, id) && !(identified && id == start)) Meet(id);
    }
}

bool FolderWalk::Enter(std::u16string_view devicePath, FolderEnumeration& folder) {
    folder = FolderEnumeration(devicePath);
    FolderId id;
    if (folder.Identify(id) && Meet(id)) return true;
    folder.Close();
    return false;
}

bool FolderWalk::EnterChild(const FolderEnumeration& parent, std::u16string_view devicePath,
                            FolderEnumeration& folder) {
    folder = FolderEnumeration(parent, devicePath);
    FolderId id;
    if (folder.Identify(id) && Meet(id)) return true;
    folder.Close();
    return false;
}

bool FolderWalk::Visit(std::u16string_view devicePath) {
    FolderId id;
    return IdentifyFolder(devicePath, id) && Meet(id);
}

bool ListFolder(std::u16string_view devicePath, std::vector<FolderEntry>& entries) {
    entries.clear();
    FolderEnumeration folder(devicePath);
    if (!folder.IsOpen()) return false;
    FolderEntry entry;
    while (folder.Next(entry)) entries.push_back(entry);
    return true;
}

std::vector<FolderEntry> ListFolder(std::u16string_view devicePath) {
    std::vector<FolderEntry> entries;
    ListFolder(devicePath, entries);
    return entries;
}

char16_t LowerCaseUnit(char16_t unit) {
    if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;  // halves of a surrogate pair stay
    // The C.UTF-8 locale knows the whole of Unicode's simple case mapping, whatever locale
    // the process runs in; without it only ASCII letters are mapped.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return unit;
    wint_t lower = towlower_l(static_cast<wint_t>(unit), utf8);
    return lower <= 0xFFFF && !(lower >= 0xD800 && lower <= 0xDFFF) ? static_cast<char16_t>(lower) : unit;
}

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return home;
    if (passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir == '/') return user->pw_dir;
    return {};
}

// XDG_MUSIC_DIR's value as a host path: "$HOME/..." or an absolute path, in double
// quotes with backslash escapes. Empty when the file, the line or a usable value is
// missing; "$HOME" alone means the folder is switched off.
std::string XdgMusicDir(const std::string& home) {
    std::string config;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome && *configHome == '/') config = configHome;
    else if (!home.empty()) config = home + "/.config";
    else return {};
    // Read whole and only when a regular file: a FIFO there would never end the read.
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(config + "/user-dirs.dirs");
    std::istringstream file(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    std::string line, found;
    while (std::getline(file, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        constexpr std::string_view key = "XDG_MUSIC_DIR";
        if (line.compare(i, key.size(), key) != 0) continue;
        i += key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '"') continue;
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
            else if (line[i] == '"') { closed = true; break; }
            else value += line[i];
        }
        if (closed) found = value;  // the last assignment wins, as in the shell
    }
    if (found.starts_with("$HOME")) {
        std::string rest = found.substr(5);
        if (!rest.empty() && rest[0] != '/') return {};
        if (rest.find_first_not_of('/') == std::string::npos || home.empty()) return {};
        return home + rest;
    }
    if (!found.empty() && found[0] == '/') return found;
    return {};
}

}  // namespace

std::u16string UserMusicFolder() {
    std::string home = HomeFolder();
    std::string host = XdgMusicDir(home);
    if (host.empty()) {
        if (home.empty()) return {};
        host = home + "/Music";
    }
    std::u16string device = DevicePath(host);
    if (device.size() > MaxPathLength) return {};
    return device;
}

}  // namespace qmv::platform
