/*
 * Answers questions about the machine from the kernel, small system files and environment
 * variables. QMV_OS_VERSION and QMV_OEM are looked up on each call and take precedence over what
 * is built in or detected. Nothing is cached, and a failed lookup yields a default, zero or empty
 * text rather than an error.
 */
#include "platform/system_info.h"

#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/files.h"
#include "platform/text.h"

namespace qmv::platform {

namespace {

constexpr size_t MaxManufacturer = 256;

// The first 512 bytes of a regular file; nothing for anything else (which might never
// answer a read).
std::string ReadSmallFile(const char* path) {
    File file = File::OpenHost(path, File::Mode::Read);
    if (!file.IsOpen()) return {};
    std::string text(512, '\0');
    text.resize(file.ReadFully(text.data(), text.size()));
    return text;
}

std::string Trim(std::string text) {
    // Cut at the first zero before trimming, because a zero at the end is not white space and
    // would shield the blanks before it.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0;
    while (begin < text.size() && space(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool ParseUnsigned(const char*& p, uint32_t& value) {
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after each digit, so v stays below 2^32 and the next multiplication cannot
        // overflow 64 bits. On failure the caller's value is untouched.
        if (v > std::numeric_limits<uint32_t>::max()) return false;
        ++p;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int32_t FreePhysicalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // freeram counts units of mem_unit bytes; widening first keeps the product from wrapping where
    // long has 32 bits.
    unsigned long long bytes = static_cast<unsigned long long>(info.freeram) * info.mem_unit;
    constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<int32_t>::max());
    return bytes > limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(bytes);
}

OsVersion GetOsVersion() {
    OsVersion version;
    const char* text = std::getenv("QMV_OS_VERSION");
    if (!text) return version;
    const char* p = text;
    uint32_t major = 0, minor = 0;
    // The whole text must match: "6.1" gives 6 and 1, while "6" and "6.1.2" keep the default.
    if (!ParseUnsigned(p, major) || *p++ != '.' || !ParseUnsigned(p, minor) || *p != '\0') return version;
    version.major = major;
    version.minor = minor;
    return version;
}

std::u16string ManufacturerString() {
    std::string text;
    if (const char* oem = std::getenv("QMV_OEM")) {
        // Taken untrimmed; a variable set to nothing gives an empty name and the files are not
        // consulted.
        text = oem;
    } else {
        text = Trim(ReadSmallFile("/sys/class/dmi/id/product_name"));
        if (text.empty()) text = Trim(ReadSmallFile("/proc/device-tree/model"));
    }
    std::u16string result = FromUtf8(text);
    if (result.size() > MaxManufacturer) {
        size_t keep = MaxManufacturer;
        if (result[keep - 1] >= 0xD800 && result[keep - 1] <= 0xDBFF) --keep;  // no half pair
        result.resize(keep);
    }
    return result;
}

// Call this right after the failure, since later library calls may change errno.
int LastError() { return errno; }

std::u16string ErrorText(int error) {
    char buffer[256] = {};
    // The GNU variant may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = strerror_r(error, buffer, sizeof buffer);
#else
    const char* text = strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : "Unknown error";
#endif
    return FromUtf8(text ? text : "");
}

}  // namespace qmv::platform
