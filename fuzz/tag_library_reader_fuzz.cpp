// Feeds arbitrary bytes to the TagLib reader of FLAC, Ogg and MP4 files: alone, and as a
// track with a FLAC, Ogg, Opus, MP4 or AAC name through the media-information service
// (length, tags, the picture written out; for a raw AAC stream the frame walk). Nothing may crash, every text stays within its capacity,
// and a picture is only ever JPEG or PNG bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_device_root.h"
#include "library/media_info.h"
#include "platform/tag_library_reader.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckReader(const std::string& hostPath) {
    using namespace qmv::platform;
    TaggedFileInfo info;
    bool read = ReadTaggedFile(hostPath, info);
    Require(read == (info.format != TaggedFormat::None));
    Require(info.title.size() <= TaggedTextCapacity && info.artist.size() <= TaggedTextCapacity &&
            info.album.size() <= TaggedTextCapacity);
    if (info.picture == TaggedPicture::None) {
        Require(info.pictureData.empty());
    } else {
        const auto& p = info.pictureData;
        bool jpeg = p.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
        bool png = p.size() >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
        Require(info.picture == TaggedPicture::Jpeg ? jpeg : png);
    }
    if (!read) Require(info.durationMs == 0 && info.title.empty() && info.pictureData.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmv::fuzz::MakeDeviceRoot("qmv-taglib-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    // The name only routes the file to the reader; the reader goes by the content. The
    // first byte picks the name, so that every route is taken.
    static const char* const Names[] = {"track.flac", "track.ogg", "track.opus", "track.m4a", "track.aac"};
    const std::string name = Names[size ? data[0] % 5 : 0];
    if (!qmv::fuzz::WriteInputFile(name, data, size)) return 0;
    CheckReader(qmv::fuzz::DeviceRoot + "/" + name);

    MediaInfoService service;
    qmv::platform::LockGuard lock(service.ObjectLock());
    std::u16string device = u"\\" + std::u16string(name.begin(), name.end());
    bool opened = service.OpenTrack(device);
    uint32_t ms = service.GetDurationMs();
    Require(opened || ms == 0);
    TagInfo info;
    service.GetTrackTags(info, true, u"\\cover.bin");
    Require(info.title.size() < TagTextCapacity && info.artist.size() < TagTextCapacity &&
            info.album.size() < TagTextCapacity);
    service.CloseTrack();
    return 0;
}
