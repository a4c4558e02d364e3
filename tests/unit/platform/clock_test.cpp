/*
 * Checks the platform clock, first against real time and then with injected sources, and the
 * making of time pictures from strftime formats and from the environment's locale. Injected
 * sources outlast the call that sets them, so the test that installs them also removes them with
 * nullptr. The locale test changes environment variables through scoped objects, whose lifetimes
 * decide which locale each check sees.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"
#include "support/environment.h"
#include "support/process.h"

using namespace qmv::platform;

TEST(Clock, TickCountCountsMilliseconds) {
    uint32_t before = GetTickCount();
    SleepMs(30);
    uint32_t elapsed = GetTickCount() - before;  // unsigned difference survives a wrap
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 60000u);  // milliseconds, not micro- or nanoseconds
}

TEST(Clock, InjectedSourcesAndTheirRemoval) {
    // This value lies 16 ticks below the 32-bit wrap, so a running counter is most unlikely to
    // show it once the source is removed.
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

TEST(TimePicture, StrftimeFormatsBecomePictures) {
    struct Case {
        const char* format;
        std::u16string_view picture;
    };
    // Date fields vanish but their separators stay, so "%Y-%m-%d %H:%M" leaves "-- HH:mm". Literal
    // letters are quoted, and an apostrophe inside the quotes is doubled.
    for (auto [format, picture] : {Case{"%H:%M:%S", u"HH:mm:ss"}, {"%I:%M:%S %p", u"hh:mm:ss tt"},
                                   {"%r", u"hh:mm:ss tt"}, {"%T", u"HH:mm:ss"}, {"%R", u"HH:mm"},
                                   {"%-I:%M %p", u"h:mm tt"}, {"%l:%M %P", u"h:mm tt"}, {"%k.%M", u"H.mm"},
                                   {"%Hh%M", u"HH'h'mm"}, {"%p %I:%M:%S", u"tt hh:mm:ss"},
                                   {"%Y-%m-%d %H:%M", u"-- HH:mm"}, {"%Hh it's %M", u"HH'h it''s' mm"},
                                   {"%H\xe6\x99\x82%M\xe5\x88\x86", u"HH\u6642mm\u5206"}, {"", u""}})
        EXPECT_EQ(qmv::platform::TimePictureFromStrftime(format), picture) << format;
}

// A 12-hour locale made for the test (the system may have none generated): its time format
// carries the AM/PM marker, the C locale's does not.
TEST(TimePicture, TheLocalesTimeFormatIsRead) {
    qmv::test::TempFolder folder;
    std::string output;
    // The output name contains a slash, so localedef writes a folder there instead of adding to
    // the system's locale archive.
    const int made = qmv::test::RunToEnd("/usr/bin/localedef", {"-i", "en_US", "-f", "UTF-8", folder / "en_US.UTF-8"},
                                         {}, &output);
    if (made != 0 && made != 1)  // 1: made, with warnings
        GTEST_SKIP() << "no 12-hour locale can be made here (localedef and the locales package's sources): " << output;
    qmv::test::ScopedEnvironment path("LOCPATH", folder.Path());
    // LC_ALL outranks LC_TIME, so it has to be unset for the values below to count.
    qmv::test::ScopedEnvironment all("LC_ALL", std::nullopt);
    {
        qmv::test::ScopedEnvironment time("LC_TIME", std::string("en_US.UTF-8"));
        EXPECT_EQ(qmv::platform::SystemTimePicture(), u"hh:mm:ss tt");
    }
    qmv::test::ScopedEnvironment time("LC_TIME", std::string("C.UTF-8"));
    EXPECT_EQ(qmv::platform::SystemTimePicture(), u"HH:mm:ss");
}
