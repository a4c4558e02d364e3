// A private device root for fuzz targets whose readers open files by device path: made
// once at start, emptied and removed at exit.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace qmv::fuzz {

inline std::string DeviceRoot;

inline void RemoveDeviceRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(DeviceRoot, ignored);
}

// Makes the root from a mkdtemp pattern and points QMV_ROOT at it.
inline void MakeDeviceRoot(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    DeviceRoot = pattern;
    ::setenv("QMV_ROOT", DeviceRoot.c_str(), 1);
    platform::ResetPathsFromEnvironment();
    std::atexit(RemoveDeviceRoot);
}

// Writes the input as a file below the root; false when it cannot be written.
inline bool WriteInputFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen((DeviceRoot + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace qmv::fuzz
