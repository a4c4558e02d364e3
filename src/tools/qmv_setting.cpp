// qmv-setting: reads and writes QMV's string settings from outside, through the program's
// own registry code, so that scripts never write the hive's format by hand.
//
//   qmv-setting get NAME           the string value NAME under Software\Zelkor\QMV, UTF-8
//   qmv-setting set NAME TEXT      sets it (a string) and flushes the hive
//   qmv-setting default NAME TEXT  sets it only when it is missing, empty or not a string;
//                                  prints "set" or "kept"
//   qmv-setting music-folder       the host folder QMV starts on: LastFolder when it is set,
//                                  else the default music folder the library would choose
//   qmv-setting device-path HOST   the device path of a host path ("\home\u\Music")
//   qmv-setting host-path DEVICE   the host path of a device path
//   qmv-setting hive               the host path of the hive file
//
// The hive is $QMV_CONFIG/user.reg (default $XDG_CONFIG_HOME/qmv/user.reg); paths follow
// QMV_ROOT like the program's. Every other value of the hive stays as it was.
//
// Exit status: 0 done, 1 no such value or the hive could not be written, 2 usage error.

#include <cstdio>
#include <optional>
#include <string>

#include "config/settings.h"
#include "library/storage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using namespace qmv;

constexpr const char* Usage =
    "usage: qmv-setting get NAME\n"
    "       qmv-setting set NAME TEXT\n"
    "       qmv-setting default NAME TEXT\n"
    "       qmv-setting music-folder\n"
    "       qmv-setting device-path HOSTPATH\n"
    "       qmv-setting host-path DEVICEPATH\n"
    "       qmv-setting hive\n";

void PrintLine(const std::string& text) { std::printf("%s\n", text.c_str()); }

std::optional<std::u16string> ReadSetting(std::u16string_view name) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, false);
    if (!key) return std::nullopt;
    std::optional<std::u16string> value = platform::QueryRegistryString(key, name);
    platform::CloseRegistryKey(key);
    return value;
}

bool WriteSetting(std::u16string_view name, std::u16string_view text) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, config::SettingsKey, true);
    if (!key) return false;
    bool done = platform::SetRegistryString(key, name, text) && platform::FlushRegistryKey(key);
    platform::CloseRegistryKey(key);
    return done;
}

int Get(const std::string& name) {
    std::optional<std::u16string> value = ReadSetting(platform::FromUtf8(name));
    if (!value) return 1;
    PrintLine(platform::ToUtf8(*value));
    return 0;
}

int Set(const std::string& name, const std::string& text) {
    if (WriteSetting(platform::FromUtf8(name), platform::FromUtf8(text))) return 0;
    std::fprintf(stderr, "qmv-setting: %s could not be written\n", platform::HiveFilePath(platform::Hive::CurrentUser).c_str());
    return 1;
}

int Default(const std::string& name, const std::string& text) {
    std::optional<std::u16string> value = ReadSetting(platform::FromUtf8(name));
    if (value && !value->empty()) {
        PrintLine("kept");
        return 0;
    }
    int code = Set(name, text);
    if (code == 0) PrintLine("set");
    return code;
}

// The same choice as the settings' loader: a LastFolder of at least one character, else the
// default music folder.
int MusicFolder() {
    std::optional<std::u16string> folder = ReadSetting(u"LastFolder");
    std::u16string device = folder && !folder->empty() ? *folder : library::FindDefaultMusicFolder();
    std::string host = platform::HostPath(device);
    if (host.empty()) return 1;
    PrintLine(host);
    return 0;
}

int DevicePathOf(const std::string& host) {
    std::u16string device = platform::DevicePath(host);
    if (device.empty()) {
        std::fprintf(stderr, "qmv-setting: %s has no device path\n", host.c_str());
        return 1;
    }
    PrintLine(platform::ToUtf8(device));
    return 0;
}

int HostPathOf(const std::string& device) {
    std::string host = platform::HostPath(platform::FromUtf8(device));
    if (host.empty()) return 1;
    PrintLine(host);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc >= 2 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (command == "get" && argc == 3) return Get(argv[2]);
    if (command == "set" && argc == 4) return Set(argv[2], argv[3]);
    if (command == "default" && argc == 4) return Default(argv[2], argv[3]);
    if (command == "music-folder" && argc == 2) return MusicFolder();
    if (command == "device-path" && argc == 3) return DevicePathOf(argv[2]);
    if (command == "host-path" && argc == 3) return HostPathOf(argv[2]);
    if (command == "hive" && argc == 2) {
        PrintLine(platform::HiveFilePath(platform::Hive::CurrentUser));
        return 0;
    }
    std::fputs(Usage, stderr);
    return 2;
}
