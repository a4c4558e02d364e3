// Time as the program sees it: a millisecond tick count and the local wall-clock time.
// Both can be replaced in tests; the program always uses the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The locale's time format (LC_TIME as the environment sets it: nl_langinfo's T_FMT) as a
// time picture: H and HH the hour on 24 hours, h and hh on 12, mm the minutes, ss the
// seconds, tt the AM/PM marker, other text in single quotes where it holds letters. So
// "%H:%M:%S" gives "HH:mm:ss" and "%I:%M:%S %p" gives "hh:mm:ss tt"; date fields are left out.
std::u16string SystemTimePicture();
std::u16string TimePictureFromStrftime(std::string_view format);

}  // namespace qmv::platform
