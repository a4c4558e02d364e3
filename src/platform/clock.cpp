#include "platform/clock.h"

#include <time.h>

#include <mutex>
#include <thread>

namespace qmv::platform {

namespace {

// Replaced only by tests; read by every thread, so a lock guards the swap and the copy.
std::mutex sourceMutex;
std::function<uint32_t()> tickSource;
std::function<LocalTime()> localTimeSource;

uint32_t RealTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps after 49.7 days, as the counter does
}

LocalTime RealLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm parts{};
    LocalTime result;
    if (!localtime_r(&seconds, &parts)) return result;
    result.year = parts.tm_year + 1900;
    result.month = parts.tm_mon + 1;
    result.day = parts.tm_mday;
    result.hour = parts.tm_hour;
    result.minute = parts.tm_min;
    result.second = parts.tm_sec;
    result.dayOfWeek = parts.tm_wday;
    return result;
}

}  // namespace

uint32_t GetTickCount() {
    std::function<uint32_t()> source;
    {
        std::lock_guard lock(sourceMutex);
        source = tickSource;
    }
    return source ? source() : RealTickCount();
}

LocalTime GetLocalTime() {
    std::function<LocalTime()> source;
    {
        std::lock_guard lock(sourceMutex);
        source = localTimeSource;
    }
    return source ? source() : RealLocalTime();
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard lock(sourceMutex);
    tickSource = std::move(source);
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
    std::lock_guard lock(sourceMutex);
    localTimeSource = std::move(source);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace qmv::platform
