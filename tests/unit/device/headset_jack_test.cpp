/*
 * Checks how the device code follows the headset switches: the status symbol in StatusSlots[3],
 * the Headset value in the registry and the pause when the headset goes. Switch states come from a
 * pipe carrying input events or from a virtual input device linked into the fixture's input
 * folder. The device code's messages come back through the fixture's window procedure, so the
 * tests pump until the slot changes. Each test starts the status bridge itself and so decides what
 * the bridge finds at its start.
 */
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/jack_switches.h"
#include "unit/device/device_fixture.h"
#include "unit/platform/virtual_jack.h"

namespace qmv::test {
namespace {

class HeadsetJack : public DeviceOnBus {
protected:
    void SetUp() override {
        DeviceOnBus::SetUp();
        for (auto& slot : device::StatusSlots) slot = 0;
    }
    void TearDown() override {
        // The base class stops the status bridge first; clearing the slots before that could let
        // it write them again.
        DeviceOnBus::TearDown();
        for (auto& slot : device::StatusSlots) slot = 0;
    }

    void WriteHeadsetValue(uint32_t value) {
        platform::RegistryKey key =
            platform::OpenRegistryKey(platform::Hive::LocalMachine, u"System\\State\\Hardware", true);
        ASSERT_NE(key, 0u);
        platform::SetRegistryValue(key, u"Headset", platform::regtype::Dword, &value, sizeof value);
        platform::CloseRegistryKey(key);
    }
    // Gives nullopt when the value is absent or not four bytes long. An expectation of 0u
    // therefore needs a stored zero and fails on a missing value.
    std::optional<uint32_t> HeadsetValue() {
        platform::RegistryKey key =
            platform::OpenRegistryKey(platform::Hive::LocalMachine, u"System\\State\\Hardware", false);
        std::optional<uint32_t> v;
        if (auto value = platform::QueryRegistryValue(key, u"Headset"); value && value->data.size() == 4) {
            uint32_t n = 0;
            std::memcpy(&n, value->data.data(), 4);
            v = n;
        }
        platform::CloseRegistryKey(key);
        return v;
    }
    int HeadsetMessages(uintptr_t parameter) {
        int n = 0;
        for (const PhoneMessage& m : phoneMessages_) n += m.message == 32807 && m.parameter == parameter;
        return n;
    }
    // create_symlink throws if event0 already exists, so a test can link one device.
    void Link(const std::string& node) { std::filesystem::create_symlink(node, folder_ / "input/event0"); }
};

TEST_F(HeadsetJack, AHeadsetLeftFromAnEarlierRunIsNotShown) {
    WriteHeadsetValue(1);  // the hive still says what the last run saw
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    EXPECT_EQ(HeadsetValue(), 0u);
    EXPECT_EQ(device::StatusSlots[3], 0);
}

// The jack's events through a pipe, for machines that cannot make a virtual input device.
TEST_F(HeadsetJack, PullingTheHeadsetOutWhilePlayingPausesOnce) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    device::StartStatusBridge();
    constexpr uint32_t headset = platform::jack::Headphone | platform::jack::Microphone;
    ASSERT_TRUE(platform::FollowJackEventStream(ends[0], headset, headset));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 6; }));
    EXPECT_EQ(HeadsetValue(), headset);

    // The zeroed array leaves both switch values at 0, which means not inserted. SYN_REPORT ends
    // the packet, so both switches change in one report and should cause one pause, not two.
    input_event out[3] = {};
    out[0].type = out[1].type = EV_SW;
    out[0].code = SW_HEADPHONE_INSERT;
    out[1].code = SW_MICROPHONE_INSERT;
    out[2].type = EV_SYN;
    out[2].code = SYN_REPORT;
    ASSERT_EQ(write(ends[1], out, sizeof out), static_cast<ssize_t>(sizeof out));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    // The slot can change before a second message is handled; the extra 50 ms would bring a
    // repeated toggle to light.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(toggles_, 1);
    EXPECT_TRUE(paused_);
    EXPECT_EQ(HeadsetMessages(0), 1);
    EXPECT_EQ(HeadsetValue(), 0u);
    close(ends[1]);
}

TEST_F(HeadsetJack, PluggedAtStartShowsAndPullingItOutWhilePlayingPauses) {
    VirtualJack jack;
    QMV_REQUIRE_VIRTUAL_JACK(jack);
    ASSERT_TRUE(jack.Set(true, true));
    Link(jack.Node());
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    EXPECT_EQ(device::StatusSlots[3], 6) << "the state read at start";
    EXPECT_EQ(HeadsetValue(), 3u);

    ASSERT_TRUE(jack.Set(false, false));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    EXPECT_EQ(toggles_, 1);
    EXPECT_TRUE(paused_);
    EXPECT_EQ(HeadsetMessages(0), 1) << "one message for the headset pulled out";
    EXPECT_EQ(HeadsetValue(), 0u);

    // In again, and out again while paused: only the symbol changes.
    ASSERT_TRUE(jack.Set(true, false));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 6; }));
    ASSERT_TRUE(jack.Set(false, false));
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    EXPECT_EQ(toggles_, 1);
}

TEST_F(HeadsetJack, AUsbHeadsetPulledOutPauses) {
    VirtualJack jack;
    QMV_REQUIRE_VIRTUAL_JACK(jack);
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    ASSERT_EQ(device::StatusSlots[3], 0);
    ASSERT_TRUE(jack.Set(true, true));
    Link(jack.Node());  // it appears after the start
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 6; }));
    EXPECT_EQ(toggles_, 0);
    // No switch is set here; losing the device has to count as the headset pulled out.
    jack.Unplug();  // the device itself goes
    ASSERT_TRUE(PumpUntil([&] { return device::StatusSlots[3] == 0; }));
    EXPECT_EQ(toggles_, 1);
}

}  // namespace
}  // namespace qmv::test
