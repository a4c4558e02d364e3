// UTF-16 text inside the program, UTF-8 at the operating system's edge, and the wide
// printf-style formatting that log lines and captions use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <initializer_list>

namespace qmv::platform {

// Invalid input never fails: unpaired surrogates and broken UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// One argument of FormatText: %d/%u/%X take a number, %s a text, %f a double.
using FormatArg = std::variant<int64_t, double, std::u16string_view>;

// Formats like the platform's wide printf: %d %i %u %x %X %c %s %f %% with flags
// '0' '-' '+' ' ', width and precision. %s takes a UTF-16 string. A missing argument
// formats as nothing; the result is cut to maxUnits code units.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args,
                          size_t maxUnits = SIZE_MAX);

// Turns any integral, floating or text value into a FormatArg.
template <class T>
FormatArg ToFormatArg(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
        return std::u16string_view(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<int64_t>(value);
    } else {
        static_assert(std::is_integral_v<T>, "FormatText takes numbers and UTF-16 text");
        return static_cast<int64_t>(value);
    }
}

}  // namespace qmv::platform
