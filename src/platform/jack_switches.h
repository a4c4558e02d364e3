// The audio jacks as the kernel's input devices report them: the switches of a headphone,
// microphone or line-out plug (SW_HEADPHONE_INSERT, SW_MICROPHONE_INSERT, SW_LINEOUT_INSERT)
// on /dev/input/event*. The devices, and the folder for devices plugged in later, are read
// by the UI thread's message loop (its wait sources); every callback runs there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qmv::platform {

// Which plugs are in, as bits.
namespace jack {
constexpr uint32_t Headphone = 0x01;
constexpr uint32_t Microphone = 0x02;
constexpr uint32_t LineOut = 0x04;
}  // namespace jack

// One device's jack switches from its events. A switch's change counts when the report it
// belongs to ends (SYN_REPORT), so a headset pulled out (headphone and microphone in one
// report) is one change, not two. After SYN_DROPPED the events up to the next report are
// lost: the owner reads the switches again.
class JackSwitchReports {
public:
    enum class Outcome { Nothing, Changed, ReadAgain };

    explicit JackSwitchReports(uint32_t plugged = 0) : plugged_(plugged), pending_(plugged) {}
    // One event as the kernel hands it (type, code, value).
    Outcome Feed(uint16_t type, uint16_t code, int32_t value);
    // After ReadAgain: the state read from the device.
    void Reset(uint32_t plugged);
    uint32_t Plugged() const { return plugged_; }

private:
    uint32_t plugged_;
    uint32_t pending_;
    bool dropped_ = false;
};

// The jack bit of a switch code; 0 for the other switches.
uint32_t JackBitOfSwitch(uint16_t code);

struct JackWatchEvents {
    // The plugs in on all devices together, when that changes.
    std::function<void(uint32_t plugged)> changed;
    // A device that cannot be opened (permissions: usually only the "input" group may read
    // them); said once for each path. A device plugged in later that is not readable yet is
    // not said: its permissions are set a moment after it appears.
    std::function<void(const std::string& path, const std::string& reason)> unreadable;
};

// Follows every event device in folder that has a jack switch, and the devices that appear
// there later (inotify). Returns the plugs in now; changed runs only for later changes.
// A second start replaces the first.
uint32_t StartJackWatch(JackWatchEvents events, const std::string& folder = "/dev/input");
void StopJackWatch();
// How many devices with a jack switch are followed (tests, the log).
int JackDevicesFollowed();
// Follows an open non-blocking descriptor that delivers a device's events, as if it were a
// device with the jacks has and plugged in now (a pipe in tests, where the machine has no
// virtual input devices). The watch closes it. False without a watch.
bool FollowJackEventStream(int fd, uint32_t has, uint32_t plugged);

}  // namespace qmv::platform
