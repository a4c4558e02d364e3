// Fixtures built byte by byte: bytes from a list of numbers, and text as UTF-16LE, the way
// the settings file and the tag caches store it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qmv::test {

// Each number as one byte (so a list may hold 0xFF without casts).
std::vector<uint8_t> BytesOf(std::initializer_list<int> list);

// The text's UTF-16 units, low byte first, with the zero unit after them unless `terminator`
// is false.
std::vector<uint8_t> Utf16Le(std::u16string_view text, bool terminator = true);

}  // namespace qmv::test
