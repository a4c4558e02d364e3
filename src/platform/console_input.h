// Input on the console, where no window system delivers it: the kernel's event devices
// (/dev/input/event*) of touch screens, buttons and keyboards, read while the frame-buffer
// back-end shows the frames. A touch becomes the main window's button-down, move and
// button-up messages, a key its key-down and key-up messages, as the SDL window's input
// does. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

struct input_event;

namespace qmv::platform {

// A touch screen's reported range on one axis (the kernel's minimum and maximum).
struct TouchAxis {
    int32_t minimum = 0;
    int32_t maximum = 0;
};

// One message for the main window.
struct InputMessage {
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    bool operator==(const InputMessage&) const = default;
};

// The virtual-key code of a Linux key code (linux/input-event-codes.h); 0 for a key the
// program has no code for.
uint32_t VirtualKeyOfLinuxKey(uint16_t code);

// Turns one device's events into messages. A touch is taken from the first contact
// (slot 0 of the multi-touch protocol, or the single-touch axes and BTN_TOUCH), its
// position scaled from the axes' ranges to the screen's pixels; each report (SYN_REPORT)
// gives at most one message for it: down, a move while down, or up.
class EventTranslator {
public:
    EventTranslator(TouchAxis x, TouchAxis y, int32_t screenWidth, int32_t screenHeight);
    // Messages this event completes.
    std::vector<InputMessage> Feed(const input_event& event);

private:
    LParam Point() const;

    TouchAxis x_, y_;
    int32_t width_, height_;
    int32_t rawX_ = 0, rawY_ = 0;
    int32_t slot_ = 0;
    bool touching_ = false;  // as the device reports it, up to the last event
    bool pressed_ = false;   // as the program was told, up to the last report
    bool moved_ = false;
};

// Reads every whole event waiting on a non-blocking descriptor and passes it on; false
// when the device is gone (end of file or an error other than "nothing waiting").
bool DrainEvents(int fd, const std::function<void(const input_event&)>& onEvent);

// Opens the event devices that report touch or keys (QMV_INPUT may name them, separated
// by ':'; else every /dev/input/event*), and posts what they report to the window found by
// class "QMV". Devices that cannot be opened, such as those of a group the user is not
// in, are left out. Returns how many devices are read.
int StartConsoleInput(int32_t screenWidth, int32_t screenHeight);
void StopConsoleInput();

}  // namespace qmv::platform
