/*
 * Reads touch and key events from the kernel's event devices and posts them as window messages.
 * StartConsoleInput opens each path from DevicePaths, keeps the devices Classify accepts and
 * registers each descriptor with the UI loop. When one becomes readable, DrainEvents feeds its
 * events to that device's EventTranslator, which gathers touch state until a report ends and turns
 * keys into messages at once. The list behind Devices owns the open devices; StopReading must run
 * before an entry is dropped, since nothing else closes its descriptor.
 */
#include "platform/console_input.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/display_device.h"

namespace qmv::platform {

// A result of 0 has two uses: Feed drops such a key, and Classify does not count it as a reason to
// read a device.
uint32_t VirtualKeyOfLinuxKey(uint16_t code) {
    // The letter rows of the keyboard, as the kernel numbers them.
    static constexpr struct {
        // Kernel codes follow key positions, so they run consecutively within a row but not
        // through the alphabet. KEY_W is KEY_Q + 1 and so gives the second letter, 'W'.
        uint16_t first;
        const char* letters;
    } rows[] = {{KEY_Q, "QWERTYUIOP"}, {KEY_A, "ASDFGHJKL"}, {KEY_Z, "ZXCVBNM"}};
    for (const auto& row : rows) {
        const size_t n = std::strlen(row.letters);
        if (code >= row.first && code < row.first + n) return static_cast<uint32_t>(row.letters[code - row.first]);
    }
    // KEY_0 follows KEY_9 in the kernel's numbering, so it cannot join this range and has its own
    // case below.
    if (code >= KEY_1 && code <= KEY_9) return static_cast<uint32_t>('1' + (code - KEY_1));
    // F1 to F10 are consecutive, and F9 gives 112 + 8 = 120, the value of DesktopTurnKey. F11 and
    // F12 lie elsewhere in the kernel's table.
    if (code >= KEY_F1 && code <= KEY_F10) return static_cast<uint32_t>(112 + (code - KEY_F1));
    switch (code) {
        case KEY_0: return '0';
        case KEY_F11: return 122;
        case KEY_F12: return 123;
        case KEY_BACKSPACE: return 8;
        case KEY_TAB: return 9;
        case KEY_ENTER: case KEY_KPENTER: case KEY_OK: case KEY_SELECT: return 13;
        // Left and right Shift, Ctrl and Alt each share one code, so the receiver cannot tell the
        // sides apart; the two Meta keys stay distinct.
        case KEY_LEFTSHIFT: case KEY_RIGHTSHIFT: return 16;
        case KEY_LEFTCTRL: case KEY_RIGHTCTRL: return 17;
        case KEY_LEFTALT: case KEY_RIGHTALT: return 18;
        case KEY_PAUSE: return 19;
        case KEY_CAPSLOCK: return 20;
        case KEY_ESC: return 27;
        case KEY_SPACE: return 32;
        case KEY_PAGEUP: return 33;
        case KEY_PAGEDOWN: return 34;
        case KEY_END: return 35;
        case KEY_HOME: return 36;
        case KEY_LEFT: return 37;
        case KEY_UP: return 38;
        case KEY_RIGHT: return 39;
        case KEY_DOWN: return 40;
        case KEY_INSERT: return 45;
        case KEY_DELETE: return 46;
        case KEY_HELP: return 47;
        case KEY_LEFTMETA: return 91;
        case KEY_RIGHTMETA: return 92;
        case KEY_COMPOSE: case KEY_MENU: return 93;
        case KEY_SLEEP: return 95;
        case KEY_BACK: return 166;
        case KEY_FORWARD: return 167;
        case KEY_REFRESH: return 168;
        case KEY_STOP: return 169;
        case KEY_SEARCH: return 170;
        case KEY_BOOKMARKS: return 171;
        case KEY_HOMEPAGE: return 172;
        case KEY_MUTE: return 173;
        case KEY_VOLUMEDOWN: return 174;
        case KEY_VOLUMEUP: return 175;
        case KEY_NEXTSONG: return 176;
        case KEY_PREVIOUSSONG: return 177;
        case KEY_STOPCD: return 178;
        case KEY_PLAYPAUSE: case KEY_PLAYCD: case KEY_PAUSECD: return 179;
        case KEY_MAIL: return 180;
        case KEY_SEMICOLON: return 186;
        case KEY_EQUAL: return 187;
        case KEY_COMMA: return 188;
        case KEY_MINUS: return 189;
        case KEY_DOT: return 190;
        case KEY_SLASH: return 191;
        case KEY_GRAVE: return 192;
        case KEY_LEFTBRACE: return 219;
        case KEY_BACKSLASH: return 220;
        case KEY_RIGHTBRACE: return 221;
        case KEY_APOSTROPHE: return 222;
        default: return 0;
    }
}

EventTranslator::EventTranslator(TouchAxis x, TouchAxis y, int32_t screenWidth, int32_t screenHeight)
    : x_(x), y_(y), width_(screenWidth), height_(screenHeight) {}

namespace {

// A raw axis value as a pixel of a screen `pixels` wide along that axis.
int32_t Scale(int32_t raw, TouchAxis axis, int32_t pixels) {
    // The arithmetic is 64-bit because a wide axis times the pixel count can exceed 32 bits. On an
    // axis of 0 to 4095 and 480 pixels, raw 4095 gives 479 and raw 2048 gives 2048 * 479 / 4095 =
    // 239.
    const int64_t range = static_cast<int64_t>(axis.maximum) - axis.minimum;
    int64_t p = raw;
    if (range > 0 && pixels > 0) p = (static_cast<int64_t>(raw) - axis.minimum) * (pixels - 1) / range;
    // Without a usable range the raw value is taken as a pixel. Either way the result stays on the
    // screen, and the inner max keeps the upper bound from falling below 0 when there are no
    // pixels.
    return static_cast<int32_t>(std::clamp<int64_t>(p, 0, std::max(pixels - 1, 0)));
}

}  // namespace

LParam EventTranslator::Point() const { return PackPoint(Scale(rawX_, x_, width_), Scale(rawY_, y_, height_)); }

// Touch events only update state and return nothing; the message comes with the SYN_REPORT that
// ends the group, when both coordinates are up to date.
std::vector<InputMessage> EventTranslator::Feed(const input_event& e) {
    switch (e.type) {
        case EV_ABS:
            switch (e.code) {
                // The slot stays in force until the device names another, so it must be remembered
                // between events. Contacts in other slots are ignored below.
                case ABS_MT_SLOT: slot_ = e.value; break;
                case ABS_MT_TRACKING_ID:
                    // A tracking id of 0 or more starts a contact, and -1 ends it.
                    if (slot_ == 0) touching_ = e.value >= 0;
                    break;
                case ABS_MT_POSITION_X:
                    if (slot_ == 0 && rawX_ != e.value) rawX_ = e.value, moved_ = true;
                    break;
                case ABS_MT_POSITION_Y:
                    if (slot_ == 0 && rawY_ != e.value) rawY_ = e.value, moved_ = true;
                    break;
                // Single-touch axes have no slot and write to the same raw position, so the rest
                // of the code need not know which protocol the device speaks.
                case ABS_X:
                    if (rawX_ != e.value) rawX_ = e.value, moved_ = true;
                    break;
                case ABS_Y:
                    if (rawY_ != e.value) rawY_ = e.value, moved_ = true;
                    break;
                default: break;
            }
            return {};
        case EV_KEY: {
            // This must come before the key lookup: it is the state of the contact, not a key, and
            // it waits for the report like the position does.
            if (e.code == BTN_TOUCH) {
                touching_ = e.value != 0;
                return {};
            }
            const uint32_t key = VirtualKeyOfLinuxKey(e.code);
            if (key == 0 || e.value < 0 || e.value > 2) return {};
            // 1 pressed, 2 repeated, 0 released.
            const bool down = e.value != 0;
            // Keys do not wait for a report, since one event carries all that the message needs.
            return {{down ? msg::KeyDown : msg::KeyUp, key, KeyMessageFlags(down, e.value == 2)}};
        }
        case EV_SYN: {
            if (e.code != SYN_REPORT) return {};
            std::vector<InputMessage> out;
            // A new contact usually brings its position in the same report; the down message
            // carries it, so no move follows. A contact that starts and ends within one report
            // gives no message, as pressed_ was never set.
            if (touching_ && !pressed_) {
                pressed_ = true;
                out.push_back({msg::ButtonDown, 1, Point()});
            } else if (touching_ && moved_) {
                out.push_back({msg::MouseMove, 1, Point()});
            } else if (!touching_ && pressed_) {
                pressed_ = false;
                // Lifting brings no new position, so the release is placed at the last one seen.
                out.push_back({msg::ButtonUp, 0, Point()});
            }
            // Cleared even when nothing was sent, so that movement without contact does not count
            // towards a later touch.
            moved_ = false;
            return out;
        }
        default: return {};
    }
}

bool DrainEvents(int fd, const std::function<void(const input_event&)>& onEvent) {
    input_event events[64];
    for (;;) {
        const ssize_t got = read(fd, events, sizeof events);
        // EAGAIN means the queue is empty and the device is still there. Other errors, such as
        // ENODEV after unplugging, make the caller drop it.
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (got == 0) return false;
        // The kernel hands out whole events only.
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; ++i) onEvent(events[i]);
        // A short read has emptied the queue, which saves another call. With 100 events waiting,
        // the first read takes 64, the second 36, and the loop ends.
        if (static_cast<size_t>(got) < sizeof events) return true;
    }
}

namespace {

struct EventDevice {
    int fd = -1;
    EventTranslator translator;
};

// Held by pointer because the loop's callbacks keep raw EventDevice addresses, which must not move
// when the vector grows.
std::vector<std::unique_ptr<EventDevice>>& Devices() {
    static std::vector<std::unique_ptr<EventDevice>> devices;
    return devices;
}

bool HasBit(const unsigned long* bits, unsigned bit) {
    constexpr unsigned perWord = sizeof(unsigned long) * 8;
    // With 64-bit words, bit 330 is bit 10 of word 5.
    return (bits[bit / perWord] >> (bit % perWord)) & 1;
}

// The axis's range, or nothing when the device does not report the axis.
bool ReadAxis(int fd, unsigned axis, TouchAxis& out) {
    input_absinfo info{};
    if (ioctl(fd, EVIOCGABS(axis), &info) != 0) return false;
    out = {info.minimum, info.maximum};
    return true;
}

// A device worth reading: a touch screen (absolute axes with BTN_TOUCH) or one with keys
// the program knows. Its axes are filled in for a touch screen.
bool Classify(int fd, TouchAxis& x, TouchAxis& y) {
    constexpr unsigned perWord = sizeof(unsigned long) * 8;
    // The size rounds up so that the highest code still has a bit: KEY_MAX of 767 gives (767 + 64)
    // / 64 = 12 words, or 768 bits.
    unsigned long types[(EV_MAX + perWord) / perWord] = {};
    unsigned long keys[(KEY_MAX + perWord) / perWord] = {};
    unsigned long axes[(ABS_MAX + perWord) / perWord] = {};
    if (ioctl(fd, EVIOCGBIT(0, sizeof types), types) < 0) return false;
    if (!HasBit(types, EV_KEY) || ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
    if (HasBit(types, EV_ABS) && HasBit(keys, BTN_TOUCH) && ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) >= 0) {
        // Multi-touch axes are preferred; the single-touch pair is the fallback when they are
        // absent or their ranges cannot be read.
        if (HasBit(axes, ABS_MT_POSITION_X) && HasBit(axes, ABS_MT_POSITION_Y) &&
            ReadAxis(fd, ABS_MT_POSITION_X, x) && ReadAxis(fd, ABS_MT_POSITION_Y, y))
            return true;
        if (HasBit(axes, ABS_X) && HasBit(axes, ABS_Y) && ReadAxis(fd, ABS_X, x) && ReadAxis(fd, ABS_Y, y))
            return true;
    }
    // Buttons start at BTN_MISC, so a plain mouse does not pass as a keyboard. A device with just
    // a power key is left out too, as that key has no code here.
    for (unsigned code = 1; code < BTN_MISC; ++code)
        if (HasBit(keys, code) && VirtualKeyOfLinuxKey(static_cast<uint16_t>(code)) != 0) return true;
    return false;
}

std::vector<std::string> DevicePaths() {
    std::vector<std::string> paths;
    if (const char* named = std::getenv("QMV_INPUT"); named && *named) {
        std::string list = named;
        // Empty entries are skipped: "a::b" gives "a" and "b". The last entry ends at the string's
        // size, which pushes start past it and ends the loop.
        for (size_t start = 0; start <= list.size();) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start) paths.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        // A list that was given is final, even if it yields no path; /dev/input is not searched as
        // well.
        return paths;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error))
        if (entry.path().filename().string().rfind("event", 0) == 0) paths.push_back(entry.path().string());
    // Sorted as text, event10 comes before event2; the point is a repeatable order, not a numeric
    // one.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void StopReading(const EventDevice& device) {
    // The loop must let go of the descriptor before it is closed, because the system may give the
    // same number to the next file opened.
    RemoveLoopWaitSource(device.fd);
    close(device.fd);
}

void Forget(EventDevice* device) {
    // Erasing frees the entry without closing its descriptor, so reading stops first. The pointer
    // is dead once this function returns.
    StopReading(*device);
    auto& devices = Devices();
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const auto& d) { return d.get() == device; }),
                  devices.end());
}

}  // namespace

int StartConsoleInput(int32_t screenWidth, int32_t screenHeight) {
    // Starting again replaces the earlier set, so no device is read twice and the new screen size
    // applies.
    StopConsoleInput();
    for (const std::string& path : DevicePaths()) {
        // Non-blocking mode is required: DrainEvents reads until nothing is waiting and would
        // otherwise hang the UI thread.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        TouchAxis x, y;
        if (!Classify(fd, x, y)) {
            close(fd);
            continue;
        }
        auto device = std::make_unique<EventDevice>(EventDevice{fd, EventTranslator(x, y, screenWidth, screenHeight)});
        EventDevice* reading = device.get();
        Devices().push_back(std::move(device));
        AddLoopWaitSource(fd, [reading] {
            // Looked up on every wake-up, so a window created later is found. Without one the
            // events are still drained and the translator stays in step, but the messages are
            // dropped.
            const WindowHandle target = FindWindow(u"QMV", {});
            const bool open = DrainEvents(reading->fd, [&](const input_event& e) {
                for (const InputMessage& m : reading->translator.Feed(e))
                    if (target && PostMessage(target, m.message, m.wParam, m.lParam))
                        LogInputMessage(m.message, m.wParam, m.lParam);
            });
            if (!open) Forget(reading);  // unplugged
        });
    }
    return static_cast<int>(Devices().size());
}

void StopConsoleInput() {
    for (const auto& device : Devices()) StopReading(*device);
    Devices().clear();
}

}  // namespace qmv::platform
