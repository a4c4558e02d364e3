// Text drawing with Pango and Cairo over fontconfig. The program asks for "Tahoma"; Wine's
// Tahoma (fonts-wine) is added to the font configuration at first use, because its folder
// is not one that fontconfig searches, and fontconfig's fallback stands in for it where it
// is missing. Characters that the face lacks (Chinese, Japanese, Korean, ...) come from
// whichever installed font covers them.
//
// Glyphs are drawn as 8-bit coverage; the caller turns coverage into colours. Each thread
// keeps its own font map and drawing buffer, so calls on different threads never meet; a
// font may be made on one thread and used on another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qmv::platform {

struct TextFontRequest {
    std::u16string face = u"Tahoma";
    int32_t height = 0;    // > 0: cell height (ascent + descent) in pixels; < 0: em size in pixels
    int32_t weight = 400;  // 100..900; 0 counts as 400
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

struct TextFont;
struct TextFontDeleter {
    void operator()(TextFont* font) const;
};
using TextFontHandle = std::unique_ptr<TextFont, TextFontDeleter>;

// Null when the font cannot be made.
TextFontHandle CreateTextFont(const TextFontRequest& request);

// Layout flags, with the values of the platform's text drawing.
inline constexpr uint32_t TextCentre = 0x1;
inline constexpr uint32_t TextRight = 0x2;
inline constexpr uint32_t TextVerticalCentre = 0x4;  // single line only
inline constexpr uint32_t TextBottom = 0x8;          // single line only
inline constexpr uint32_t TextWordBreak = 0x10;
inline constexpr uint32_t TextSingleLine = 0x20;
inline constexpr uint32_t TextNoPrefix = 0x800;  // always so here: "&" is never a mnemonic prefix

// Glyph coverage, one byte a pixel from 0 (background) to 255 (all glyph), `height` rows of
// `stride` bytes. Owned by the calling thread and valid until its next DrawTextCoverage.
struct TextCoverage {
    const uint8_t* rows = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Width and height of the text laid out on one line. The text ends at its first zero.
bool MeasureTextLine(const TextFont& font, std::u16string_view text, int32_t& width, int32_t& height);

// Lays the text out in the rectangle (0, 0, width, height) by the flags and draws it.
// Width 0 sizes the rectangle to the text measured on one line. Line breaks come at CR and
// LF (except with TextSingleLine) and, with TextWordBreak, between words at the width.
// textHeight is the height of the laid-out text (for a vertically placed single line, the
// distance from the top to its bottom), which may exceed the rectangle; nothing is drawn
// outside the rectangle.
bool DrawTextCoverage(const TextFont& font, std::u16string_view text, uint32_t flags, int32_t width, int32_t height,
                      TextCoverage& coverage, int32_t& textHeight);

// The family of the face that the font resolved to ("Tahoma" where Wine's is installed).
std::u16string ResolvedFontFace(const TextFont& font);

// Characters of the text that no installed font can show (drawn as boxes).
int32_t MissingGlyphCount(const TextFont& font, std::u16string_view text);

}  // namespace qmv::platform
