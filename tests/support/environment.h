// Environment variables set for the length of one test and put back afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qmv::test {

// Sets (or, with nullopt, removes) one variable; the old value, or its absence, comes back
// at destruction. Guards for the same name must end in the reverse order they were made.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The program's folders below one test folder: QMV_ROOT, QMV_HOME, QMV_CONFIG and
// XDG_RUNTIME_DIR point at "root", "home", "config" and "run" in `base` (which are not
// created). The paths module is not re-read; the test does that when it needs to.
class ScopedProgramFolders {
public:
    explicit ScopedProgramFolders(const std::filesystem::path& base);

    std::filesystem::path Root() const { return base_ / "root"; }
    std::filesystem::path Home() const { return base_ / "home"; }
    std::filesystem::path Config() const { return base_ / "config"; }
    std::filesystem::path Runtime() const { return base_ / "run"; }

private:
    std::filesystem::path base_;
    ScopedEnvironment root_, home_, config_, runtime_;
};

// A fresh temporary folder with a device root "root" and a program folder "home" beside it
// (outside the root, so the program folder is mounted); QMV_ROOT and QMV_HOME point at them
// and the paths module is re-read, at the start and again when the folder goes away.
class ScopedRootAndHome {
public:
    explicit ScopedRootAndHome(const std::string& name);
    ~ScopedRootAndHome();
    ScopedRootAndHome(const ScopedRootAndHome&) = delete;
    ScopedRootAndHome& operator=(const ScopedRootAndHome&) = delete;

    const std::string& Base() const { return base_; }
    const std::string& Root() const { return root_; }
    const std::string& Home() const { return home_; }

private:
    static std::string MakeBase(const std::string& name);
    std::string base_, root_, home_;
    std::optional<ScopedEnvironment> rootEnv_, homeEnv_;
};

}  // namespace qmv::test
