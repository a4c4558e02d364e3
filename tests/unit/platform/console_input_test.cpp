// The console's input: kernel key codes as virtual keys, a touch screen's events as the
// window's pointer messages, and the reading of an event device's stream.
#include "platform/console_input.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/environment.h"

namespace qmv::platform {
namespace {

// The braces zero the whole event, its timestamp included, so a test sets only the three fields
// that matter.
input_event Event(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
input_event Report() { return Event(EV_SYN, SYN_REPORT, 0); }

// The y coordinate fills the high 16 bits and x the low 16, so Packed(0, 799) is 799 * 65536 =
// 52363264. Both must be non-negative and x below 65536, or x would spill into y.
LParam Packed(int x, int y) { return static_cast<LParam>(static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)); }

// Feeds a sequence and gathers every message it completes.
std::vector<InputMessage> FeedAll(EventTranslator& t, const std::vector<input_event>& events) {
    // One event can complete no message or several, so the results are flattened into one list in
    // the order they came.
    std::vector<InputMessage> out;
    for (const input_event& e : events)
        for (const InputMessage& m : t.Feed(e)) out.push_back(m);
    return out;
}

TEST(VirtualKeyOfLinuxKey, Table) {
    struct Case {
        uint16_t code;
        uint32_t key;
    };
    // Kernel codes follow the rows of a keyboard, not the alphabet, and F11 does not come right
    // after F10, so no single offset could give these values. Letters and digits map to their
    // upper-case ASCII codes, both Enter keys share 13, and a code without a counterpart gives 0.
    for (auto [code, key] : {Case{KEY_LEFT, 37}, {KEY_UP, 38}, {KEY_RIGHT, 39}, {KEY_DOWN, 40}, {KEY_ENTER, 13},
                             {KEY_KPENTER, 13}, {KEY_F1, 112}, {KEY_F10, 121}, {KEY_F11, 122}, {KEY_F12, 123},
                             {KEY_ESC, 27}, {KEY_VOLUMEDOWN, 174}, {KEY_VOLUMEUP, 175}, {KEY_PLAYPAUSE, 179},
                             {KEY_NEXTSONG, 176}, {KEY_Q, 'Q'}, {KEY_P, 'P'}, {KEY_A, 'A'}, {KEY_L, 'L'},
                             {KEY_Z, 'Z'}, {KEY_M, 'M'}, {KEY_1, '1'}, {KEY_9, '9'}, {KEY_0, '0'},
                             {KEY_POWER, 0}, {KEY_RESERVED, 0}, {BTN_LEFT, 0}})
        EXPECT_EQ(VirtualKeyOfLinuxKey(code), key) << code;
}

// A 0..4095 panel on a 480 x 800 screen.
constexpr TouchAxis Panel{0, 4095};

TEST(EventTranslator, AMultiTouchContactIsDownMovesAndUpInScreenPixels) {
    EventTranslator t(Panel, Panel, 480, 800);
    const auto down = FeedAll(t, {Event(EV_ABS, ABS_MT_SLOT, 0), Event(EV_ABS, ABS_MT_TRACKING_ID, 12),
                                  Event(EV_ABS, ABS_MT_POSITION_X, 2048), Event(EV_ABS, ABS_MT_POSITION_Y, 4095),
                                  Event(EV_KEY, BTN_TOUCH, 1), Report()});
    // The panel's range maps onto pixels 0 to size - 1: x is 2048 * 479 / 4095 = 239 after integer
    // division, and y at its maximum is the last row, 799. The five events before the report give
    // no message of their own.
    EXPECT_EQ(down, (std::vector<InputMessage>{{msg::ButtonDown, 1, Packed(2048 * 479 / 4095, 799)}}));

    // Only x is sent, so y must be remembered from the earlier report and stays 799.
    const auto moved = FeedAll(t, {Event(EV_ABS, ABS_MT_POSITION_X, 0), Report(), Report()});
    EXPECT_EQ(moved, (std::vector<InputMessage>{{msg::MouseMove, 1, Packed(0, 799)}})) << "a report without a change moves nothing";

    // A second finger moving changes nothing; the first one lifting ends the touch.
    const auto second = FeedAll(t, {Event(EV_ABS, ABS_MT_SLOT, 1), Event(EV_ABS, ABS_MT_TRACKING_ID, 13),
                                    Event(EV_ABS, ABS_MT_POSITION_X, 3000), Report()});
    EXPECT_TRUE(second.empty());
    // A tracking id of -1 ends the contact in the selected slot. The slot has to be switched back
    // to 0 first, because the second finger left slot 1 selected.
    const auto up = FeedAll(t, {Event(EV_ABS, ABS_MT_SLOT, 0), Event(EV_ABS, ABS_MT_TRACKING_ID, -1), Report()});
    EXPECT_EQ(up, (std::vector<InputMessage>{{msg::ButtonUp, 0, Packed(0, 799)}}));
    EXPECT_TRUE(FeedAll(t, {Report()}).empty()) << "no second up";
}

TEST(EventTranslator, ASingleTouchPanelWithAnOffsetRangeClampsToTheScreen) {
    // These axes do not start at 0, so the minimum is subtracted before scaling: x = 600 gives 500
    // * 239 / 1000 = 119. A y of 2000 is beyond 950 and clamps to 319, and an x of 50 is below 100
    // and clamps to 0. BTN_TOUCH arrives before the position, yet the down message already carries
    // the new one, since it waits for the report.
    EventTranslator t({100, 1100}, {-50, 950}, 240, 320);
    const auto touch = FeedAll(t, {Event(EV_KEY, BTN_TOUCH, 1), Event(EV_ABS, ABS_X, 600), Event(EV_ABS, ABS_Y, 2000),
                                   Report(), Event(EV_ABS, ABS_X, 50), Report(), Event(EV_KEY, BTN_TOUCH, 0), Report()});
    EXPECT_EQ(touch, (std::vector<InputMessage>{{msg::ButtonDown, 1, Packed(500 * 239 / 1000, 319)},
                                                {msg::MouseMove, 1, Packed(0, 319)},
                                                {msg::ButtonUp, 0, Packed(0, 319)}}));
}

TEST(EventTranslator, KeysGiveDownRepeatAndUpWithTheirFlags) {
    EventTranslator t(Panel, Panel, 480, 800);
    const auto keys = FeedAll(t, {Event(EV_KEY, KEY_VOLUMEUP, 1), Event(EV_KEY, KEY_VOLUMEUP, 2),
                                  Event(EV_KEY, KEY_VOLUMEUP, 0), Event(EV_KEY, KEY_POWER, 1), Report()});
    // The low bits hold a repeat count of 1, bit 30 says the key was already down and bit 31 that
    // it is being released. KEY_POWER has no virtual key, so its press adds nothing to the list.
    EXPECT_EQ(keys, (std::vector<InputMessage>{{msg::KeyDown, 175, 1},
                                               {msg::KeyDown, 175, static_cast<LParam>(1u | 1u << 30)},
                                               {msg::KeyUp, 175, static_cast<LParam>(1u | 1u << 30 | 1u << 31)}}));
}

TEST(DrainEvents, ReadsEveryWaitingEventAndSeesTheDeviceGo) {
    int ends[2];
    // Without O_NONBLOCK the drain of an empty pipe further down would wait for data instead of
    // returning.
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<input_event> written;
    // The values alternate 0 and 1, so the last one, at the odd index 149, is 1.
    for (int i = 0; i < 150; ++i) written.push_back(Event(EV_KEY, KEY_A, i % 2));
    ASSERT_EQ(write(ends[1], written.data(), written.size() * sizeof(input_event)),
              static_cast<ssize_t>(written.size() * sizeof(input_event)));
    std::vector<int32_t> values;
    auto collect = [&](const input_event& e) { values.push_back(e.value); };
    EXPECT_TRUE(DrainEvents(ends[0], collect));
    ASSERT_EQ(values.size(), written.size()) << "more than one read's worth";
    EXPECT_EQ(values[149], 1);
    EXPECT_TRUE(DrainEvents(ends[0], collect)) << "nothing waiting is not the end";
    // With the last writer closed, reading the empty pipe reports end of file, where before it
    // only reported that no data was waiting. The return value must tell these two apart.
    close(ends[1]);
    EXPECT_FALSE(DrainEvents(ends[0], collect)) << "the writer gone";
    close(ends[0]);
}

TEST(StartConsoleInput, FilesThatAreNoInputDevicesAreLeftOut) {
    // The list holds a device that is no input device, a path that does not exist and, from the
    // two colons at the end, empty entries.
    test::ScopedEnvironment input("QMV_INPUT", std::string("/dev/null:/nonexistent/event0::"));
    EXPECT_EQ(StartConsoleInput(480, 800), 0);
    StopConsoleInput();
}

}  // namespace
}  // namespace qmv::platform
