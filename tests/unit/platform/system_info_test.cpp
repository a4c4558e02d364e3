/*
 * Exercises the system queries by changing what they read: a scoped environment variable stands in
 * for the machine's own answer, and the getter is called inside that scope. One process runs many
 * values in turn, so the getters must read the variable on each call and not keep the first
 * result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/system_info.h"
#include "support/environment.h"

using namespace qmv::platform;

using qmv::test::ScopedEnvironment;

TEST(SystemInfo, OsVersionFromEnvironment) {
    struct Case { std::optional<std::string> value; uint32_t major, minor; };
    // Only "number.number" is accepted; "7", "6.5.1", "x.1" and a major of 99999999999, too big
    // for uint32_t, all give the default 5.2.
    for (const auto& c : {Case{std::nullopt, 5, 2}, Case{"6.5", 6, 5}, Case{"5.10", 5, 10}, Case{"7", 5, 2},
                          Case{"6.5.1", 5, 2}, Case{"x.1", 5, 2}, Case{"", 5, 2}, Case{"99999999999.1", 5, 2}}) {
        ScopedEnvironment env("QMV_OS_VERSION", c.value);
        OsVersion v = GetOsVersion();
        EXPECT_EQ(v.major, c.major) << c.value.value_or("(unset)");
        EXPECT_EQ(v.minor, c.minor) << c.value.value_or("(unset)");
    }
}

TEST(SystemInfo, ManufacturerFromEnvironmentIsCutTo256Units) {
    {
        ScopedEnvironment env("QMV_OEM", "HTC Touch HD \xe4\xb8\xad");
        EXPECT_EQ(ManufacturerString(), u"HTC Touch HD \u4e2d");
    }
    {
        ScopedEnvironment env("QMV_OEM", std::string(300, 'M'));
        EXPECT_EQ(ManufacturerString(), std::u16string(256, u'M'));
    }
    {
        // 255 units and a pair that would be halved by the cut.
        ScopedEnvironment env("QMV_OEM", std::string(255, 'M') + "\xf0\x9f\x8e\xb5");
        // 255 units plus the pair's two make 257, one over the limit, so 255 remain.
        EXPECT_EQ(ManufacturerString(), std::u16string(255, u'M'));
    }
}

TEST(SystemInfo, ErrorTextAndFreeMemory) {
    EXPECT_EQ(ErrorText(ENOENT), u"No such file or directory");
    errno = EACCES;
    EXPECT_EQ(LastError(), EACCES);
    EXPECT_GT(FreePhysicalMemory(), 0);
}
