/*
 * Each guard saves a variable's old value, sets the new one and puts the old one back when
 * destroyed. The folder guards are built from these, and the temporary one also makes the paths
 * module read the variables again after each change.
 */
#include "support/environment.h"

#include <stdlib.h>

#include <utility>

#include "platform/paths.h"

namespace qmv::test {

namespace {

void SetOrRemove(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (const char* old = getenv(name_.c_str())) old_ = old;
    SetOrRemove(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetOrRemove(name_, old_); }

ScopedProgramFolders::ScopedProgramFolders(const std::filesystem::path& base)
    : base_(base),
      root_("QMV_ROOT", Root().string()),
      home_("QMV_HOME", Home().string()),
      config_("QMV_CONFIG", Config().string()),
      runtime_("XDG_RUNTIME_DIR", Runtime().string()) {}

std::string ScopedRootAndHome::MakeBase(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

ScopedRootAndHome::ScopedRootAndHome(const std::string& name)
    : base_(MakeBase(name)), root_(base_ + "/root"), home_(base_ + "/home") {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(home_);
    rootEnv_.emplace("QMV_ROOT", root_);
    homeEnv_.emplace("QMV_HOME", home_);
    platform::ResetPathsFromEnvironment();
}

ScopedRootAndHome::~ScopedRootAndHome() {
    // The old values must be back before the paths module reads them again; otherwise it would
    // keep pointing into the folder removed below.
    rootEnv_.reset();
    homeEnv_.reset();
    platform::ResetPathsFromEnvironment();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

}  // namespace qmv::test
