/*
 * Converts between UTF-8 and UTF-16 both ways, with valid text and with broken input.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

using namespace qmv::platform;

TEST(Utf, RoundTripsAllPlanes) {
    std::u16string text = u"a\u00e9\u4e2d\U0001F3B5z";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(text), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb5z");
}

TEST(Utf, BrokenInputBecomesReplacementCharacters) {
    struct Case { std::string utf8; std::u16string expected; };
    // Each undecodable byte gives its own U+FFFD, so an encoded surrogate, ED A0 80, gives three.
    for (const auto& c : {Case{"\xff", u"\uFFFD"}, Case{"a\xc3", u"a\uFFFD"}, Case{"\xc0\xaf", u"\uFFFD\uFFFD"},
                          Case{"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, Case{"\xe4\xb8", u"\uFFFD\uFFFD"}})
        EXPECT_EQ(FromUtf8(c.utf8), c.expected) << c.utf8.size();
    EXPECT_EQ(ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}
