// Feeds arbitrary bytes to the media-information service as a music file: OpenTrack, the
// duration, the tags, CloseTrack. Nothing may crash or read outside its buffer; a file that
// is not recognised has no duration.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "library/media_info.h"
#include "platform/paths.h"

namespace {

std::string Root;

void RemoveRoot() {
    ::unlink((Root + "/track.mp3").c_str());
    ::rmdir(Root.c_str());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/qmv-media-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    Root = pattern;
    ::setenv("QMV_ROOT", Root.c_str(), 1);
    qmv::platform::ResetPathsFromEnvironment();
    std::atexit(RemoveRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    if (size >= 4) {
        FrameHeaderInfo header;
        uint32_t h = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
        if (ParseFrameHeader(h, header) && (header.frameSize <= 0 || header.samplesPerFrame <= 0)) std::abort();
    }
    if (!WriteFile(Root + "/track.mp3", data, size)) return 0;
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
