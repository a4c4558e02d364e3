// What the TagLib module hands back to the tag reader: plain data only, so that the module
// (with the C++ runtime TagLib needs) and a program linked with a runtime of its own never
// share an object of either runtime. Memory crosses only as malloc's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tag_library_reader.h"

namespace qmv::platform {

struct TaggedText {
    uint32_t length = 0;
    char16_t units[TaggedTextCapacity] = {};
};

struct TaggedRecord {
    TaggedFormat format = TaggedFormat::None;
    TaggedText title;
    TaggedText artist;
    TaggedText album;
    int32_t track = 0;
    int32_t year = 0;
    uint32_t durationMs = 0;
    TaggedPicture picture = TaggedPicture::None;
    uint8_t pictureType = 0;
    // From malloc, the reader frees it; null when there is no picture.
    uint8_t* pictureData = nullptr;
    size_t pictureSize = 0;
};

}  // namespace qmv::platform

// The module's entry, looked up by this name. False, with `record` left empty, as
// ReadTaggedFile.
extern "C" bool QmvReadTaggedFile(const char* hostPath, qmv::platform::TaggedRecord* record);
