// The registry: keys and typed values of two hives, each kept in a text file.
//
// user.reg holds the current user's hive, system.reg the local machine's, both in the
// folder QMV_CONFIG (default $XDG_CONFIG_HOME/qmv). Every value keeps its type and its
// exact byte length. A flush rewrites the hive file atomically under a lock that also
// serialises other processes, so a crash never loses or corrupts what was flushed; it
// writes the values this process changed into the file as it is at that moment, so other
// programs' values and keys stay. A line of the file that cannot be parsed is skipped and
// the file copied aside once (".bad-<time>"); a file that is no hive at all is renamed
// aside and the hive starts empty; one that can be neither read nor renamed aside is left
// alone and the hive lives in memory only (flushes fail). Every call is safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmv::platform {

enum class Hive { CurrentUser, LocalMachine };

namespace regtype {
constexpr uint32_t None = 0;
constexpr uint32_t String = 1;
constexpr uint32_t Binary = 3;
constexpr uint32_t Dword = 4;
}  // namespace regtype

struct RegistryValue {
    uint32_t type = regtype::None;
    std::vector<uint8_t> data;
};

using RegistryKey = uint32_t;  // 0: not open

// Opens a key ("Software\Zelkor\QMV"); with `create` missing keys are made and `created`
// tells whether this call made the key. Returns 0 on failure.
RegistryKey OpenRegistryKey(Hive hive, std::u16string_view path, bool create, bool* created = nullptr);
void CloseRegistryKey(RegistryKey key);

std::optional<RegistryValue> QueryRegistryValue(RegistryKey key, std::u16string_view name);
bool SetRegistryValue(RegistryKey key, std::u16string_view name, uint32_t type, const void* data, size_t bytes);
bool DeleteRegistryValue(RegistryKey key, std::u16string_view name);
// Writes this process's unflushed changes to the key's hive (of every key) into the hive
// file as it is now: when another writer replaced or edited the file since this process
// read or wrote it, the file is read again first, and values this process did not change
// keep the other writer's content.
bool FlushRegistryKey(RegistryKey key);

// Convenience forms.
bool SetRegistryString(RegistryKey key, std::u16string_view name, std::u16string_view text);
std::optional<std::u16string> QueryRegistryString(RegistryKey key, std::u16string_view name);

// The hive file's host path.
std::string HiveFilePath(Hive hive);

// Drops the in-memory hives so the next use reads the files again (tests).
void ResetRegistry();

// The text form of a hive (exposed for tests and the fuzzer). Parsing refuses only a text
// that does not begin with the hive's header line; a line that cannot be parsed is skipped
// (and counted in `skippedLines`) rather than guessed at.
// Keys and value names compare case-insensitively, as on the platform; values keep the
// order in which they were first set.
struct HiveKey {
    std::u16string path;
    std::vector<std::pair<std::u16string, RegistryValue>> values;
};
struct HiveContent {
    std::vector<HiveKey> keys;
};
bool ParseHiveText(std::string_view text, HiveContent& out, size_t* skippedLines = nullptr);
std::string FormatHiveText(const HiveContent& content);

}  // namespace qmv::platform
