// The tag reader's front: TagLib and its own libraries are loaded, as the module
// "qmv-taglib.so", only when the first FLAC, Ogg or MP4 file is read, so that a program
// (or a run) that meets none of them starts without them.
#include "platform/tag_library_reader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/tag_library_module.h"

// The module's entry is also linked in directly where the whole platform layer is compiled
// into one program (the fuzz targets); then no module is loaded.
extern "C" bool QmvReadTaggedFile(const char* hostPath, qmv::platform::TaggedRecord* record)
    __attribute__((weak));

namespace qmv::platform {

namespace {

using ReadEntry = bool (*)(const char*, TaggedRecord*);

constexpr const char* ModuleName = "qmv-taglib.so";

// Where the module is: beside the program (the build tree), in <prefix>/lib/qmv beside an
// installed program's bin/, else where this build tree made it (its tests and benchmarks
// run from folders of their own).
std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> candidates;
    std::string exe = ExecutableHostPath();
    if (size_t slash = exe.rfind('/'); slash != std::string::npos && slash > 0) {
        std::string folder = exe.substr(0, slash);
        candidates.push_back(folder + "/" + ModuleName);
        candidates.push_back(folder + "/../lib/qmv/" + ModuleName);
    }
#ifdef QMV_TAGLIB_MODULE_BUILD_PATH
    candidates.push_back(QMV_TAGLIB_MODULE_BUILD_PATH);
#endif
    return candidates;
}

ReadEntry LoadModule() {
    if (QmvReadTaggedFile) return QmvReadTaggedFile;
    std::string failure;
    for (const std::string& candidate : ModuleCandidates()) {
        if (::access(candidate.c_str(), F_OK) != 0) continue;
        void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            failure = why ? why : candidate;
            continue;
        }
        // Kept loaded for the rest of the run: the entry is called from any thread.
        if (auto entry = reinterpret_cast<ReadEntry>(::dlsym(module, "QmvReadTaggedFile"))) return entry;
        failure = candidate + ": no QmvReadTaggedFile";
        ::dlclose(module);
    }
    if (failure.empty()) failure = std::string("not found beside the program or in ../lib/qmv");
    std::fprintf(stderr, "qmv: the FLAC, Ogg and MP4 tag reader %s cannot be loaded (%s): such files are read "
                 "without tags\n", ModuleName, failure.c_str());
    return nullptr;
}

}  // namespace

bool ReadTaggedFile(const std::string& hostPath, TaggedFileInfo& info) {
    info = TaggedFileInfo{};
    // Loaded once, by whichever thread reads the first such file.
    static const ReadEntry entry = LoadModule();
    if (!entry) return false;
    TaggedRecord record;
    bool read = entry(hostPath.c_str(), &record);
    if (read) {
        auto text = [](const TaggedText& from) {
            return std::u16string(from.units, std::min<size_t>(from.length, TaggedTextCapacity));
        };
        info.format = record.format;
        info.title = text(record.title);
        info.artist = text(record.artist);
        info.album = text(record.album);
        info.track = record.track;
        info.year = record.year;
        info.durationMs = record.durationMs;
        info.picture = record.picture;
        info.pictureType = record.pictureType;
        if (record.pictureData) info.pictureData.assign(record.pictureData, record.pictureData + record.pictureSize);
    }
    std::free(record.pictureData);
    return read;
}

}  // namespace qmv::platform
