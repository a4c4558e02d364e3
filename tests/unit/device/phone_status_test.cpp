/*
 * Tests the clock and operator texts and the pictures made from them. Clock tests put a fixed time
 * source in place, call RefreshClock and compare the text, the count of renders and the pixels;
 * the format comes from ClockFormat, or from SystemClockPicture when that is empty. Operator tests
 * store a status and a name in the registry, then call ReadOperatorText, which picks a word or a
 * name, shortens it and sets its position. The results are kept in device globals, so the fixtures
 * clean up after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "config/language.h"
#include "config/settings.h"
#include "device/phone_status.h"
#include "graphics/display.h"
#include "graphics/text.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "screens/layout.h"
#include "support/process.h"

using namespace qmv;

namespace {

platform::LocalTime At(int hour, int minute, int second) {
    platform::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 17;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

TEST(FormatClock, PictureTable) {
    struct Case {
        int hour, minute, second;
        const char16_t* picture;
        const char16_t* text;
    };
    // For the 12-hour letters 15 becomes 3, and hour 0 becomes 12 with AM. The cut counts the
    // finished text, after the quotes are resolved: "15:07 o'clock, more " is exactly 20 units
    // with its last space.
    const Case cases[] = {
        {15, 7, 9, u"HH:mm", u"15:07"},
        {15, 7, 9, u"H:mm:ss", u"15:07:09"},
        {15, 7, 9, u"h:mm tt", u"3:07 PM"},
        {15, 7, 9, u"hh:mm t", u"03:07 P"},
        {9, 5, 3, u"H:m:s", u"9:5:3"},
        {9, 5, 3, u"HH.mm.ss", u"09.05.03"},
        {0, 5, 0, u"h:mm tt", u"12:05 AM"},
        {0, 5, 0, u"H:mm", u"0:05"},
        {12, 0, 0, u"h tt", u"12 PM"},
        {11, 59, 0, u"hh:mm tt", u"11:59 AM"},
        {23, 40, 0, u"hhh:mmm", u"11:40"},        // longer runs count as two letters
        {15, 7, 0, u"H'h'mm", u"15h07"},          // quoted literal
        {15, 7, 0, u"'Time: 'H:mm", u"Time: 15:07"},
        {15, 7, 0, u"'It''s' H", u"It's 15"},     // two quotes give one
        {15, 7, 0, u"H''mm", u"15'07"},
        {15, 7, 0, u"'Hm", u"Hm"},                // an open quote runs to the end
        {15, 7, 0, u"H:mm 'o''clock, more text'", u"15:07 o'clock, more "},  // cut to 20 units
        {15, 7, 0, u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ToUtf8(device::FormatClock(At(c.hour, c.minute, c.second), c.picture)),
                  platform::ToUtf8(c.text))
            << platform::ToUtf8(c.picture);
}

class ClockRefresh : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 240, 320));
        // An empty format makes RefreshClock fall back on SystemClockPicture. ClockText is emptied
        // too, so the first refresh sees a changed text and renders.
        config::ClockFormat.clear();
        device::ClockText.clear();
        device::ClockRenders = 0;
        device::SystemClockPicture = u"H:mm";
        platform::SetLocalTimeSource([this] { return now_; });
    }
    void TearDown() override {
        // The time source captures this, so it has to be removed before the fixture is destroyed.
        platform::SetLocalTimeSource(nullptr);
        config::ClockFormat.clear();
        device::ClockText.clear();
        graphics::ReleaseSurface(device::ClockPicture, true);
        graphics::CloseDisplay(graphics::MainScreen);
    }
    platform::LocalTime now_ = At(15, 7, 9);
};

TEST_F(ClockRefresh, ShortFormatWhenKelvoHasNone) {
    device::RefreshClock();
    EXPECT_EQ(device::ClockText, u"15:07");
    now_ = At(9, 5, 0);
    device::RefreshClock();
    EXPECT_EQ(device::ClockText, u"9:05");
    EXPECT_GT(device::ClockPicture.width, 0);
}

TEST_F(ClockRefresh, WithoutKelvoTheSystemFormatCutShows) {
    // The cut leaves hh:mm, which keeps the 12-hour letters without their marker: 19:05 shows as
    // 07:05.
    device::SystemClockPicture = device::WithoutSecondsAndMarker(u"hh:mm:ss tt");
    now_ = At(19, 5, 30);
    device::RefreshClock();
    EXPECT_EQ(device::ClockText, u"07:05");
}

// A separator goes with the seconds it belongs to. In HH:mm:ss that is the colon before them;
// where units follow the numbers, the seconds' own unit goes and the minutes' unit stays. A
// picture of ss alone leaves nothing.
TEST(WithoutSecondsAndMarker, TheSecondsAndTheMarkerGoWithTheirSeparators) {
    struct Case {
        std::u16string_view in, out;
    };
    for (auto [in, out] : {Case{u"HH:mm:ss", u"HH:mm"}, {u"hh:mm:ss tt", u"hh:mm"}, {u"tt hh:mm:ss", u"hh:mm"},
                           {u"H:mm", u"H:mm"}, {u"h:mm tt", u"h:mm"}, {u"HH.mm.ss", u"HH.mm"},
                           {u"HH'h'mm", u"HH'h'mm"}, {u"HH'h' mm' min' ss' s'", u"HH'h' mm' min'"},
                           {u"HH\u6642mm\u5206ss\u79d2", u"HH\u6642mm\u5206"}, {u"tt h:mm", u"h:mm"},
                           {u"ss", u""}, {u"", u""}})
        EXPECT_EQ(platform::ToUtf8(device::WithoutSecondsAndMarker(in)), platform::ToUtf8(out))
            << platform::ToUtf8(in);
}

TEST_F(ClockRefresh, KelvoPictureWhenSet) {
    config::ClockFormat = u"hh:mm tt";
    device::RefreshClock();
    EXPECT_EQ(device::ClockText, u"03:07 PM");
}

TEST_F(ClockRefresh, RenderedOnlyWhenTheTextChanges) {
    struct Step {
        platform::LocalTime time;
        const char16_t* format;
        uint32_t renders;
    };
    // Render counts add up over the steps. At 15:08:00 the new format turns 15:08 into 15:08:00, a
    // different text at the same time, so the count goes from 2 to 3; repeating it leaves 3.
    const Step steps[] = {
        {At(15, 7, 9), u"", 1},        // first: always made
        {At(15, 7, 10), u"", 1},       // a second later, same minute
        {At(15, 7, 59), u"", 1},
        {At(15, 8, 0), u"", 2},        // the minute turns
        {At(15, 8, 0), u"H:mm:ss", 3},  // a picture with seconds
        {At(15, 8, 0), u"H:mm:ss", 3},
        {At(15, 8, 1), u"H:mm:ss", 4},
    };
    for (const Step& s : steps) {
        now_ = s.time;
        config::ClockFormat = s.format;
        device::RefreshClock();
        EXPECT_EQ(device::ClockRenders, s.renders) << platform::ToUtf8(device::ClockText);
    }
}

TEST_F(ClockRefresh, PictureIsWhiteOnBlackAtThirteenUnits) {
    device::RefreshClock();
    graphics::Surface expected;
    ASSERT_TRUE(graphics::RenderText(expected, graphics::MainScreen, screens::Units(13), graphics::WeightNormal,
                                     graphics::TextWhite, u"15:07", graphics::TextLeftTop, 0, 0, 0,
                                     graphics::TextBlack));
    // The sizes must match before the loop, which indexes both pixel arrays by the expected width
    // and height.
    ASSERT_EQ(device::ClockPicture.width, expected.width);
    ASSERT_EQ(device::ClockPicture.height, expected.height);
    for (int32_t i = 0; i < expected.width * expected.height; ++i)
        ASSERT_EQ(device::ClockPicture.pixels[i], expected.pixels[i]) << i;
}

// The operator text from the phone's state in the local machine's hive.
class OperatorText : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set before the registry is reset, so that each test works on a hive of its
        // own.
        setenv("QMV_CONFIG", folder_.Path().c_str(), 1);
        platform::ResetRegistry();
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 240, 320));
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        config::NoServiceWord = u"No Service";
        config::FlightModeWord = u"Flight Mode";
    }
    void TearDown() override {
        platform::ResetRegistry();
        unsetenv("QMV_CONFIG");
        for (auto& slot : device::StatusSlots) slot = 0;
        device::CellSystemCode = 0;
        device::OperatorText.clear();
        graphics::DestroySurface(device::OperatorTextPicture);
        graphics::CloseDisplay(graphics::MainScreen);
    }
    // A nullopt leaves that value out while the key itself is still made, so the first table row
    // finds the key but no values.
    void SetPhoneState(std::optional<uint32_t> status, std::optional<std::u16string> name) {
        const platform::RegistryKey key =
            platform::OpenRegistryKey(platform::Hive::LocalMachine, u"System\\State\\Phone", true);
        ASSERT_NE(key, 0u);
        if (status) platform::SetRegistryValue(key, u"Status", platform::regtype::Dword, &*status, 4);
        if (name) platform::SetRegistryString(key, u"Current Operator Name", *name);
        platform::CloseRegistryKey(key);
    }
    test::TempFolder folder_;
};

TEST_F(OperatorText, Table) {
    struct Case {
        const char* name;
        std::optional<uint32_t> status;
        std::optional<std::u16string> operatorName;
        uint8_t dataSlot, cellCode;
        const char16_t* text;
        int x;  // units
    };
    // Words stand at 1 unit and names at 22. Without data 14 letters are cut to 10 plus three
    // dots; a data connection or a cellular system leaves room for 7 plus the dots. Status 0x10
    // gives the flight mode word even though a name is stored.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 0, 0, u"No Service", 1},
        {"flight mode over a name", 0x10, u"Telekom", 0, 0, u"Flight Mode", 1},
        {"a name", 0, u"Telekom", 0, 0, u"Telekom", 22},
        {"12 fit without data", 0, u"ABCDEFGHIJKL", 0, 0, u"ABCDEFGHIJKL", 22},
        {"14 without data", 0, u"ABCDEFGHIJKLMN", 0, 0, u"ABCDEFGHIJ...", 22},
        {"14 with a data connection", 0, u"ABCDEFGHIJKLMN", 7, 0, u"ABCDEFG...", 22},
        {"14 with a cellular system", 0, u"ABCDEFGHIJKLMN", 0, 3, u"ABCDEFG...", 22},
    };
    for (const Case& c : cases) {
        platform::ResetRegistry();
        // Resetting clears what is loaded, and removing the file keeps the row before from being
        // read back. The result is ignored because the file may not exist yet.
        std::remove((folder_ / "system.reg").c_str());
        SetPhoneState(c.status, c.operatorName);
        device::StatusSlots[4] = c.dataSlot;
        device::CellSystemCode = c.cellCode;
        device::ReadOperatorText();
        EXPECT_EQ(platform::ToUtf8(device::OperatorText), platform::ToUtf8(c.text)) << c.name;
        EXPECT_EQ(device::OperatorTextX, screens::Units(c.x)) << c.name;
        EXPECT_GT(device::OperatorTextPicture.width, 0) << c.name;
    }
}

TEST_F(OperatorText, TranslatedNoServiceWord) {
    // No phone state is stored, so the word is shown, and it is taken at the call: a changed word
    // takes effect on the next read.
    config::NoServiceWord = u"Kein Netz";
    device::ReadOperatorText();
    EXPECT_EQ(device::OperatorText, u"Kein Netz");
}

}  // namespace
