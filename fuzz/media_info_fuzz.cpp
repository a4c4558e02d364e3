// Feeds arbitrary bytes to the media-information service as a music file: OpenTrack, the
// duration, the tags, CloseTrack. Nothing may crash or read outside its buffer; a file that
// is not recognised has no duration.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_device_root.h"
#include "library/media_info.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qmv::fuzz::MakeDeviceRoot("qmv-media-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    if (size >= 4) {
        FrameHeaderInfo header;
        uint32_t h = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
        if (ParseFrameHeader(h, header) && (header.frameSize <= 0 || header.samplesPerFrame <= 0)) std::abort();
    }
    if (!qmv::fuzz::WriteInputFile("track.mp3", data, size)) return 0;
    static MediaInfoService service;
    {
        qmv::platform::LockGuard guard(service.ObjectLock());
        bool opened = service.OpenTrack(u"\\track.mp3");
        uint32_t ms = service.GetDurationMs();
        if (!opened && ms != 0) std::abort();
        TagInfo info;
        service.GetTrackTags(info, true, u"");
        service.CloseTrack();
        if (service.GetDurationMs() != 0) std::abort();
    }
    return 0;
}
