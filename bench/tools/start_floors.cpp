// A yardstick for the start-up measurement: a program linked like qmv (the same libraries,
// so the same loading at process start) that does only what the start cannot do without,
// and says how long each took:
//
//   start_floors STAMP-FILE FOLDER
//
// writes one line to STAMP-FILE: the monotonic clock's nanoseconds on entering main, then
// the nanoseconds a bare readdir walk of FOLDER took (the scan's floor), then those of a
// first line of text through the program's own text layer (Pango with fontconfig's start).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/startup.h"
#include "graphics/display.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "platform/window.h"

namespace {

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Every entry under `folder`, subfolders included; the count of files.
int64_t Walk(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int64_t files = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) files += Walk(folder + "/" + name);
        else ++files;
    }
    closedir(dir);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t entered = Now();
    // Never taken: it links the whole program in, so that the same libraries load at start.
    if (argc > 99) {
        int code = 0;
        return qmv::app::PreMessageLoop(code) ? qmv::platform::RunMessageLoop() : code;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_floors STAMP-FILE FOLDER\n");
        return 2;
    }
    const int64_t walkStart = Now();
    const int64_t files = Walk(argv[2]);
    const int64_t walked = Now() - walkStart;

    using namespace qmv::graphics;
    MainScreen.format = Rgb565;
    Surface line;
    const int64_t textStart = Now();
    const bool drawn = RenderText(line, MainScreen, 26, WeightNormal, TextWhite, u"Artist \u2013 Title", 0, 0, 0, 0, 0);
    const int64_t texted = Now() - textStart;

    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "%lld %lld %lld %lld %d\n", static_cast<long long>(entered), static_cast<long long>(walked),
                 static_cast<long long>(texted), static_cast<long long>(files), drawn ? 1 : 0);
    std::fclose(out);
    return 0;
}
