// Facts about the machine that the program logs or decides on.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::platform {

struct OsVersion {
    uint32_t major = 5;
    uint32_t minor = 2;
};

// Free physical memory in bytes, as a signed 32-bit figure saturated at its maximum.
int32_t FreePhysicalMemory();

// Linux is reported as the newer platform generation (5.2); QMV_OS_VERSION=M.N overrides.
OsVersion GetOsVersion();

// QMV_OEM, else the DMI product name, else the device-tree model; at most 256 code units.
std::u16string ManufacturerString();

// The system's text for the last error of this thread (errno).
int LastError();
std::u16string ErrorText(int error);

}  // namespace qmv::platform
