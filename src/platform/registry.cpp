#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/files.h"
#include "platform/text.h"

namespace qmv::platform {

namespace {

constexpr std::string_view HiveHeader = "WINE REGISTRY Version 2";
constexpr size_t MaxValueBytes = 1 << 20;

// ---------------------------------------------------------------------------------------
// Names

// Upper-case folding of the letters that have a simple one-to-one capital (Latin, Latin-1,
// Greek, Cyrillic), enough for key and value names to compare as the platform compares them.
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c < 0xE0) return c;
    if (c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// A key path is one or more non-empty names joined by single backslashes.
bool IsValidKeyPath(std::u16string_view path) {
    if (path.empty() || path.front() == u'\\' || path.back() == u'\\') return false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == 0) return false;
        if (path[i] == u'\\' && i + 1 < path.size() && path[i + 1] == u'\\') return false;
    }
    return true;
}

HiveKey* FindKey(HiveContent& content, std::u16string_view path) {
    for (auto& key : content.keys)
        if (EqualNoCase(key.path, path)) return &key;
    return nullptr;
}

// A key exists when it has a section of its own or lies above one that has.
bool KeyExists(const HiveContent& content, std::u16string_view path) {
    for (const auto& key : content.keys) {
        if (EqualNoCase(key.path, path)) return true;
        if (key.path.size() > path.size() && key.path[path.size()] == u'\\' &&
            EqualNoCase(std::u16string_view(key.path).substr(0, path.size()), path))
            return true;
    }
    return false;
}

RegistryValue* FindValue(HiveKey& key, std::u16string_view name) {
    for (auto& [valueName, value] : key.values)
        if (EqualNoCase(valueName, name)) return &value;
    return nullptr;
}

// A change this process made and has not flushed yet: a value set or deleted, or (without
// a name) a key created.
struct HiveChange {
    std::u16string key;
    std::optional<std::u16string> name;
};

// Remembers a change for the next flush, once.
void NoteChange(std::vector<HiveChange>& changes, std::u16string_view key, std::optional<std::u16string_view> name) {
    for (const HiveChange& change : changes) {
        if (!EqualNoCase(change.key, key) || change.name.has_value() != name.has_value()) continue;
        if (!name || EqualNoCase(*change.name, *name)) return;
    }
    changes.push_back({std::u16string(key), name ? std::optional<std::u16string>(std::u16string(*name)) : std::nullopt});
}

// Carries this process's changes from `ours` into `target`, the hive as another writer
// left it: each changed value takes our value (or goes, when we deleted it), everything
// else stays as the other writer has it.
void ApplyChanges(HiveContent& ours, const std::vector<HiveChange>& changes, HiveContent& target) {
    for (const HiveChange& change : changes) {
        HiveKey* source = FindKey(ours, change.key);
        const RegistryValue* value = source && change.name ? FindValue(*source, *change.name) : nullptr;
        HiveKey* key = FindKey(target, change.key);
        if (!key) {
            if (change.name && !value) continue;  // deleted here, and not there either
            target.keys.push_back({source ? source->path : change.key, {}});
            key = &target.keys.back();
        }
        if (!change.name) continue;
        RegistryValue* existing = FindValue(*key, *change.name);
        if (value && existing) {
            *existing = *value;
        } else if (value) {
            key->values.emplace_back(*change.name, *value);
        } else if (existing) {
            for (auto it = key->values.begin(); it != key->values.end(); ++it)
                if (&it->second == existing) {
                    key->values.erase(it);
                    break;
                }
        }
    }
}

bool IsWellFormedString(const std::vector<uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    size_t units = data.size() / 2;
    auto unit = [&](size_t i) { return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)); };
    if (unit(units - 1) != 0) return false;
    for (size_t i = 0; i + 1 < units; ++i) {
        char16_t c = unit(i);
        if (c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= units) return false;
            char16_t next = unit(i + 1);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The text form

const char HexDigits[] = "0123456789abcdef";

// Quoted text: UTF-8, with \\ \" \n \r \t and \xHHHH (one UTF-16 code unit) for every
// other control character, lone surrogate, and the characters in `alsoEscape`.
void AppendEscaped(std::string& out, std::u16string_view text, std::string_view alsoEscape) {
    auto hexUnit = [&](char16_t c) {
        out += "\\x";
        for (int shift = 12; shift >= 0; shift -= 4) out += HexDigits[(c >> shift) & 0xF];
    };
    size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += ToUtf8(text.substr(i, 2));
            i += 2;
            continue;
        }
        ++i;
        if (c >= 0xD800 && c <= 0xDFFF) { hexUnit(c); continue; }
        switch (c) {
            case u'\\': out += "\\\\"; continue;
            case u'"': out += "\\\""; continue;
            case u'\n': out += "\\n"; continue;
            case u'\r': out += "\\r"; continue;
            case u'\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F || (c < 0x80 && alsoEscape.find(static_cast<char>(c)) != std::string_view::npos)) {
            hexUnit(c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += ToUtf8(std::u16string_view(&c, 1));
        }
    }
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out += ',';
        out += HexDigits[data[i] >> 4];
        out += HexDigits[data[i] & 0xF];
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one line's worth of text with a cursor; every reader fails rather than guess.
struct LineReader {
    std::string_view line;
    size_t pos = 0;

    bool AtEnd() const { return pos >= line.size(); }
    bool Take(char c) {
        if (pos < line.size() && line[pos] == c) { ++pos; return true; }
        return false;
    }
    bool TakeWord(std::string_view word) {
        if (line.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
    // Exactly `digits` hex digits.
    bool HexNumber(size_t digits, uint32_t& value) {
        value = 0;
        if (pos + digits > line.size()) return false;
        for (size_t i = 0; i < digits; ++i) {
            int h = HexValue(line[pos + i]);
            if (h < 0) return false;
            value = (value << 4) | static_cast<uint32_t>(h);
        }
        pos += digits;
        return true;
    }
    // Escaped text up to the unescaped `terminator`, which is consumed.
    bool EscapedText(char terminator, std::u16string& out) {
        out.clear();
        size_t runStart = pos;
        auto flushRun = [&]() {
            std::string_view run = line.substr(runStart, pos - runStart);
            if (run.empty()) return true;
            std::u16string decoded = FromUtf8(run);
            if (ToUtf8(decoded) != run) return false;  // broken UTF-8
            out += decoded;
            return true;
        };
        while (pos < line.size()) {
            char c = line[pos];
            if (c == terminator) {
                if (!flushRun()) return false;
                ++pos;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
            if (c != '\\') { ++pos; continue; }
            if (!flushRun()) return false;
            ++pos;
            if (pos >= line.size()) return false;
            char e = line[pos++];
            switch (e) {
                case '\\': out += u'\\'; break;
                case '"': out += u'"'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                case 'x': {
                    uint32_t unit = 0;
                    if (!HexNumber(4, unit)) return false;
                    out += static_cast<char16_t>(unit);
                    break;
                }
                default: return false;
            }
            runStart = pos;
        }
        return false;  // no terminator on the line
    }
    // "aa,bb,cc" to the end of the line; empty is zero bytes.
    bool HexBytes(std::vector<uint8_t>& out) {
        out.clear();
        if (AtEnd()) return true;
        for (;;) {
            uint32_t byte = 0;
            if (!HexNumber(2, byte)) return false;
            out.push_back(static_cast<uint8_t>(byte));
            if (AtEnd()) return true;
            if (!Take(',')) return false;
        }
    }
};

bool ParseValue(LineReader& in, RegistryValue& value) {
    value = {};
    if (in.Take('"')) {
        std::u16string text;
        if (!in.EscapedText('"', text)) return false;
        value.type = regtype::String;
        value.data.reserve(text.size() * 2 + 2);
        for (char16_t c : text) {
            value.data.push_back(static_cast<uint8_t>(c & 0xFF));
            value.data.push_back(static_cast<uint8_t>(c >> 8));
        }
        value.data.push_back(0);
        value.data.push_back(0);
        return in.AtEnd();
    }
    if (in.TakeWord("dword:")) {
        uint32_t number = 0;
        if (!in.HexNumber(8, number) || !in.AtEnd()) return false;
        value.type = regtype::Dword;
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
        return true;
    }
    if (in.TakeWord("hex:")) {
        value.type = regtype::Binary;
        return in.HexBytes(value.data);
    }
    if (in.TakeWord("hex(")) {
        uint32_t type = 0;
        size_t digits = 0;
        while (!in.AtEnd() && HexValue(in.line[in.pos]) >= 0) {
            if (++digits > 8) return false;
            type = (type << 4) | static_cast<uint32_t>(HexValue(in.line[in.pos++]));
        }
        if (digits == 0 || !in.TakeWord("):")) return false;
        value.type = type;
        return in.HexBytes(value.data);
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// The hives in memory

// What a hive file was when this process last read or wrote it: a file replaced, edited
// or removed since then differs in one of these.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified = 0, changed = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    auto nanoseconds = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

struct HiveState {
    bool loaded = false;
    // False when the file on disk could be neither read nor moved aside: the hive then works
    // in memory only, and a flush never overwrites what we could not read.
    bool writable = true;
    std::string filePath;
    HiveContent content;
    FileStamp stamp;                  // the file as `content` last matched it
    std::vector<HiveChange> changes;  // what a flush puts into the file as it is then
};

struct OpenKey {
    Hive hive = Hive::CurrentUser;
    std::u16string path;
};

// The UI thread and the workers all come through here. StateMutex guards the hives in
// memory and the open keys; FlushMutex keeps the flushes of one hive in the order they
// were asked for, so a later flush never lands before an earlier one. A flush takes
// FlushMutex, then the file lock, then StateMutex for moments (never while a file is
// read or written). Loading a hive takes the file lock under StateMutex; that cannot meet a
// flush of the same hive, which needs the hive loaded already.
std::mutex StateMutex;
std::mutex FlushMutex[2];
HiveState Hives[2];
std::map<RegistryKey, OpenKey> OpenKeys;
RegistryKey NextKey = 1;

size_t HiveIndex(Hive hive) { return hive == Hive::CurrentUser ? 0 : 1; }

std::string ConfigFolder() {
    const char* config = std::getenv("QMV_CONFIG");
    if (config && *config) return config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/qmv";
    const char* home = std::getenv("HOME");
    std::string homeFolder = home && *home ? home : "";
    if (homeFolder.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) homeFolder = user->pw_dir;
    }
    return homeFolder + "/.config/qmv";
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The advisory lock "<hive file>.lock" that keeps processes from writing one hive at once.
class HiveFileLock {
public:
    explicit HiveFileLock(const std::string& hivePath) {
        std::string lockPath = hivePath + ".lock";
        do {
            fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) return;
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HiveFileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HiveFileLock(const HiveFileLock&) = delete;
    HiveFileLock& operator=(const HiveFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Temporary files of flushes that a crash interrupted. Called under the file lock, when no
// writer of this hive can be at work.
void RemoveStaleTemporaries(const std::string& hivePath) {
    std::string folder = FolderOf(hivePath);
    std::string prefix = hivePath.substr(hivePath.find_last_of('/') + 1) + ".tmp-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) == prefix) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Keeps a hive file that did not read cleanly as "<file>.bad-YYYYmmdd-HHMMSS" (with "-2",
// "-3"... when that name is taken): renamed there when it is no hive at all, copied there
// (`copy`, its bytes) when only some of its lines were skipped, so that nothing a person
// wrote is lost. Never replaces an existing file.
bool SetBadHiveAside(const std::string& hivePath, const std::vector<uint8_t>* copy) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = hivePath + ".bad-" + stamp;
    for (int n = 1; n < 1000; ++n) {
        std::string target = n == 1 ? base : base + "-" + std::to_string(n);
        if (copy) {
            struct stat info {};
            if (::lstat(target.c_str(), &info) == 0) continue;
            if (CreateFileExclusively(target, copy->data(), copy->size())) return true;
            if (::lstat(target.c_str(), &info) == 0) continue;  // taken meanwhile
            return false;
        }
        if (::renameat2(AT_FDCWD, hivePath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the no-replace rename: a hard link refuses to replace too.
        if (::link(hivePath.c_str(), target.c_str()) == 0) return ::unlink(hivePath.c_str()) == 0;
        if (errno != EEXIST) return false;
    }
    return false;
}

enum class DiskRead { Read, Missing, Failed, NotAHive };

// Reads the hive file under its lock. Lines that cannot be parsed are skipped and the file
// is copied aside; a file that is no hive at all is moved aside.
DiskRead ReadHiveFile(const std::string& path, HiveContent& content) {
    content = {};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? DiskRead::Missing : DiskRead::Failed;
    auto bytes = ReadWholeFile(path);
    if (!bytes) return DiskRead::Failed;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    size_t skipped = 0;
    if (!ParseHiveText(text, content, &skipped)) {
        content = {};
        return SetBadHiveAside(path, nullptr) ? DiskRead::NotAHive : DiskRead::Failed;
    }
    if (skipped > 0) SetBadHiveAside(path, &*bytes);
    return DiskRead::Read;
}

void LoadHive(HiveState& state, Hive hive) {
    state = {};
    state.loaded = true;
    state.filePath = HiveFilePath(hive);

    struct stat info {};
    if (::stat(FolderOf(state.filePath).c_str(), &info) != 0) return;  // no folder: a new hive
    HiveFileLock lock(state.filePath);
    if (lock.Held()) RemoveStaleTemporaries(state.filePath);
    DiskRead read = ReadHiveFile(state.filePath, state.content);
    if (read == DiskRead::Failed) state.writable = false;
    state.stamp = StampOf(state.filePath);
}

HiveState& LoadedHive(Hive hive) {
    HiveState& state = Hives[HiveIndex(hive)];
    if (!state.loaded) LoadHive(state, hive);
    return state;
}

// The hive and key path of an open key, or nullptr. Under StateMutex.
const OpenKey* FindOpenKey(RegistryKey key) {
    auto it = OpenKeys.find(key);
    return it == OpenKeys.end() ? nullptr : &it->second;
}

std::u16string NormalizedKeyPath(std::u16string_view path) {
    while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    return std::u16string(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string HiveFilePath(Hive hive) {
    return ConfigFolder() + (hive == Hive::CurrentUser ? "/user.reg" : "/system.reg");
}

RegistryKey OpenRegistryKey(Hive hive, std::u16string_view path, bool create, bool* created) {
    if (created) *created = false;
    std::u16string keyPath = NormalizedKeyPath(path);
    if (!IsValidKeyPath(keyPath)) return 0;
    std::lock_guard lock(StateMutex);
    HiveState& state = LoadedHive(hive);
    if (!KeyExists(state.content, keyPath)) {
        if (!create) return 0;
        state.content.keys.push_back({keyPath, {}});
        NoteChange(state.changes, keyPath, std::nullopt);
        if (created) *created = true;
    }
    RegistryKey key = NextKey++;
    if (NextKey == 0) NextKey = 1;
    OpenKeys[key] = {hive, std::move(keyPath)};
    return key;
}

void CloseRegistryKey(RegistryKey key) {
    std::lock_guard lock(StateMutex);
    OpenKeys.erase(key);
}

std::optional<RegistryValue> QueryRegistryValue(RegistryKey key, std::u16string_view name) {
    std::lock_guard lock(StateMutex);
    const OpenKey* open = FindOpenKey(key);
    if (!open) return std::nullopt;
    HiveKey* hiveKey = FindKey(LoadedHive(open->hive).content, open->path);
    if (!hiveKey) return std::nullopt;
    const RegistryValue* value = FindValue(*hiveKey, name);
    if (!value) return std::nullopt;
    return *value;
}

bool SetRegistryValue(RegistryKey key, std::u16string_view name, uint32_t type, const void* data, size_t bytes) {
    if (bytes > MaxValueBytes || (bytes > 0 && !data)) return false;
    std::lock_guard lock(StateMutex);
    const OpenKey* open = FindOpenKey(key);
    if (!open) return false;
    HiveState& state = LoadedHive(open->hive);
    HiveContent& content = state.content;
    NoteChange(state.changes, open->path, name);
    HiveKey* hiveKey = FindKey(content, open->path);
    if (!hiveKey) {
        content.keys.push_back({open->path, {}});
        hiveKey = &content.keys.back();
    }
    const auto* p = static_cast<const uint8_t*>(data);
    RegistryValue* value = FindValue(*hiveKey, name);
    if (!value) {
        hiveKey->values.emplace_back(std::u16string(name), RegistryValue{});
        value = &hiveKey->values.back().second;
    }
    value->type = type;
    value->data.assign(p, p + bytes);
    return true;
}

bool DeleteRegistryValue(RegistryKey key, std::u16string_view name) {
    std::lock_guard lock(StateMutex);
    const OpenKey* open = FindOpenKey(key);
    if (!open) return false;
    HiveState& state = LoadedHive(open->hive);
    HiveKey* hiveKey = FindKey(state.content, open->path);
    if (!hiveKey) return false;
    for (auto it = hiveKey->values.begin(); it != hiveKey->values.end(); ++it) {
        if (EqualNoCase(it->first, name)) {
            NoteChange(state.changes, open->path, name);
            hiveKey->values.erase(it);
            return true;
        }
    }
    return false;
}

bool FlushRegistryKey(RegistryKey key) {
    Hive hive;
    std::string path;
    {
        std::lock_guard lock(StateMutex);
        const OpenKey* open = FindOpenKey(key);
        if (!open) return false;
        hive = open->hive;
        HiveState& state = LoadedHive(hive);
        if (!state.writable) return false;
        path = state.filePath;
    }
    std::lock_guard flushLock(FlushMutex[HiveIndex(hive)]);
    if (!MakeFolders(FolderOf(path), true)) return false;
    HiveFileLock fileLock(path);
    if (!fileLock.Held()) return false;

    // Another program may have written the hive since we read it: then our changes go into
    // the file as it is now, and its other values and keys stay as that writer left them.
    FileStamp before;
    {
        std::lock_guard lock(StateMutex);
        before = LoadedHive(hive).stamp;
    }
    std::optional<HiveContent> disk;
    if (StampOf(path) != before) {
        HiveContent read;
        switch (ReadHiveFile(path, read)) {
            case DiskRead::Read:
            case DiskRead::Missing: disk = std::move(read); break;
            case DiskRead::NotAHive: break;  // moved aside: what we hold is all there is
            case DiskRead::Failed: return false;  // never overwrite what could not be read
        }
    }

    std::string text;
    std::vector<HiveChange> flushed;
    {
        std::lock_guard lock(StateMutex);
        if (!FindOpenKey(key)) return false;
        HiveState& state = LoadedHive(hive);
        if (disk) {
            ApplyChanges(state.content, state.changes, *disk);
            state.content = std::move(*disk);
        }
        flushed = std::move(state.changes);
        state.changes.clear();
        text = FormatHiveText(state.content);
    }
    const bool written = ReplaceFileAtomically(path, text.data(), text.size());
    std::lock_guard lock(StateMutex);
    HiveState& state = LoadedHive(hive);
    if (written) {
        state.stamp = StampOf(path);
    } else {
        // Not in the file: the changes wait for the next flush.
        for (const HiveChange& change : flushed)
            NoteChange(state.changes, change.key,
                       change.name ? std::optional<std::u16string_view>(*change.name) : std::nullopt);
    }
    return written;
}

bool SetRegistryString(RegistryKey key, std::u16string_view name, std::u16string_view text) {
    std::vector<uint8_t> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return SetRegistryValue(key, name, regtype::String, data.data(), data.size());
}

std::optional<std::u16string> QueryRegistryString(RegistryKey key, std::u16string_view name) {
    auto value = QueryRegistryValue(key, name);
    if (!value || (value->type != regtype::String && value->type != 2)) return std::nullopt;
    std::u16string text;
    for (size_t i = 0; i + 1 < value->data.size(); i += 2) {
        auto c = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

void ResetRegistry() {
    std::lock_guard lock(StateMutex);
    for (auto& state : Hives) state = {};
    OpenKeys.clear();
}

// ---------------------------------------------------------------------------------------

std::string FormatHiveText(const HiveContent& content) {
    std::string out;
    out += HiveHeader;
    out += '\n';
    for (const auto& key : content.keys) {
        out += "\n[";
        AppendEscaped(out, key.path, "[]");
        out += "]\n";
        for (const auto& [name, value] : key.values) {
            if (name.empty()) {
                out += '@';
            } else {
                out += '"';
                AppendEscaped(out, name, {});
                out += '"';
            }
            out += '=';
            if (value.type == regtype::Dword && value.data.size() == 4) {
                uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                  (static_cast<uint32_t>(value.data[3]) << 24);
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", number);
                out += digits;
            } else if (value.type == regtype::String && IsWellFormedString(value.data)) {
                std::u16string text;
                for (size_t i = 0; i + 2 < value.data.size(); i += 2)
                    text += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
                out += '"';
                AppendEscaped(out, text, {});
                out += '"';
            } else {
                char prefix[24];
                std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
                out += prefix;
                AppendHexBytes(out, value.data);
            }
            out += '\n';
        }
    }
    return out;
}

// The file is a header line, then sections "[key\\path]" each followed by its value lines
// "name"=value (or @=value for the unnamed value). Blank lines and lines starting with ';'
// are ignored; the last line may lack its line feed. A person editing the file may leave a
// line the parser cannot read: that line is skipped and counted, and so are the value lines
// under a section line that cannot be read (they belong to no key we know). Text after a
// section's "]" is skipped with the key kept. A key given twice is one key; a value given
// twice takes its later line. Only a file that does not begin with the header is refused.
bool ParseHiveText(std::string_view text, HiveContent& out, size_t* skippedLines) {
    out = {};
    if (skippedLines) *skippedLines = 0;
    size_t skipped = 0;
    HiveContent content;
    size_t pos = 0;
    bool headerSeen = false;
    HiveKey* current = nullptr;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!headerSeen) {
            if (line != HiveHeader) return false;
            headerSeen = true;
            continue;
        }
        if (line.empty() || line.front() == ';') continue;

        LineReader in{line};
        if (in.Take('[')) {
            std::u16string path;
            current = nullptr;
            if (!in.EscapedText(']', path) || !IsValidKeyPath(path)) {
                ++skipped;
                continue;
            }
            if (!in.AtEnd()) ++skipped;
            current = FindKey(content, path);
            if (!current) {
                content.keys.push_back({std::move(path), {}});
                current = &content.keys.back();
            }
            continue;
        }
        std::u16string name;
        RegistryValue value;
        bool named = in.Take('@') || (in.Take('"') && in.EscapedText('"', name));
        if (!current || !named || !in.Take('=') || !ParseValue(in, value)) {
            ++skipped;
            continue;
        }
        if (RegistryValue* earlier = FindValue(*current, name)) {
            *earlier = std::move(value);
            continue;
        }
        current->values.emplace_back(std::move(name), std::move(value));
    }
    if (!headerSeen) return false;
    out = std::move(content);
    if (skippedLines) *skippedLines = skipped;
    return true;
}

}  // namespace qmv::platform
