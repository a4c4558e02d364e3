// Files built byte by byte for the tag and media tests: byte strings, big-endian and
// syncsafe numbers, ID3v2 frames of each version and whole ID3v2 tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qmv::test::bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}
inline Bytes S(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The low `bytes` bytes of `v`, most significant first.
inline Bytes BigEndian(uint32_t v, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}
// Seven bits a byte, as ID3v2 sizes are written.
inline Bytes Syncsafe(uint32_t v) {
    return B({int(v >> 21 & 0x7F), int(v >> 14 & 0x7F), int(v >> 7 & 0x7F), int(v & 0x7F)});
}

inline Bytes Frame22(std::string_view id, const Bytes& body) { return S(id) + BigEndian(uint32_t(body.size()), 3) + body; }
inline Bytes Frame23(std::string_view id, const Bytes& body) {
    return S(id) + BigEndian(uint32_t(body.size()), 4) + B({0, 0}) + body;
}
inline Bytes Frame24(std::string_view id, const Bytes& body) {
    return S(id) + Syncsafe(uint32_t(body.size())) + B({0, 0}) + body;
}

// A whole ID3v2 tag: header, the frames, `padding` zero bytes.
inline Bytes Tag(int version, const Bytes& frames, int flags = 0, size_t padding = 0) {
    Bytes body = frames + Bytes(padding, 0);
    return S("ID3") + B({version, 0, flags}) + Syncsafe(uint32_t(body.size())) + body;
}

}  // namespace qmv::test::bytes
