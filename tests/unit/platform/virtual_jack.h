// A real kernel input device with jack switches, made through /dev/uinput: the kernel
// keeps its switch state and hands its events to every reader of its /dev/input node,
// as it does for a sound card's jack.
#pragma once

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace qmv::test {

class VirtualJack {
public:
    // A device with the headphone and microphone switches, both open.
    VirtualJack() {
        fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            problem_ = std::string("/dev/uinput: ") + std::strerror(errno);
            return;
        }
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        std::strncpy(setup.name, "QMV test headset jack", sizeof setup.name - 1);
        if (ioctl(fd_, UI_SET_EVBIT, EV_SW) < 0 || ioctl(fd_, UI_SET_SWBIT, SW_HEADPHONE_INSERT) < 0 ||
            ioctl(fd_, UI_SET_SWBIT, SW_MICROPHONE_INSERT) < 0 || ioctl(fd_, UI_DEV_SETUP, &setup) < 0 ||
            ioctl(fd_, UI_DEV_CREATE) < 0) {
            problem_ = std::string("/dev/uinput refuses a device: ") + std::strerror(errno);
            return;
        }
        created_ = true;
        char sysname[64] = {};
        if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) {
            problem_ = "the virtual device has no name in /sys";
            return;
        }
        // Its event node: /sys/devices/virtual/input/inputN/eventM is /dev/input/eventM.
        const std::filesystem::path sys = std::filesystem::path("/sys/devices/virtual/input") / sysname;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (node_.empty() && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(sys, error)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("event", 0) == 0 && std::filesystem::exists("/dev/input/" + name))
                    node_ = "/dev/input/" + name;
            }
            if (node_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (node_.empty()) problem_ = "the virtual device's node did not appear in /dev/input";
    }
    ~VirtualJack() { Unplug(); }
    VirtualJack(const VirtualJack&) = delete;
    VirtualJack& operator=(const VirtualJack&) = delete;

    // Empty when the device is there; else why not (the test skips with it).
    const std::string& Problem() const { return problem_; }
    const std::string& Node() const { return node_; }

    // One report: the headphone and microphone switches as a headset sets them.
    bool Set(bool headphone, bool microphone) {
        return Write(EV_SW, SW_HEADPHONE_INSERT, headphone ? 1 : 0) &&
               Write(EV_SW, SW_MICROPHONE_INSERT, microphone ? 1 : 0) && Write(EV_SYN, SYN_REPORT, 0);
    }

    // The device goes away, as a USB headset pulled out does.
    void Unplug() {
        if (created_) ioctl(fd_, UI_DEV_DESTROY);
        created_ = false;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    bool Write(uint16_t type, uint16_t code, int32_t value) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        return write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }

    int fd_ = -1;
    bool created_ = false;
    std::string node_;
    std::string problem_;
};

// Skips the test, saying why, when the machine cannot make a virtual input device.
#define QMV_REQUIRE_VIRTUAL_JACK(jack)                                                                   \
    do {                                                                                                 \
        if (!(jack).Problem().empty())                                                                   \
            GTEST_SKIP() << "no virtual input device (" << (jack).Problem()                              \
                         << "): load the uinput module and give this user access to /dev/uinput";        \
    } while (0)

}  // namespace qmv::test
