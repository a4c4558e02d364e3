/*
 * Checks the fades by watching what they present. A frame observer installed in SetUp appends
 * pixel 0 of each presented frame to Shown, and the tests compare that sequence with reference
 * darkening of a uniformly filled buffer. Other tests cover a suspended display and the screen
 * size taken from the environment.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/display.h"
#include "graphics/fade.h"
#include "graphics_fixture.h"

using namespace qmv::graphics;
using qmv::graphics::testing::ReferenceDarken;
using qmv::graphics::testing::ScreenTest;

namespace {

std::vector<uint16_t> Shown;  // pixel 0 of every presented frame

void RecordFrame(const Screen& screen) {
    Shown.push_back(screen.canvas.backBuffer[0]);
}

class Fades : public ScreenTest {
protected:
    void SetUp() override {
        OpenScreen(8, 6);
        Shown.clear();
        MainScreen.frameObserver = RecordFrame;
    }
};

TEST_F(Fades, FadeInShowsTheSavedFrameLevelByLevel) {
    struct Case { int step; std::vector<int> levels; };
    // Levels start at 5 and rise while they do not pass 32. Step 10 therefore stops at 25, since
    // 35 would be too high, and step 0 counts as 1.
    for (const auto& c : {Case{3, {5, 8, 11, 14, 17, 20, 23, 26, 29, 32}}, Case{10, {5, 15, 25}},
                          Case{0, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}}}) {
        FillBack(0xFFFF);
        Shown.clear();
        ASSERT_TRUE(FadeIn(c.step));
        std::vector<uint16_t> expected;
        for (int level : c.levels) expected.push_back(ReferenceDarken(0xFFFF, level, Rgb565));
        EXPECT_EQ(Shown, expected) << c.step;
    }
}

TEST_F(Fades, FadeOutDarkensFromTheCurrentPixelsAndEndsBlack) {
    FillBack(0xFFFF);
    ASSERT_TRUE(FadeOut(9));
    // Levels 31, 22, 13, each applied to the previous frame, then black.
    std::vector<uint16_t> expected;
    // The expected value is carried along, since each level darkens the result of the one before
    // and not the original white.
    uint16_t p = 0xFFFF;
    for (int level : {31, 22, 13}) expected.push_back(p = ReferenceDarken(p, level, Rgb565));
    expected.push_back(0);
    EXPECT_EQ(Shown, expected);
    EXPECT_EQ(Back(7, 5), 0);
}

TEST_F(Fades, SuspendedDisplayShowsNothing) {
    FillBack(0xFFFF);
    SuspendDisplay(MainScreen);
    EXPECT_FALSE(FadeIn(3));
    EXPECT_FALSE(FadeOut(3));
    EXPECT_FALSE(Present(MainScreen));
    EXPECT_EQ(MainScreen.lastError, ErrorSuspended);
    EXPECT_TRUE(Shown.empty());
    ResumeDisplay(MainScreen);
    EXPECT_TRUE(BeginFrame(MainScreen));
    EXPECT_TRUE(Present(MainScreen));
    EXPECT_EQ(Shown.size(), 1u);
}

TEST_F(Fades, OpenDisplayTakesTheSizeFromTheEnvironment) {
    setenv("QMV_SCREEN", "64x32", 1);
    int backEnd = 2;
    ASSERT_TRUE(OpenDisplay(MainScreen, 0, backEnd));
    EXPECT_EQ(backEnd, 2);
    EXPECT_EQ(MainScreen.width, 64);
    EXPECT_EQ(MainScreen.height, 32);
    EXPECT_EQ(MainScreen.canvas.byteSize, 64u * 32 * 2);
    EXPECT_EQ(MainScreen.format.formatCode, 128u);
    // An unreadable size does not fail the opening; it falls back to 480 x 800.
    setenv("QMV_SCREEN", "nonsense", 1);
    ASSERT_TRUE(OpenDisplay(MainScreen, 0, backEnd));
    EXPECT_EQ(MainScreen.width, 480);
    EXPECT_EQ(MainScreen.height, 800);
    unsetenv("QMV_SCREEN");
}

}  // namespace
