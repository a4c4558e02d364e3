// What a file's first bytes say it is, for the tag reader and its TagLib module alike.
#include "platform/tag_library_reader.h"

#include <cstring>
#include <string_view>

namespace qmv::platform {

namespace {

bool StartsWith(const uint8_t* bytes, size_t count, std::string_view prefix) {
    return count >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

}  // namespace

TaggedFormat RecogniseTaggedFormat(const uint8_t* bytes, size_t count) {
    if (StartsWith(bytes, count, "fLaC")) return TaggedFormat::Flac;
    if (count >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0) return TaggedFormat::Mp4;
    // An Ogg page: 27 header bytes, the segment table, then the first packet.
    if (count >= 27 && StartsWith(bytes, count, "OggS")) {
        size_t packet = 27 + size_t{bytes[26]};
        if (packet > count) return TaggedFormat::None;
        const uint8_t* p = bytes + packet;
        size_t left = count - packet;
        if (StartsWith(p, left, "\x01vorbis")) return TaggedFormat::OggVorbis;
        if (StartsWith(p, left, "OpusHead")) return TaggedFormat::OggOpus;
        if (StartsWith(p, left, "\x7F" "FLAC")) return TaggedFormat::OggFlac;
    }
    return TaggedFormat::None;
}

}  // namespace qmv::platform
