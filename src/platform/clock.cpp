/*
 * Supplies the time and the time format. GetTickCount and GetLocalTime call a replacement source
 * if one is set, and otherwise read the kernel clocks through the Real functions. The two sources
 * share one mutex with their setters. Separately, SystemTimePicture fetches the locale's strftime
 * format and passes it to TimePictureFromStrftime, where AppendPicture walks the format and
 * AppendLiteral writes the text between the fields.
 */
#include "platform/clock.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <mutex>
#include <thread>

#include "platform/text.h"

namespace qmv::platform {

namespace {

// Replaced only by tests; read by every thread, so a lock guards the swap and the copy.
std::mutex sourceMutex;
std::function<uint32_t()> tickSource;
std::function<LocalTime()> localTimeSource;

uint32_t RealTickCount() {
    timespec now{};
    // The monotonic clock does not jump when somebody sets the date, so differences between two
    // ticks stay meaningful.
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
    // On failure the caller gets the zero-filled value, recognisable by month 0 and day 0, which
    // no real date has.
    if (!localtime_r(&seconds, &parts)) return result;
    // The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
    // January 2024.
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
        // The source is copied under the lock but called after it is released, so a source may
        // itself call these functions without deadlock. A call already under way can still use the
        // old source after a setter has returned.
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

// This waits in real time even while a replacement tick source is set.
void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {

// Literal text of a picture: quoted when it holds a letter the picture would read.
void AppendLiteral(std::u16string& out, std::string_view text) {
    if (text.empty()) return;
    std::u16string wide = FromUtf8(std::string(text));
    bool quote = false;
    // Only ASCII letters and the quote mark force quoting; "时" between two fields passes through
    // bare.
    for (char16_t c : wide) quote = quote || (c < 0x80 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) || c == u'\'';
    if (!quote) {
        out += wide;
        return;
    }
    // The separators at either end stay outside the quotes, where a reader sees them.
    auto separator = [](char16_t c) { return c == u' ' || c == u':' || c == u'.' || c == u',' || c == u'-'; };
    // Quoting implies a letter or quote mark is present, so the trimmed middle is never empty. The
    // text " o'clock" becomes " 'o''clock'", with the inner quote doubled.
    size_t first = 0, last = wide.size();
    while (first < last && separator(wide[first])) ++first;
    while (last > first && separator(wide[last - 1])) --last;
    out.append(wide, 0, first);
    out.push_back(u'\'');
    for (size_t i = first; i < last; ++i) {
        if (wide[i] == u'\'') out.push_back(u'\'');
        out.push_back(wide[i]);
    }
    out.push_back(u'\'');
    out.append(wide, last, std::u16string::npos);
}

void AppendPicture(std::u16string& out, std::string_view format, int depth) {
    std::string literal;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            literal.push_back(format[i]);
            continue;
        }
        bool unpadded = false;
        while (i + 1 < format.size() && std::string_view("-_0^#").find(format[i + 1]) != std::string_view::npos)
            unpadded = unpadded || format[++i] == '-' || format[i] == '_';
        while (i + 1 < format.size() && (format[i + 1] == 'E' || format[i + 1] == 'O')) ++i;
        if (i + 1 >= format.size()) break;
        const char c = format[++i];
        if (c == '%' || c == 'n' || c == 't') {
            literal.push_back(c == '%' ? '%' : c == 'n' ? '\n' : '\t');
            continue;
        }
        const char* expansion = c == 'r' ? "%I:%M:%S %p" : c == 'R' ? "%H:%M" : (c == 'T' || c == 'X') ? "%H:%M:%S" : nullptr;
        const char16_t* field = nullptr;
        switch (c) {
            case 'H': field = unpadded ? u"H" : u"HH"; break;
            case 'k': field = u"H"; break;
            case 'I': field = unpadded ? u"h" : u"hh"; break;
            case 'l': field = u"h"; break;
            case 'M': field = u"mm"; break;
            case 'S': field = u"ss"; break;
            case 'p': case 'P': field = u"tt"; break;
            default: break;
        }
        // The gathered literal is kept here, so the text on both sides of a dropped field joins
        // into one run.
        if (!field && !expansion) continue;  // a date field, or one a clock has no use for
        AppendLiteral(out, literal);
        literal.clear();
        // The expansions hold plain fields only, so one level of recursion is enough: "%T" yields
        // "HH:mm:ss".
        if (field) out += field;
        else if (depth < 2) AppendPicture(out, expansion, depth + 1);
    }
    AppendLiteral(out, literal);
}

}  // namespace

std::u16string TimePictureFromStrftime(std::string_view format) {
    std::u16string picture;
    AppendPicture(picture, format, 0);
    return picture;
}

std::u16string SystemTimePicture() {
    // The environment's LC_TIME, without touching the process's own locale.
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    const char* format = locale ? nl_langinfo_l(T_FMT, locale) : nullptr;
    // The format belongs to the locale object, so it must be converted before freelocale. A
    // missing locale or empty format falls back to "HH:mm:ss".
    std::u16string picture = TimePictureFromStrftime(format && *format ? format : "%H:%M:%S");
    if (locale) freelocale(locale);
    return picture;
}

}  // namespace qmv::platform
