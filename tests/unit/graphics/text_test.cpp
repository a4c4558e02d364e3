#include "graphics/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "graphics/display.h"
#include "platform/text_renderer.h"

using namespace qmv::graphics;

namespace {

constexpr int32_t Cell = 14;

Screen ScreenOf(const PixelFormat& format) {
    Screen screen;
    screen.format = format;
    return screen;
}

uint16_t At(const Surface& s, int x, int y) {
    return s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)];
}

int CountNot(const Surface& s, uint16_t background) {
    int count = 0;
    for (int i = 0; i < s.width * s.height; ++i) count += s.pixels[i] != background;
    return count;
}

// Leftmost and rightmost column holding a glyph pixel in rows [top, bottom); -1 when none.
std::pair<int, int> InkColumns(const Surface& s, int top, int bottom, uint16_t background) {
    int left = -1, right = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < s.width; ++x)
            if (At(s, x, y) != background) {
                if (left < 0 || x < left) left = x;
                right = std::max(right, x);
            }
    return {left, right};
}

TEST(RenderText, AmpersandIsDrawnAsItStands) {
    const Screen screen = ScreenOf(Rgb565);
    Surface with, without;
    ASSERT_TRUE(RenderText(with, screen, Cell, WeightNormal, TextWhite, u"A&B", TextLeftTop, 0, 0, 0, TextBlack));
    ASSERT_TRUE(RenderText(without, screen, Cell, WeightNormal, TextWhite, u"AB", TextLeftTop, 0, 0, 0, TextBlack));
    EXPECT_GT(with.width, without.width + 3);
    EXPECT_GT(CountNot(with, 0), CountNot(without, 0));
    // Nor does "&" underline the next letter: "&B" alone has ink of its own before B.
    Surface amp;
    ASSERT_TRUE(RenderText(amp, screen, Cell, WeightNormal, TextWhite, u"&", TextLeftTop, 0, 0, 0, TextBlack));
    EXPECT_GT(CountNot(amp, 0), 10);
}

TEST(RenderText, LongTitleWrapsIntoCentredLines) {
    const Screen screen = ScreenOf(Rgb565);
    Surface line, s;
    ASSERT_TRUE(RenderText(line, screen, Cell, WeightNormal, TextWhite, u"Xg", TextLeftTop, 0, 0, 0, TextBlack));
    const int lineHeight = line.height;
    ASSERT_GT(lineHeight, 0);
    const std::u16string title = u"The Unbearable Lightness of a Very Long Album Title";
    ASSERT_TRUE(RenderText(s, screen, Cell, WeightNormal, TextWhite, title, TextCentred | TextWordBreak, 100, 200, 0,
                           TextBlack));
    EXPECT_EQ(s.width, 100);
    EXPECT_EQ(s.alphaSize, 0u);
    ASSERT_EQ(s.height % lineHeight, 0) << s.height;
    const int lines = s.height / lineHeight;
    EXPECT_GE(lines, 3);
    for (int i = 0; i < lines; ++i) {
        const auto [left, right] = InkColumns(s, i * lineHeight, (i + 1) * lineHeight, 0);
        ASSERT_GE(left, 0) << "line " << i << " is empty";
        EXPECT_LE(right, 99);
        EXPECT_NEAR(left, 99 - right, 2) << "line " << i << " is not centred";
    }
    // Left-aligned wrapping starts every line at the left edge instead.
    ASSERT_TRUE(RenderText(s, screen, Cell, WeightNormal, TextWhite, title, TextWordBreak, 100, 200, 0, TextBlack));
    for (int i = 0; i < s.height / lineHeight; ++i) EXPECT_LE(InkColumns(s, i * lineHeight, (i + 1) * lineHeight, 0).first, 2);
}

TEST(RenderText, TrailingSpacesDoNotMoveACentredTitle) {
    // An ID3v1 title padded with blanks before its zero bytes keeps them ("Amber" + 6 spaces).
    const Screen screen = ScreenOf(Rgb565);
    Surface plain, padded;
    ASSERT_TRUE(RenderText(plain, screen, Cell, WeightNormal, TextWhite, u"Amber", TextCentred | TextWordBreak, 200,
                           100, 0, TextBlack));
    ASSERT_TRUE(RenderText(padded, screen, Cell, WeightNormal, TextWhite, u"Amber      ", TextCentred | TextWordBreak,
                           200, 100, 0, TextBlack));
    const auto [left, right] = InkColumns(padded, 0, padded.height, 0);
    EXPECT_EQ(InkColumns(plain, 0, plain.height, 0), std::make_pair(left, right));
    EXPECT_NEAR(left, 199 - right, 2) << "the padded title is off centre";
    // A left-aligned text keeps its spaces: its one-line extent still counts them.
    Surface wide, narrow;
    ASSERT_TRUE(RenderText(wide, screen, Cell, WeightNormal, TextWhite, u"Amber   ", TextLeftTop, 0, 0, 0, TextBlack));
    ASSERT_TRUE(RenderText(narrow, screen, Cell, WeightNormal, TextWhite, u"Amber", TextLeftTop, 0, 0, 0, TextBlack));
    EXPECT_GT(wide.width, narrow.width);
}

TEST(WithoutTrailingSpaces, EveryLineLosesItsEndSpaces) {
    struct Case {
        std::u16string_view in, out;
    };
    for (auto [in, out] : {Case{u"", u""}, {u"   ", u""}, {u"Amber", u"Amber"}, {u"Amber \t ", u"Amber"},
                           {u"  Amber", u"  Amber"}, {u"A b  \nC  \r\nD ", u"A b\nC\r\nD"},
                           {std::u16string_view(u"Ab  \0cd", 7), u"Ab"}})
        EXPECT_EQ(WithoutTrailingSpaces(in), out);
}

TEST(RenderText, WhiteOnBlackOnA565ScreenKeepsTheLowGreenBitClear) {
    Surface s;
    ASSERT_TRUE(RenderText(s, ScreenOf(Rgb565), 20, WeightBold, TextWhite, u"MW|", TextLeftTop, 0, 0, 0, TextBlack));
    EXPECT_EQ(At(s, 0, 0), 0x0000);
    int full = 0;
    for (int i = 0; i < s.width * s.height; ++i) {
        ASSERT_EQ(s.pixels[i] & 0x20, 0) << i;
        full += s.pixels[i] == 0xFFDF;
    }
    EXPECT_GT(full, 20);
    // A 5-5-5 screen gets the bitmap's pixels as they are: white is 0x7FFF.
    ASSERT_TRUE(RenderText(s, ScreenOf(Rgb555), 20, WeightBold, TextWhite, u"MW|", TextLeftTop, 0, 0, 0, TextBlack));
    EXPECT_GT(std::count(s.pixels.get(), s.pixels.get() + s.width * s.height, 0x7FFF), 20);
}

TEST(RenderText, ColoursAreRedInTheLowByteAndTheBackgroundIsTheKey) {
    Surface s;
    // Red text (0x0000FF) on blue (0xFF0000), on a 5-5-5 screen so values are plain.
    ASSERT_TRUE(RenderText(s, ScreenOf(Rgb555), 20, WeightBold, 0x0000FF, u"HIIH", TextLeftTop, 60, 30, 0, 0xFF0000));
    EXPECT_EQ(At(s, 0, 0), 0x001F);
    EXPECT_EQ(At(s, s.width - 1, s.height - 1), 0x001F);
    EXPECT_GT(std::count(s.pixels.get(), s.pixels.get() + s.width * s.height, 0x7C00), 10);
}

TEST(RenderText, SizesFollowTheBoxOrTheText) {
    const Screen screen = ScreenOf(Rgb565);
    Surface s;
    // A box: its width plus the extra width; one unwrapped line high even when wider.
    ASSERT_TRUE(RenderText(s, screen, Cell, WeightNormal, TextWhite, u"a line far wider than the box", TextLeftTop, 40,
                           50, 8, TextBlack));
    EXPECT_EQ(s.width, 48);
    const int oneLine = s.height;
    // The cell height is the line height.
    EXPECT_NEAR(oneLine, Cell, 1);
    // No box: the text's extent; bold is wider.
    Surface normal, bold;
    ASSERT_TRUE(RenderText(normal, screen, Cell, WeightNormal, TextWhite, u"Bold and wide", TextLeftTop, 0, 0, 0, 0));
    ASSERT_TRUE(RenderText(bold, screen, Cell, WeightBold, TextWhite, u"Bold and wide", TextLeftTop, 0, 0, 0, 0));
    EXPECT_GT(normal.width, 40);
    EXPECT_GT(bold.width, normal.width);
    EXPECT_EQ(normal.height, oneLine);
    // A larger cell makes a taller line.
    ASSERT_TRUE(RenderText(s, screen, 28, WeightNormal, TextWhite, u"Bold and wide", TextLeftTop, 0, 0, 0, 0));
    EXPECT_NEAR(s.height, 28, 1);
    // The text ends at its first zero.
    ASSERT_TRUE(RenderText(s, screen, Cell, WeightNormal, TextWhite, std::u16string_view(u"Bold and wide\0junk", 18),
                           TextLeftTop, 0, 0, 0, 0));
    EXPECT_EQ(s.width, normal.width);
}

TEST(RenderText, TextTallerThanTheBoxGetsBackgroundBelowIt) {
    Surface s;
    ASSERT_TRUE(RenderText(s, ScreenOf(Rgb565), Cell, WeightNormal, TextWhite,
                           u"many words that wrap onto several lines here", TextWordBreak, 60, Cell, 0, 0x0A0A0A));
    EXPECT_GT(s.height, Cell * 2);
    const uint16_t background = 0x0841;  // 0x0A0A0A: 1, 1, 1 in 5-5-5, green moved up for 5-6-5
    EXPECT_EQ(InkColumns(s, Cell, s.height, background).first, -1);
    EXPECT_GE(InkColumns(s, 0, Cell, background).first, 0);
}

TEST(RenderText, SingleLineKeepsLineBreaksOnOneLine) {
    const Screen screen = ScreenOf(Rgb565);
    Surface single, broken;
    ASSERT_TRUE(RenderText(single, screen, Cell, WeightNormal, TextWhite, u"one\ntwo", TextSingleLine, 200, 60, 0, 0));
    ASSERT_TRUE(RenderText(broken, screen, Cell, WeightNormal, TextWhite, u"one\ntwo", TextLeftTop, 200, 60, 0, 0));
    EXPECT_NEAR(single.height, Cell, 1);
    EXPECT_EQ(broken.height, 2 * single.height);
}

TEST(RenderText, FontMadeByTheCallerIsReused) {
    const qmv::platform::TextFontHandle font = CreateTextFont(TahomaFont(Cell, WeightMedium));
    ASSERT_NE(font, nullptr);
    Surface a, b;
    ASSERT_TRUE(RenderTextWithFont(a, ScreenOf(Rgb565), *font, TextGrey, u"3:07", TextLeftTop, 0, 0, 0, TextBlack));
    ASSERT_TRUE(RenderTextWithFont(b, ScreenOf(Rgb565), *font, TextGrey, u"3:07", TextLeftTop, 0, 0, 0, TextBlack));
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_TRUE(std::equal(a.pixels.get(), a.pixels.get() + a.width * a.height, b.pixels.get()));
}

TEST(TextRenderer, TahomaIsFoundAndOtherScriptsHaveGlyphs) {
    const qmv::platform::TextFontHandle font = CreateTextFont(TahomaFont(Cell, WeightNormal));
    ASSERT_NE(font, nullptr);
    if (access("/usr/share/wine/fonts/tahoma.ttf", R_OK) == 0) {
        EXPECT_EQ(qmv::platform::ResolvedFontFace(*font), u"Tahoma");
    }
    EXPECT_EQ(qmv::platform::MissingGlyphCount(*font, u"Café Ελληνικά Русский"), 0);
    EXPECT_EQ(qmv::platform::MissingGlyphCount(*font, u"日本語の歌 中文歌曲 한국어 노래"), 0);
    Surface s;
    ASSERT_TRUE(RenderText(s, ScreenOf(Rgb565), Cell, WeightNormal, TextWhite, u"中文歌曲", TextLeftTop, 0, 0, 0, 0));
    EXPECT_GT(s.width, 4 * Cell / 2);
    EXPECT_GT(CountNot(s, 0), 40);
}

TEST(TextRenderer, CharactersBeyondSixteenBitsHaveGlyphs) {
    const qmv::platform::TextFontHandle font = CreateTextFont(TahomaFont(Cell, WeightNormal));
    ASSERT_NE(font, nullptr);
    // A musical symbol and an emoji (surrogate pairs) come from the fallback fonts; a
    // character no font has is counted, so the count is not always 0.
    EXPECT_EQ(qmv::platform::MissingGlyphCount(*font, u"Clef \U0001D11E Music"), 0);
    EXPECT_EQ(qmv::platform::MissingGlyphCount(*font, u"\U0001F3B5"), 0);
    EXPECT_EQ(qmv::platform::MissingGlyphCount(*font, u"\U0010FFFD"), 1);
    // The whole text is drawn: the note takes room and the words after it are there.
    int32_t with = 0, without = 0, height = 0;
    ASSERT_TRUE(qmv::platform::MeasureTextLine(*font, u"Clef \U0001F3B5 Music", with, height));
    ASSERT_TRUE(qmv::platform::MeasureTextLine(*font, u"Clef Music", without, height));
    EXPECT_GT(with, without + Cell / 2);
    // The clef is inked where spaces alone are not (Symbola gives it no advance of its own
    // and draws it over what comes before it).
    auto ink = [&](std::u16string_view text) {
        qmv::platform::TextCoverage coverage;
        int32_t textHeight = 0;
        int count = 0;
        if (!qmv::platform::DrawTextCoverage(*font, text, 0, 4 * Cell, 2 * Cell, coverage, textHeight)) return -1;
        for (int32_t y = 0; y < coverage.height; ++y)
            for (int32_t x = 0; x < coverage.width; ++x) count += coverage.rows[y * coverage.stride + x] > 64 ? 1 : 0;
        return count;
    };
    EXPECT_GT(ink(u"      \U0001D11E"), 10);
    EXPECT_EQ(ink(u"       "), 0);
}

}  // namespace
