#include "platform/window_socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace qmv::platform::window_socket;

TEST(WindowSocketFields, EscapingRoundTripsAndKeepsFieldsApart) {
    struct Case { std::string text, escaped; };
    for (const Case& c : {Case{"QMV", "QMV"}, Case{"a\tb", "a\\tb"}, Case{"line\r\nend", "line\\r\\nend"},
                          Case{"back\\slash", "back\\\\slash"}, Case{"\\t", "\\\\t"}, Case{"", ""},
                          Case{"\xe4\xb8\xad", "\xe4\xb8\xad"}}) {
        EXPECT_EQ(EscapeField(c.text), c.escaped) << c.text;
        EXPECT_EQ(UnescapeField(c.escaped), c.text) << c.escaped;
        EXPECT_EQ(EscapeField(c.text).find_first_of("\t\r\n"), std::string::npos);
    }
}

TEST(WindowSocketNumbers, DecimalAndHexadecimal) {
    struct Case { const char* text; bool ok; uint64_t value; };
    for (const Case& c : {Case{"0", true, 0}, Case{"273", true, 273}, Case{"0x111", true, 0x111}, Case{"0XfF", true, 255},
                          Case{"18446744073709551615", true, UINT64_MAX}, Case{"18446744073709551616", false, 0},
                          Case{"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX}, Case{"0x10000000000000000", false, 0},
                          Case{"", false, 0}, Case{"0x", false, 0}, Case{"12a", false, 0}, Case{"-1", false, 0},
                          Case{" 1", false, 0}, Case{"0xg", false, 0}}) {
        uint64_t value = 12345;
        EXPECT_EQ(ParseUnsigned(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(WindowSocketNumbers, SignedNumbers) {
    struct Case { const char* text; bool ok; int64_t value; };
    for (const Case& c : {Case{"-5", true, -5}, Case{"5", true, 5}, Case{"-0x10", true, -16},
                          Case{"9223372036854775807", true, INT64_MAX}, Case{"9223372036854775808", false, 0},
                          Case{"-9223372036854775808", true, INT64_MIN}, Case{"-9223372036854775809", false, 0},
                          Case{"-", false, 0}, Case{"--1", false, 0}}) {
        int64_t value = 12345;
        EXPECT_EQ(ParseSigned(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
