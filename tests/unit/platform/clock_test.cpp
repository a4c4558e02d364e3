#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"

using namespace qmv::platform;

TEST(Clock, TickCountCountsMilliseconds) {
    uint32_t before = GetTickCount();
    SleepMs(30);
    uint32_t elapsed = GetTickCount() - before;  // unsigned difference survives a wrap
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 60000u);  // milliseconds, not micro- or nanoseconds
}

TEST(Clock, InjectedSourcesAndTheirRemoval) {
    SetTickSource([] { return 0xFFFFFFF0u; });
    SetLocalTimeSource([] { LocalTime t; t.hour = 9; t.minute = 5; t.second = 3; return t; });
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(GetLocalTime().minute, 5);
    SetTickSource(nullptr);
    SetLocalTimeSource(nullptr);
    EXPECT_NE(GetTickCount(), 0xFFFFFFF0u);

    std::time_t now = std::time(nullptr);
    std::tm expected{};
    localtime_r(&now, &expected);
    LocalTime t = GetLocalTime();
    EXPECT_EQ(t.year, expected.tm_year + 1900);
    EXPECT_EQ(t.month, expected.tm_mon + 1);  // 1-based, unlike struct tm
    EXPECT_EQ(t.dayOfWeek, expected.tm_wday);
}
