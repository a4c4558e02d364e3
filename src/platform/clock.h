// Time as the program sees it: a millisecond tick count and the local wall-clock time.
// Both can be replaced in tests; the program always uses the real ones.
#pragma once

#include <cstdint>
#include <functional>

namespace qmv::platform {

struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

// Milliseconds since an arbitrary start; wraps like a 32-bit counter.
uint32_t GetTickCount();
LocalTime GetLocalTime();

// nullptr restores the real source.
void SetTickSource(std::function<uint32_t()> source);
void SetLocalTimeSource(std::function<LocalTime()> source);

void SleepMs(uint32_t ms);

}  // namespace qmv::platform
