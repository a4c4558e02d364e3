/*
 * Pins down a printf-like formatter for UTF-16 text. A table feeds formats with typed arguments to
 * FormatText and compares whole results, including what happens to missing, mistyped or unknown
 * conversions. Separate tests cover the optional limit on the result, counted in UTF-16 units, and
 * absurdly large widths and precisions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

using namespace qmv::platform;

namespace {
// Failure messages go to a byte stream, so UTF-16 text is turned into UTF-8 first.
std::string Show(std::u16string_view text) { return ToUtf8(text); }
}  // namespace

TEST(FormatText, Table) {
    // Integers are passed as int64_t whatever the conversion, so the format decides the width:
    // 65537 under %hd keeps its low 16 bits and prints 1.
    struct Case { std::u16string_view format; std::vector<FormatArg> args; std::u16string_view expected; };
    const std::u16string_view unicode = u"\u00dcn\u00efc\u00f8d\u00e9 \u4e2d\U0001F3B5";
    const Case cases[] = {
        {u"%d", {int64_t{5}}, u"5"},
        {u"%i|%5d|%-5d|", {int64_t{1}, int64_t{42}, int64_t{42}}, u"1|   42|42   |"},
        {u"%05d", {int64_t{-42}}, u"-0042"},
        {u"%02d:%02d:%02d", {int64_t{9}, int64_t{5}, int64_t{3}}, u"09:05:03"},
        {u"%+d % d", {int64_t{7}, int64_t{7}}, u"+7  7"},
        {u"%.3d", {int64_t{7}}, u"007"},
        {u"%d", {int64_t{-2147483647 - 1}}, u"-2147483648"},
        {u"%d", {int64_t{0xFFFFFFFF}}, u"-1"},  // %d is a 32-bit int
        {u"%u", {int64_t{-1}}, u"4294967295"},
        {u"%ld %lu", {int64_t{-3}, int64_t{3000000000}}, u"-3 3000000000"},
        {u"%I64d %lld", {int64_t{1} << 40, int64_t{-(int64_t{1} << 40)}}, u"1099511627776 -1099511627776"},
        {u"%hd", {int64_t{65537}}, u"1"},
        {u"%x %X", {int64_t{255}, int64_t{0xBEEF}}, u"ff BEEF"},
        {u"%08X|%0X", {int64_t{0x1A}, int64_t{0x1A}}, u"0000001A|1A"},
        {u"%X", {int64_t{-1}}, u"FFFFFFFF"},
        {u"%c%c", {int64_t{u'\u00e9'}, int64_t{u'x'}}, u"\u00e9x"},
        {u"[%s]", {unicode}, u"[\u00dcn\u00efc\u00f8d\u00e9 \u4e2d\U0001F3B5]"},
        {u"[%5s][%-5s][%.2s]", {std::u16string_view(u"ab"), std::u16string_view(u"ab"),
                                std::u16string_view(u"abcdef")}, u"[   ab][ab   ][ab]"},
        {u"[%s]", {std::u16string_view(u"a\0b", 3)}, u"[a]"},
        {u"%f|%.2f|%8.3f", {1.5, 3.14159, -2.5}, u"1.500000|3.14|  -2.500"},
        {u"100%% %d%%", {int64_t{5}}, u"100% 5%"},
        {u"%*d|%-*d|", {int64_t{4}, int64_t{7}, int64_t{3}, int64_t{7}}, u"   7|7  |"},
        // Missing and mistyped arguments format as nothing, and the rest goes on.
        {u"%d and %d", {int64_t{1}}, u"1 and "},
        {u"%s|%d", {}, u"|"},
        {u"<%s>", {int64_t{5}}, u"<>"},
        {u"<%d>", {std::u16string_view(u"x")}, u"<>"},
        {u"<%f><%d>", {int64_t{3}, int64_t{4}}, u"<><4>"},
        {u"<%5s>", {}, u"<>"},
        // What is not a conversion stays as it stands.
        {u"50%", {}, u"50%"},
        {u"%q %d", {int64_t{1}}, u"%q 1"},
        {u"%n|%d", {int64_t{1}, int64_t{2}}, u"|2"},
        {u"a\0b", {}, u"a"},
    };
    for (const auto& c : cases) {
        std::u16string result;
        // A row with more than four arguments needs another case here, or the test fails at the
        // default.
        switch (c.args.size()) {  // FormatText takes an initializer list, so spell the sizes out
            case 0: result = FormatText(c.format, {}); break;
            case 1: result = FormatText(c.format, {c.args[0]}); break;
            case 2: result = FormatText(c.format, {c.args[0], c.args[1]}); break;
            case 3: result = FormatText(c.format, {c.args[0], c.args[1], c.args[2]}); break;
            case 4: result = FormatText(c.format, {c.args[0], c.args[1], c.args[2], c.args[3]}); break;
            default: FAIL() << "too many arguments in the table";
        }
        EXPECT_EQ(result, c.expected) << Show(c.format) << " gave " << Show(result);
    }
}

TEST(FormatText, CutToMaxUnits) {
    EXPECT_EQ(FormatText(u"%s", {std::u16string_view(u"abcdef")}, 3), u"abc");
    // Uncut, this is "x00001"; the limit applies to the finished text, so it may fall inside a
    // number.
    EXPECT_EQ(FormatText(u"x%05d", {int64_t{1}}, 4), u"x000");
    EXPECT_EQ(FormatText(u"abc", {}, 0), u"");
    EXPECT_EQ(FormatText(u"abc", {}, 3), u"abc");
    // A surrogate pair is kept whole or dropped, never halved.
    EXPECT_EQ(FormatText(u"ab\U0001F3B5", {}, 3), u"ab");
    // Two letters and a two-unit pair make exactly four units, so the pair fits.
    EXPECT_EQ(FormatText(u"ab\U0001F3B5", {}, 4), u"ab\U0001F3B5");
}

TEST(FormatText, EnormousFieldsAreCappedAndCut) {
    // The width overflows 32 bits. The digit is right-aligned and must lie beyond the cut, so a
    // cap on the width has to leave at least 256 units.
    EXPECT_EQ(FormatText(u"%99999999999d", {int64_t{1}}, 255), std::u16string(255, u' '));
    std::u16string wide = FormatText(u"%.99999999999f", {1.0});
    // No limit is passed here, so only a cap on the precision itself keeps the result short.
    EXPECT_LT(wide.size(), 2000u);
    EXPECT_EQ(wide.substr(0, 4), u"1.00");
}
