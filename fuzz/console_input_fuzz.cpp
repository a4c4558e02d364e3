// Feeds arbitrary event streams, as a misbehaving or hostile input device could send
// them, to the touch and key translation. Every message must be one the window knows,
// with its point inside the screen, and a touch must never be lifted without being down.
#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/console_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::platform;
    if (size < 16) return 0;
    int32_t header[4];
    std::memcpy(header, data, sizeof header);
    const int32_t width = 1 + static_cast<int32_t>(static_cast<uint32_t>(header[2]) % 2000);
    const int32_t height = 1 + static_cast<int32_t>(static_cast<uint32_t>(header[3]) % 2000);
    EventTranslator translator({header[0], header[1]}, {header[1], header[0]}, width, height);
    bool down = false;
    for (size_t at = 16; at + 8 <= size; at += 8) {
        input_event e{};
        std::memcpy(&e.type, data + at, 2);
        std::memcpy(&e.code, data + at + 2, 2);
        std::memcpy(&e.value, data + at + 4, 4);
        e.type %= 4;  // EV_SYN, EV_KEY, EV_REL, EV_ABS: the ones that mean anything here
        for (const InputMessage& m : translator.Feed(e)) {
            switch (m.message) {
                case msg::ButtonDown:
                    if (down) std::abort();
                    down = true;
                    break;
                case msg::MouseMove:
                    if (!down) std::abort();
                    break;
                case msg::ButtonUp:
                    if (!down) std::abort();
                    down = false;
                    break;
                case msg::KeyDown:
                case msg::KeyUp:
                    if (m.wParam == 0) std::abort();
                    continue;
                default: std::abort();
            }
            const auto point = static_cast<uint32_t>(m.lParam);
            if ((point & 0xFFFF) >= static_cast<uint32_t>(width) || (point >> 16) >= static_cast<uint32_t>(height))
                std::abort();
        }
    }
    return 0;
}
