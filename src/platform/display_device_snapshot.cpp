// The snapshot of the next presented frame, asked for over the window's socket.
//
// The socket server thread waits in the "SNAPSHOT" handler; the UI thread offers each
// presented frame and copies it only while somebody waits. The mutex guards the copy and
// its serial number; the atomic count lets Present skip the mutex when nobody waits.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display_device.h"
#include "platform/png_file.h"
#include "platform/window.h"

namespace qmv::platform {

namespace {

struct SnapshotState {
    std::mutex mutex;
    std::condition_variable presented;
    uint64_t serial = 0;  // frames copied so far
    bool enabled = false;
    std::vector<uint16_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    bool rgb555 = false;
};

SnapshotState& State() {
    static SnapshotState* state = new SnapshotState;  // outlives every thread
    return *state;
}

std::atomic<int> Waiting{0};

uint8_t Expand(uint32_t value, int bits) {
    return static_cast<uint8_t>(bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4));
}

std::string TakeSnapshot(std::string_view argument) {
    const std::string path(argument);
    if (path.empty() || path[0] != '/') return "ERR the path must be absolute";
    SnapshotState& state = State();
    std::vector<uint16_t> pixels;
    int32_t width = 0, height = 0;
    bool rgb555 = false;
    {
        std::unique_lock lock(state.mutex);
        if (!state.enabled) return "ERR no display";
        const uint64_t seen = state.serial;
        ++Waiting;
        // A program at rest presents nothing until something changes: it is asked for a frame.
        if (MainWindow) PostMessage(MainWindow, msg::Paint);
        const bool arrived = state.presented.wait_for(lock, std::chrono::milliseconds(SnapshotWaitMs),
                                                      [&] { return state.serial != seen || !state.enabled; });
        --Waiting;
        if (!arrived || state.serial == seen) return "ERR no frame was presented in time";
        pixels = state.pixels;
        width = state.width;
        height = state.height;
        rgb555 = state.rgb555;
    }
    std::vector<uint8_t> rgb(pixels.size() * 3);
    const int greenBits = rgb555 ? 5 : 6;
    const int redShift = rgb555 ? 10 : 11;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        rgb[3 * i] = Expand(p >> redShift & 31u, 5);
        rgb[3 * i + 1] = Expand(p >> 5 & ((1u << greenBits) - 1), greenBits);
        rgb[3 * i + 2] = Expand(p & 31u, 5);
    }
    if (!WritePngFile(path, rgb.data(), width, height)) return "ERR cannot write " + path + ": " + std::strerror(errno);
    return "OK";
}

}  // namespace

bool FrameSnapshotWaiting() { return Waiting.load() > 0; }

void EnableFrameSnapshots() {
    {
        std::lock_guard lock(State().mutex);
        State().enabled = true;
    }
    SetSocketRequestHandler("SNAPSHOT", TakeSnapshot);
}

void DisableFrameSnapshots() {
    SetSocketRequestHandler("SNAPSHOT", {});
    SnapshotState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.enabled = false;
    }
    state.presented.notify_all();
}

namespace {
// QMV_TEST_FIRST_FRAME=<file>: the monotonic clock's nanoseconds when the first frame was
// presented, written once, so that a benchmark can time the start from outside.
void NoteFirstFrame() {
    static bool noted = false;
    if (noted) return;
    noted = true;
    const char* path = std::getenv("QMV_TEST_FIRST_FRAME");
    if (!path || !*path) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string text = std::to_string(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec) + "\n";
    if (FILE* out = std::fopen(path, "w")) {
        std::fputs(text.c_str(), out);
        std::fclose(out);
    }
}
}  // namespace

void OfferPresentedFrame(const uint16_t* pixels, int32_t width, int32_t height, int32_t rowPixels, bool rgb555) {
    NoteFirstFrame();
    if (Waiting.load() == 0 || !pixels || width < 1 || height < 1) return;
    SnapshotState& state = State();
    {
        std::lock_guard lock(state.mutex);
        state.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(state.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                        pixels + static_cast<size_t>(y) * static_cast<size_t>(rowPixels), static_cast<size_t>(width) * 2);
        state.width = width;
        state.height = height;
        state.rgb555 = rgb555;
        ++state.serial;
    }
    state.presented.notify_all();
}

}  // namespace qmv::platform
