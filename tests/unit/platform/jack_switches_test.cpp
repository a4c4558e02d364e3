/*
 * Tests how kernel switch events become a bit mask of plugged jacks, and how a watch follows
 * devices as they come and go in a folder. The first tests feed JackSwitchReports directly, event
 * by event. The others start the watch with callbacks that append to changes_ and unreadable_,
 * then run the message loop until the expected entry appears. Devices are stood in for by links in
 * a temporary folder, by a pipe carrying raw events, or by a virtual jack. The watch must be
 * stopped before the fixture's members go, since its callbacks write to them.
 */
#include "platform/jack_switches.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "support/process.h"
#include "unit/platform/virtual_jack.h"

namespace qmv::test {
namespace {

using platform::JackSwitchReports;
using Outcome = JackSwitchReports::Outcome;

// Feed only gathers switch values, and the mask moves when SYN_REPORT closes the group. Bit 0x01
// stands for headphones, 0x02 for the microphone and 0x04 for line-out.
TEST(JackSwitchReports, ChangesCountWhenTheirReportEnds) {
    struct Event {
        uint16_t type, code;
        int32_t value;
        Outcome outcome;
        uint32_t plugged;  // after the event
    };
    struct Case {
        const char* what;
        uint32_t initial;
        std::vector<Event> events;
    };
    // In the headset case the mask stays 0x03 through both switch events and falls to 0 at the
    // report, giving one Changed instead of two. In the out-and-in case the gathered state ends
    // where it began, so the report gives Nothing.
    const Case cases[] = {
        {"headphones in",
         0,
         {{EV_SW, SW_HEADPHONE_INSERT, 1, Outcome::Nothing, 0}, {EV_SYN, SYN_REPORT, 0, Outcome::Changed, 0x01}}},
        {"a headset out: both switches in one report are one change",
         0x03,
         {{EV_SW, SW_HEADPHONE_INSERT, 0, Outcome::Nothing, 0x03},
          {EV_SW, SW_MICROPHONE_INSERT, 0, Outcome::Nothing, 0x03},
          {EV_SYN, SYN_REPORT, 0, Outcome::Changed, 0}}},
        {"line-out",
         0,
         {{EV_SW, SW_LINEOUT_INSERT, 1, Outcome::Nothing, 0}, {EV_SYN, SYN_REPORT, 0, Outcome::Changed, 0x04}}},
        {"a report that repeats the state changes nothing",
         0x01,
         {{EV_SW, SW_HEADPHONE_INSERT, 1, Outcome::Nothing, 0x01}, {EV_SYN, SYN_REPORT, 0, Outcome::Nothing, 0x01}}},
        {"out and in again within one report",
         0x01,
         {{EV_SW, SW_HEADPHONE_INSERT, 0, Outcome::Nothing, 0x01},
          {EV_SW, SW_HEADPHONE_INSERT, 1, Outcome::Nothing, 0x01},
          {EV_SYN, SYN_REPORT, 0, Outcome::Nothing, 0x01}}},
        {"other switches and keys are not jacks",
         0,
         {{EV_SW, SW_LID, 1, Outcome::Nothing, 0},
          {EV_SW, SW_JACK_PHYSICAL_INSERT, 1, Outcome::Nothing, 0},
          {EV_KEY, KEY_PLAYPAUSE, 1, Outcome::Nothing, 0},
          {EV_SYN, SYN_REPORT, 0, Outcome::Nothing, 0}}},
        {"after lost events the switches are read again, and what came between is not trusted",
         0x01,
         {{EV_SYN, SYN_DROPPED, 0, Outcome::Nothing, 0x01},
          {EV_SW, SW_HEADPHONE_INSERT, 0, Outcome::Nothing, 0x01},
          {EV_SYN, SYN_REPORT, 0, Outcome::ReadAgain, 0x01}}},
    };
    for (const Case& c : cases) {
        JackSwitchReports reports(c.initial);
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event& e = c.events[i];
            // The outcome is checked before the mask, because Feed is the call that moves it, and
            // Plugged must already show the new state when Changed is returned.
            EXPECT_EQ(reports.Feed(e.type, e.code, e.value), e.outcome) << c.what << ", event " << i;
            EXPECT_EQ(reports.Plugged(), e.plugged) << c.what << ", event " << i;
        }
    }
}

TEST(JackSwitchReports, ReadAgainStartsFromTheStateRead) {
    JackSwitchReports reports(0x01);
    reports.Feed(EV_SYN, SYN_DROPPED, 0);
    ASSERT_EQ(reports.Feed(EV_SYN, SYN_REPORT, 0), Outcome::ReadAgain);
    // Reset replaces the old mask with the state just read, here 0, and ends the wait for lost
    // events. The microphone change that follows is therefore counted again and gives 0x02 alone,
    // without the earlier headphone bit.
    reports.Reset(0);
    EXPECT_EQ(reports.Plugged(), 0u);
    EXPECT_EQ(reports.Feed(EV_SW, SW_MICROPHONE_INSERT, 1), Outcome::Nothing);
    EXPECT_EQ(reports.Feed(EV_SYN, SYN_REPORT, 0), Outcome::Changed);
    EXPECT_EQ(reports.Plugged(), 0x02u);
}

// The watch on a folder of the test's own, driven by the message loop as the UI thread runs it.
class JackWatch : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetWindowRuntime(); }
    void TearDown() override {
        // The callbacks hold this fixture's address, so the watch ends before the fixture does,
        // and before the runtime it was started on is reset.
        platform::StopJackWatch();
        platform::ResetWindowRuntime();
    }

    // Returns the mask of jacks plugged in at the start. That state comes back as the result and
    // not through the changed callback.
    uint32_t Start() {
        platform::JackWatchEvents events;
        events.changed = [this](uint32_t plugged) { changes_.push_back(plugged); };
        events.unreadable = [this](const std::string& path, const std::string& reason) {
            unreadable_.push_back(path + ": " + reason);
        };
        return platform::StartJackWatch(std::move(events), folder_.Path());
    }

    // Pumps first and looks at the clock last, so ready is tested at least once, however short the
    // timeout. The steady clock keeps a change of the system time from stretching or cutting the
    // wait.
    bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            platform::PumpMessages();
            if (ready()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The condition never holds, so the loop runs for the whole duration. Tests use this to give
    // an unwanted callback time to arrive.
    void PumpFor(std::chrono::milliseconds duration) { PumpUntil([] { return false; }, duration); }

    // The device as it would stand in the folder: a link to its node.
    void Link(const std::string& node, const std::string& name) {
        std::filesystem::create_symlink(node, folder_ / name);
    }

    TempFolder folder_;
    std::vector<uint32_t> changes_;
    std::vector<std::string> unreadable_;
};

TEST_F(JackWatch, FilesThatAreNoDevicesAreLeftOutAndAnUnreadableOneIsSaidOnce) {
    std::ofstream(folder_ / "event1") << "not a device";
    Link(folder_ / "gone", "event0");  // opening it fails
    std::ofstream(folder_ / "mouse0") << "";
    // Three files are there, but only event0 may be reported: event1 opens and turns out to be no
    // device, and mouse0 is passed over as well. Neither counts as unreadable.
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(platform::JackDevicesFollowed(), 0);
    ASSERT_EQ(unreadable_.size(), 1u);
    EXPECT_EQ(unreadable_[0], folder_ / "event0" + ": No such file or directory");

    // One that appears later is tried, and said; touching the first again says nothing more.
    Link(folder_ / "gone too", "event2");
    ASSERT_TRUE(PumpUntil([&] { return unreadable_.size() == 2; }));
    EXPECT_EQ(unreadable_[1], folder_ / "event2" + ": No such file or directory");
    // Making the link anew under the same name looks like a fresh arrival to the watch, yet the
    // name has been reported already and must stay quiet.
    std::filesystem::remove(folder_ / "event0");
    Link(folder_ / "gone", "event0");
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(unreadable_.size(), 2u);
    EXPECT_TRUE(changes_.empty());
}

TEST_F(JackWatch, AMissingFolderFollowsNothing) {
    platform::JackWatchEvents events;
    // No callbacks are set here, so a missing folder has to give 0 without calling any.
    EXPECT_EQ(platform::StartJackWatch(std::move(events), folder_ / "no such folder"), 0u);
    EXPECT_EQ(platform::JackDevicesFollowed(), 0);
    PumpFor(std::chrono::milliseconds(20));
}

// The reading of a device's events, fed through a pipe where no virtual device can be made.
class JackEventStream : public JackWatch {
protected:
    void SetUp() override {
        JackWatch::SetUp();
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
        read_ = ends[0];
        write_ = ends[1];
    }
    void TearDown() override {
        // Only the write end is closed here. Both tests hand the read end to
        // FollowJackEventStream, and a test that closes the write end itself sets write_ to -1.
        if (write_ >= 0) close(write_);
        JackWatch::TearDown();
    }
    bool Send(std::vector<input_event> events) {
        const size_t bytes = events.size() * sizeof(input_event);
        // A short write would leave half an event in the pipe, so anything but the full byte count
        // is a failure.
        return write(write_, events.data(), bytes) == static_cast<ssize_t>(bytes);
    }
    static input_event Switch(uint16_t code, int32_t value) { return Event(EV_SW, code, value); }
    static input_event Report() { return Event(EV_SYN, SYN_REPORT, 0); }
    static input_event Event(uint16_t type, uint16_t code, int32_t value) {
        input_event e{};
        e.type = type;
        e.code = code;
        e.value = value;
        return e;
    }

    int read_ = -1, write_ = -1;
};

TEST_F(JackEventStream, ReportsBecomeChangesAndTheEndOfTheDeviceUnplugs) {
    Start();
    constexpr uint32_t headset = platform::jack::Headphone | platform::jack::Microphone;
    // The second argument names the switches the device has, and the third those that are on now.
    // A state other than zero is told at once, before any message is pumped.
    ASSERT_TRUE(platform::FollowJackEventStream(read_, headset, platform::jack::Headphone));
    EXPECT_EQ(changes_, std::vector<uint32_t>{platform::jack::Headphone}) << "its state when it came";

    ASSERT_TRUE(Send({Switch(SW_MICROPHONE_INSERT, 1), Report()}));
    ASSERT_TRUE(PumpUntil([&] { return changes_.size() == 2; }));
    EXPECT_EQ(changes_[1], headset);

    // More reports at once than one read takes: only the state after the last one counts.
    std::vector<input_event> burst;
    // Headphones start plugged in, so the values 0, 1, 0, 1 make every one of the 20 reports a
    // real change, ending with them in at i = 19.
    for (int i = 0; i < 20; ++i) {
        burst.push_back(Switch(SW_HEADPHONE_INSERT, i % 2));
        burst.push_back(Report());
    }
    burst.push_back(Switch(SW_HEADPHONE_INSERT, 0));
    burst.push_back(Switch(SW_MICROPHONE_INSERT, 0));
    burst.push_back(Report());
    // With the three closing events this is 43 events in a single write, so they are all waiting
    // before the loop first looks. Twenty-one changes of state must then reach the callback as
    // one.
    ASSERT_TRUE(Send(burst));
    ASSERT_TRUE(PumpUntil([&] { return changes_.back() == 0; }));
    EXPECT_EQ(changes_.size(), 3u) << "no change told for the states in between";

    ASSERT_TRUE(Send({Switch(SW_HEADPHONE_INSERT, 1), Report()}));
    ASSERT_TRUE(PumpUntil([&] { return changes_.back() == platform::jack::Headphone; }));
    // The device goes while a plug is in: that plug is gone.
    close(write_);
    // Marks the end as closed, so that TearDown does not close the same descriptor number twice.
    write_ = -1;
    ASSERT_TRUE(PumpUntil([&] { return platform::JackDevicesFollowed() == 0; }));
    EXPECT_EQ(changes_.back(), 0u);
}

TEST_F(JackEventStream, NothingChangesUntilTheReportEnds) {
    Start();
    // This device starts with nothing plugged in, so following it tells no change, unlike the
    // stream that began with headphones.
    ASSERT_TRUE(platform::FollowJackEventStream(read_, platform::jack::Headphone, 0));
    ASSERT_TRUE(Send({Switch(SW_HEADPHONE_INSERT, 1)}));
    // The switch event has been sent, but without its report it must stay unseen, however often
    // the loop runs.
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(changes_.empty());
    ASSERT_TRUE(Send({Report()}));
    ASSERT_TRUE(PumpUntil([&] { return changes_.size() == 1; }));
    EXPECT_EQ(changes_[0], platform::jack::Headphone);
}

TEST_F(JackWatch, InitialStateThenPlugAndUnplug) {
    VirtualJack jack;
    QMV_REQUIRE_VIRTUAL_JACK(jack);
    // The jack is set before the watch exists, so no event will tell of it and the start has to
    // read the device's current state.
    ASSERT_TRUE(jack.Set(true, true));  // a headset in before the watch starts
    Link(jack.Node(), "event0");
    EXPECT_EQ(Start(), platform::jack::Headphone | platform::jack::Microphone);
    EXPECT_EQ(platform::JackDevicesFollowed(), 1);

    ASSERT_TRUE(jack.Set(false, false));
    ASSERT_TRUE(PumpUntil([&] { return !changes_.empty(); }));
    // The first change ends the wait above, so the extra time lets a second one show itself if the
    // two switches were told separately.
    PumpFor(std::chrono::milliseconds(50));
    // The list holds the single 0 and nothing before it, which also shows that the initial headset
    // was not told as a change.
    EXPECT_EQ(changes_, std::vector<uint32_t>{0}) << "a headset out is one change";

    ASSERT_TRUE(jack.Set(true, false));
    ASSERT_TRUE(PumpUntil([&] { return changes_.size() == 2; }));
    EXPECT_EQ(changes_[1], platform::jack::Headphone);
    // Microphone in beside the headphones: still plugged, one more change.
    ASSERT_TRUE(jack.Set(true, true));
    ASSERT_TRUE(PumpUntil([&] { return changes_.size() == 3; }));
    EXPECT_EQ(changes_[2], platform::jack::Headphone | platform::jack::Microphone);
    EXPECT_TRUE(unreadable_.empty());
}

TEST_F(JackWatch, ADeviceThatAppearsLaterIsFollowedAndOneThatGoesCountsAsUnplugged) {
    VirtualJack jack;
    QMV_REQUIRE_VIRTUAL_JACK(jack);
    EXPECT_EQ(Start(), 0u);
    ASSERT_TRUE(jack.Set(true, false));
    // The plug went in before the link appeared, so the change expected below comes from reading
    // the state on arrival, not from a later event.
    Link(jack.Node(), "event3");
    ASSERT_TRUE(PumpUntil([&] { return platform::JackDevicesFollowed() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_.back(), platform::jack::Headphone) << "its state when it came";

    jack.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return platform::JackDevicesFollowed() == 0; }));
    // The device leaves with its headphones still in and sends no switch event for them, so the
    // watch itself must clear the bit and tell the change.
    ASSERT_TRUE(PumpUntil([&] { return changes_.back() == 0; }));
}

}  // namespace
}  // namespace qmv::test
