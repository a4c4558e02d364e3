/*
 * Builds byte vectors by narrowing each value and appending it, so the result does not depend on
 * the host's byte order.
 */
#include "support/bytes.h"

namespace qmv::test {

std::vector<uint8_t> BytesOf(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> Utf16Le(std::u16string_view text, bool terminator) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        // For example 0x20AC is stored as AC 20.
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminator) out.insert(out.end(), {0, 0});
    return out;
}

}  // namespace qmv::test
