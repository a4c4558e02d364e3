// Feeds arbitrary bytes to the ID3 tag reader: as a whole file through ReadTags (with the
// picture written out, with and without the JPEG repair), and as one frame body to the
// frame handler and the text decoders. Nothing may crash or read outside its buffer, and
// every text stays within its capacity.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_device_root.h"
#include "library/id3_reader.h"

namespace {

void CheckCapacity(const qmv::library::TagInfo& info) {
    using qmv::library::TagTextCapacity;
    if (info.title.size() >= TagTextCapacity || info.artist.size() >= TagTextCapacity ||
        info.album.size() >= TagTextCapacity)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmv::fuzz::MakeDeviceRoot("qmv-id3-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    if (!qmv::fuzz::WriteInputFile("track.mp3", data, size)) return 0;
    for (bool fast : {false, true}) {
        TagInfo info;
        ReadTags(u"\\track.mp3", info, fast, u"\\cover.bin");
        CheckCapacity(info);
    }

    // The same bytes as one frame body, in a buffer of exactly their size.
    std::vector<uint8_t> body(data, data + size);
    std::u16string text;
    DecodeTextFrame(body.data(), body.size(), text, TagTextCapacity);
    if (text.size() >= TagTextCapacity) std::abort();
    DecodeUtf8(body.data(), body.size(), text, 8);
    if (text.size() >= 8) std::abort();
    TagInfo info;
    HandleId3Frame("APIC", false, body.data(), body.size(), info, false, u"\\cover.bin");
    HandleId3Frame("PIC", true, body.data(), body.size(), info, false, u"\\cover.bin");
    HandleId3Frame("TRCK", false, body.data(), body.size(), info, false, u"");
    return 0;
}
