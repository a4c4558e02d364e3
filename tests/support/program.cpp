#include "support/program.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace qmv::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds step) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HiveValue(const std::string& hive, const std::string& name) {
    const std::string key = "\"" + name + "\"=";
    const size_t at = hive.find(key);
    if (at == std::string::npos) return {};
    const size_t end = hive.find('\n', at);
    return hive.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

size_t FindMessage(const std::vector<std::string>& messages, const std::string& prefix, size_t from) {
    for (size_t i = from; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0) return i;
    return SIZE_MAX;
}

std::map<std::string, std::string> ProgramFolders::ProgramEnvironment(std::map<std::string, std::string> extra) const {
    extra.insert({{"QMV_ROOT", root.Path()},
                  {"QMV_HOME", home.Path()},
                  {"QMV_CONFIG", config.Path()},
                  {"XDG_RUNTIME_DIR", runtime.Path()},
                  {"QMV_OEM", "Test Device"}});
    return extra;
}

void ProgramFolders::LinkBuildSkin() const {
    for (const char* skin : {"gfx", "gfx1"})
        if (std::filesystem::exists(std::string(QMV_SKIN_DIR) + "/" + skin))
            std::filesystem::create_directory_symlink(std::string(QMV_SKIN_DIR) + "/" + skin, home / skin);
}

std::vector<std::string> ProgramFolders::LogMessages() const {
    std::vector<std::string> messages;
    for (const auto& line : ReadUtf16Lines(LogPath())) messages.push_back(LogMessage(line));
    return messages;
}

int ProgramFolders::Ctl(const std::vector<std::string>& args, std::string* output,
                        std::chrono::milliseconds timeout) const {
    return RunToEnd(QMVCTL_BINARY, args, environment, output, timeout);
}

bool ProgramFolders::WaitForWindow(std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Ctl({"find"}) == 0; }, timeout);
}

bool ProgramFolders::WaitForLogLine(const std::string& message, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            const auto messages = LogMessages();
            return std::find(messages.begin(), messages.end(), message) != messages.end();
        },
        timeout, std::chrono::milliseconds(20));
}

}  // namespace qmv::test
