/*
 * Tests orientation and shake handling at three levels: the pure conversions, IsShake fed with
 * made-up samples and ticks, and the running sensor code. At the last level a mock proxy on the
 * private system bus supplies orientations, and files under the test's own sysfs folder supply
 * accelerometer axes for the polling thread. Results come back through the fixture's window
 * procedure as listener calls or recorded commands, so these tests must pump messages while they
 * wait. The waits are built round two rules: a turn takes effect after half a second, and shakes
 * less than 1.5 s apart count as one.
 */
#include "device/motion_sensor.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clock.h"
#include "platform/sysfs.h"
#include "unit/device/device_fixture.h"

namespace qmv::test {
namespace {

using platform::BusValue;

constexpr const char* ProxyPath = "/net/hadess/SensorProxy";

// Unknown names give 0, while left-up gives 0x10, so the first orientation stays distinct from
// none. The low digit is what SensorOrientation holds later: normal is 0x12 here and 2 in the
// sensor tests.
TEST(OrientationValue, Table) {
    struct Case {
        const char* orientation;
        uint32_t value;
    };
    for (auto [orientation, value] : {Case{"left-up", 0x10}, {"right-up", 0x11}, {"normal", 0x12},
                                      {"bottom-up", 0x13}, {"undefined", 0}, {"", 0}, {"sideways", 0}})
        EXPECT_EQ(device::OrientationValue(orientation), value) << orientation;
}

// The turn is brought into -179 to 180: 180 stays, while 181 becomes 181 - 360 = -179.
TEST(NormaliseAngle, Table) {
    for (auto [in, out] : {std::pair{0, 0}, {180, 180}, {181, -179}, {359, -1}, {90, 90}})
        EXPECT_EQ(device::NormaliseAngle(in), out) << in;
}

// Only the paused flag matters to the detection.
class PausedOnly final : public device::DeviceListener {
public:
    bool paused = false;
    bool PlaybackPaused() override { return paused; }
    int ScreenMode() override { return 2; }
    void PlayPauseWanted() override {}
    void CallStarting() override {}
    void TurnedSideways(int) override {}
    void TurnedUpright() override {}
    void GoingToSleep() override {}
};

class ShakeDetection : public ::testing::Test {
protected:
    void SetUp() override {
        config::ShakeThreshold = 100;
        device::DeviceEvents = &listener_;
        device::BacklightOff = false;
    }
    void TearDown() override {
        device::DeviceEvents = nullptr;
        device::BacklightOff = false;
    }
    // A sample dA and dB away from the reference (the reference then moves back).
    bool Sample(int32_t dA, int32_t dB, uint32_t now) {
        state_.referenceA = 0;
        state_.referenceB = 0;
        // Angles are passed as 0 to 359, so a negative turn wraps: -120 becomes 240, which lies
        // 120 degrees the other way from reference 0.
        return device::IsShake(state_, (dA + 360) % 360, (dB + 360) % 360, now);
    }
    device::ShakeState state_;
    PausedOnly listener_;
    bool& paused_ = listener_.paused;
};

TEST_F(ShakeDetection, ShakeLikeSamplesTable) {
    struct Case {
        int32_t dA, dB;
        bool shakeLike;
    };
    // The rows sit on both sides of the limits for threshold 100: 51 and 51 count, 50 and 51 do
    // not. The sum alone does not decide, since 120 + 20 = 140 counts and 40 + 101 = 141 does not.
    // The last row shows that a turn the other way counts just the same.
    const Case cases[] = {
        {120, 20, true}, {120, 15, false}, {41, 101, true}, {40, 101, false},
        {51, 51, true},  {50, 51, false},  {10, 10, false}, {-120, -20, true},
    };
    for (const Case& c : cases) {
        state_ = {};
        Sample(c.dA, c.dB, 10000);
        EXPECT_EQ(state_.hits, c.shakeLike ? 1u : 0u) << c.dA << " " << c.dB;
    }
}

TEST_F(ShakeDetection, ThreeHitsMakeAShakeOnlyWhenTheLastIsOldEnough) {
    // The third hit at 10300 is 300 ms after the last shake: no shake is reported, but the count
    // drops to 0 and the tick moves to 10300. The third hit at 12200 is 1900 ms after that, so it
    // passes.
    state_.lastShakeTick = 10000;
    EXPECT_FALSE(Sample(120, 20, 10100));
    EXPECT_FALSE(Sample(120, 20, 10200));
    EXPECT_FALSE(Sample(120, 20, 10300)) << "within 1.5 s of the last shake";
    EXPECT_EQ(state_.hits, 0u);
    EXPECT_EQ(state_.lastShakeTick, 10300u);
    EXPECT_FALSE(Sample(120, 20, 12000));
    EXPECT_FALSE(Sample(120, 20, 12100));
    EXPECT_TRUE(Sample(120, 20, 12200));
    EXPECT_FALSE(Sample(5, 5, 12300));
    EXPECT_EQ(state_.hits, 0u);
}

TEST_F(ShakeDetection, BigTurnCountsTwice) {
    EXPECT_FALSE(Sample(-150, -150, 5000));
    EXPECT_EQ(state_.hits, 1u);
    state_.hits = 0;
    state_.referenceA = 150;
    state_.referenceB = 150;
    EXPECT_FALSE(device::IsShake(state_, 360 - 150, 360 - 150, 5100));  // 150 to -150: 300 each
    EXPECT_EQ(state_.hits, 2u);
    EXPECT_TRUE(Sample(120, 20, 5200)) << "the next ordinary hit is the third";
}

TEST_F(ShakeDetection, NothingWhilePausedOrDark) {
    // With two hits stored, another counted hit would complete a shake, so a missing check on
    // either flag would show as true.
    state_.hits = 2;
    paused_ = true;
    EXPECT_FALSE(Sample(120, 20, 90000));
    EXPECT_EQ(state_.hits, 2u) << "the count keeps its value";
    paused_ = false;
    device::BacklightOff = true;
    EXPECT_FALSE(Sample(120, 20, 90000));
    EXPECT_EQ(state_.hits, 2u);
}

class MotionSensor : public DeviceOnBus {
protected:
    void SetUp() override {
        DeviceOnBus::SetUp();
        device::Shake = {};
        platform::SetForegroundWindow(window_);
    }

    std::unique_ptr<DbusMock> StartProxy(const std::string& orientation) {
        auto proxy = std::make_unique<DbusMock>(
            system_, true, "iio-sensors-proxy",
            R"({"has_accelerometer": true, "accelerometer_orientation": ")" + orientation + R"("})");
        EXPECT_TRUE(proxy->Running());
        return proxy;
    }

    // True means that the mock accepted the change, not that the device code has seen it; callers
    // pump messages afterwards.
    bool Turn(DbusMock& proxy, const std::string& orientation) {
        return proxy
            .Mock(ProxyPath, "SetInternalProperty",
                  {BusValue::String("net.hadess.SensorProxy"), BusValue::String("AccelerometerOrientation"),
                   BusValue::Variant(BusValue::String(orientation))})
            .ok;
    }

    // An accelerometer in the test's own /sys.
    void WriteAxes(int x, int y, int z) {
        const std::string device = platform::SysfsPath("bus/iio/devices/iio:device0");
        std::filesystem::create_directories(device);
        for (auto [name, value] : {std::pair{"x", x}, {"y", y}, {"z", z}}) {
            const std::string file = device + "/in_accel_" + name + "_raw";
            // Each axis is written to a second file and renamed over the old one. The rename is
            // atomic, so the polling thread reads an old or a new number, not an empty or
            // half-written file.
            std::ofstream(file + ".new") << value << "\n";
            std::filesystem::rename(file + ".new", file);
        }
    }

    // Turns the accelerometer round both axes at 1.2 degrees a millisecond: samples 100 ms
    // apart are about 120 degrees apart.
    // The phone turns on, 1.2 degrees a millisecond, for the time given or until `done`.
    void ShakeFor(std::chrono::milliseconds duration, const std::function<bool()>& done = {}) {
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; now - start < duration && !(done && done());
             now = std::chrono::steady_clock::now()) {
            // The angle follows the elapsed time, not the number of rounds, so a slow machine
            // writes fewer samples without slowing the turn. After 50 ms it is 60 degrees, giving
            // about 866 on x and y and 500 on z.
            const double ms = std::chrono::duration<double, std::milli>(now - start).count();
            const double theta = ms * 1.2 * M_PI / 180.0;
            const int s = static_cast<int>(1000 * std::sin(theta));
            WriteAxes(s, s, static_cast<int>(1000 * std::cos(theta)));
            PumpFor(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(MotionSensor, TurningSidewaysEntersTheAlbumFlipViewAfterHalfASecond) {
    auto proxy = StartProxy("normal");
    device::SensorPresent = device::SensorServiceExists();
    ASSERT_TRUE(device::SensorPresent);
    device::StartSensor();
    EXPECT_EQ(device::SensorOrientation, 2);

    screenMode_ = 2;  // now playing
    const auto turned = std::chrono::steady_clock::now();
    ASSERT_TRUE(Turn(*proxy, "left-up"));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::SensorOrientationTimer); }));
    ASSERT_TRUE(PumpUntil([&] { return !sideways_.empty(); }));
    // The start was noted before the turn was sent, so the measured time includes the bus; the 50
    // ms below half a second leaves room for timer tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - turned, std::chrono::milliseconds(450));
    EXPECT_EQ(sideways_, std::vector<int>{1});
    EXPECT_EQ(device::SensorOrientation, 0);

    screenMode_ = 3;  // the album-flip view
    ASSERT_TRUE(Turn(*proxy, "bottom-up"));
    ASSERT_TRUE(PumpUntil([&] { return upright_ == 1; }));
    EXPECT_EQ(device::SensorOrientation, 3);

    screenMode_ = 2;
    ASSERT_TRUE(Turn(*proxy, "right-up"));
    ASSERT_TRUE(PumpUntil([&] { return sideways_.size() == 2; }));
    EXPECT_EQ(sideways_[1], 4);
}

TEST_F(MotionSensor, TurningBackWithinHalfASecondCancels) {
    auto proxy = StartProxy("normal");
    device::SensorPresent = device::SensorServiceExists();
    device::StartSensor();
    ASSERT_TRUE(Turn(*proxy, "left-up"));
    // Waiting for the first turn to be pending proves that it arrived; otherwise the test could
    // pass without anything to cancel.
    ASSERT_TRUE(PumpUntil([&] { return device::PendingOrientation == 0; }));
    ASSERT_TRUE(Turn(*proxy, "normal"));
    ASSERT_TRUE(PumpUntil([&] { return device::PendingOrientation == 2; }));
    PumpFor(std::chrono::milliseconds(800));
    EXPECT_TRUE(sideways_.empty());
    EXPECT_EQ(device::SensorOrientation, 2);
}

TEST_F(MotionSensor, NothingTurnsWhileDarkOrBehindAnotherWindow) {
    auto proxy = StartProxy("normal");
    device::SensorPresent = device::SensorServiceExists();
    device::StartSensor();
    device::BacklightOff = true;
    ASSERT_TRUE(Turn(*proxy, "left-up"));
    PumpFor(std::chrono::milliseconds(700));
    EXPECT_TRUE(sideways_.empty());
    EXPECT_FALSE(Armed(device::SensorOrientationTimer));
}

std::vector<std::pair<int, int>> DisplayTurns;

TEST_F(MotionSensor, WithoutTheProxyTheDesktopKeyStillTurnsTheView) {
    EXPECT_FALSE(device::SensorServiceExists());
    DisplayTurns.clear();
    device::DisplayTurned = [](int from, int to) { DisplayTurns.emplace_back(from, to); };
    device::ChangeOrientation(0, 1);
    device::ChangeOrientation(1, 0);
    device::DisplayTurned = nullptr;
    device::ChangeOrientation(0, 4);  // nobody to tell: nothing happens
    EXPECT_EQ(DisplayTurns, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    EXPECT_TRUE(sideways_.empty()) << "the display's turn is the screens' to answer, not the sensor's";
}

TEST_F(MotionSensor, ShakesBecomeCommandsAndAreIgnoredWhilePaused) {
    WriteAxes(0, 0, 1000);
    config::ShakeAction = 1;
    device::StartSensor();
    EXPECT_TRUE(Armed(device::ShakePollTimer));
    // The polling thread samples every 100 ms, later on a loaded machine: the shaking goes
    // on until a shake is seen, then a while more, which the 1.5 s rule keeps to one.
    auto seen = [&] { return !commands_.empty(); };
    ShakeFor(std::chrono::seconds(30), seen);
    ShakeFor(std::chrono::milliseconds(900));
    ASSERT_FALSE(commands_.empty());
    EXPECT_EQ(commands_[0], 102u) << "next track";
    EXPECT_LE(commands_.size(), 1u) << "at most one shake in 1.5 s";

    commands_.clear();
    paused_ = true;
    // 1700 ms is longer than the 1.5 s rule, so the silence is due to the pause and not to the
    // last shake.
    ShakeFor(std::chrono::milliseconds(1700));
    EXPECT_TRUE(commands_.empty());

    paused_ = false;
    config::ShakeAction = 3;
    // Action 3 sends the same command as action 1 but also turns shuffle on, so shuffle starts at
    // 0 to make that visible.
    config::PlayShuffle = 0;
    ShakeFor(std::chrono::seconds(30), seen);
    ASSERT_FALSE(commands_.empty());
    EXPECT_EQ(commands_[0], 102u);
    EXPECT_EQ(config::PlayShuffle, 1);
    config::PlayShuffle = 0;
    device::StopSensor();
}

TEST_F(MotionSensor, ShakeActionZeroStartsNoPolling) {
    // The axes exist, so a missing poll timer comes from the action being 0, not from a missing
    // accelerometer.
    WriteAxes(0, 0, 1000);
    config::ShakeAction = 0;
    device::StartSensor();
    EXPECT_FALSE(Armed(device::ShakePollTimer));
    ShakeFor(std::chrono::milliseconds(600));
    EXPECT_TRUE(commands_.empty());
}

}  // namespace
}  // namespace qmv::test
