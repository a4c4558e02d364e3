/*
 * Gives a benchmark process its own temporary root through environment variables, set before the
 * paths and the registry are reset so that both start from the new folders.
 */
#include "support/program_folders.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/registry.h"

namespace qmv::bench {

std::string UseFreshRootAndBuildSkin() {
    char pattern[] = "/tmp/qmv-bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    setenv("QMV_ROOT", folder.c_str(), 1);
    setenv("QMV_CONFIG", (folder + "/config").c_str(), 1);
    if (!getenv("QMV_HOME")) {
        // Two levels up from the executable: /build/bench/x gives /build.
        std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
        setenv("QMV_HOME", exe.parent_path().parent_path().c_str(), 1);
    }
    platform::ResetPathsFromEnvironment();
    platform::ResetRegistry();
    return folder;
}

}  // namespace qmv::bench
