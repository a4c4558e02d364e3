#include "support/environment.h"

#include <stdlib.h>

#include <utility>

namespace qmv::test {

namespace {

void SetOrRemove(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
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

}  // namespace qmv::test
