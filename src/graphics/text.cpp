#include "graphics/text.h"

#include <algorithm>

namespace qmv::graphics {

namespace {

// The 5-5-5 pixel of a 24-bit colour (red in the low byte).
uint16_t Pixel555(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

// The text is composed as the 5-5-5 bitmap of the platform's text drawing would be; a 5-6-5
// screen gets each pixel moved up over the green gap, its lowest green bit left 0.
uint16_t ToScreen(uint16_t pixel555, const PixelFormat& format) {
    if (format.formatCode == Rgb565.formatCode)
        return static_cast<uint16_t>((pixel555 & 0x1F) | ((pixel555 & 0xFFE0) << 1));
    return pixel555;
}

// The screen pixel for each coverage level, background at 0 and text colour at 255.
void MakeShades(uint32_t textColour, uint32_t backgroundColour, const PixelFormat& format, uint16_t (&shades)[256]) {
    const int fg[3] = {static_cast<int>(textColour & 0xFF), static_cast<int>((textColour >> 8) & 0xFF),
                       static_cast<int>((textColour >> 16) & 0xFF)};
    const int bg[3] = {static_cast<int>(backgroundColour & 0xFF), static_cast<int>((backgroundColour >> 8) & 0xFF),
                       static_cast<int>((backgroundColour >> 16) & 0xFF)};
    for (int level = 0; level < 256; ++level) {
        uint32_t c[3];
        for (int i = 0; i < 3; ++i) {
            // |delta| / 255 rounded, without a division: (x + 128 + ((x + 128) >> 8)) >> 8.
            const int delta = (fg[i] - bg[i]) * level;
            const int x = (delta < 0 ? -delta : delta) + 128;
            const int step = (x + (x >> 8)) >> 8;
            c[i] = static_cast<uint32_t>(bg[i] + (delta < 0 ? -step : step));
        }
        shades[level] = ToScreen(Pixel555(c[0], c[1], c[2]), format);
    }
}

}  // namespace

LogicalFont TahomaFont(int32_t height, int32_t weight) {
    LogicalFont font;
    font.height = height;
    font.weight = weight;
    return font;
}

platform::TextFontHandle CreateTextFont(const LogicalFont& font) {
    platform::TextFontRequest request;
    request.face = font.faceName;
    request.height = font.height;
    request.weight = font.weight;
    request.italic = font.italic;
    request.underline = font.underline;
    request.strikeOut = font.strikeOut;
    return platform::CreateTextFont(request);
}

bool RenderText(Surface& surface, const Screen& screen, int32_t fontHeight, int32_t weight, uint32_t textColour,
                std::u16string_view text, uint32_t formatFlags, int32_t boxWidth, int32_t boxHeight,
                int32_t extraWidth, uint32_t backgroundColour) {
    const platform::TextFontHandle font = CreateTextFont(TahomaFont(fontHeight, weight));
    if (!font) return false;
    return RenderTextWithFont(surface, screen, *font, textColour, text, formatFlags, boxWidth, boxHeight, extraWidth,
                              backgroundColour);
}

std::u16string WithoutTrailingSpaces(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t kept = 0;  // the output up to the last character that is not a trailing space
    for (char16_t c : text) {
        if (c == u'\0') break;
        if (c == u'\r' || c == u'\n') {
            out.resize(kept);
            out.push_back(c);
            kept = out.size();
            continue;
        }
        out.push_back(c);
        if (c != u' ' && c != u'\t') kept = out.size();
    }
    out.resize(kept);
    return out;
}

bool RenderTextWithFont(Surface& surface, const Screen& screen, const platform::TextFont& font, uint32_t textColour,
                        std::u16string_view text, uint32_t formatFlags, int32_t boxWidth, int32_t boxHeight,
                        int32_t extraWidth, uint32_t backgroundColour) {
    // A centred line is centred on what it shows: spaces at its end (a tag field padded
    // with blanks) would push it to the left.
    std::u16string trimmed;
    if (formatFlags & TextCentred) {
        trimmed = WithoutTrailingSpaces(text);
        text = trimmed;
    }
    // A box gives the rectangle; without one it is the text's extent on one line.
    int32_t width = 0, height = 0;
    if (boxWidth != 0) {
        width = boxWidth + extraWidth;
        height = boxHeight;
        if (width <= 0 || height < 0) return false;
    }
    platform::TextCoverage coverage;
    int32_t textHeight = 0;
    if (!platform::DrawTextCoverage(font, text, formatFlags | TextNoPrefix, width, height, coverage, textHeight))
        return false;
    width = coverage.width;

    if (!SizeSurface(surface, width, textHeight)) return false;
    surface.alphaSize = 0;
    uint16_t shades[256];
    MakeShades(textColour, backgroundColour, screen.format, shades);
    const int32_t drawnRows = std::min(textHeight, coverage.height);
    for (int32_t y = 0; y < textHeight; ++y) {
        uint16_t* row = surface.pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (y >= drawnRows) {
            std::fill(row, row + width, shades[0]);
            continue;
        }
        const uint8_t* levels = coverage.rows + static_cast<size_t>(y) * static_cast<size_t>(coverage.stride);
        for (int32_t x = 0; x < width; ++x) row[x] = shades[levels[x]];
    }
    return true;
}

}  // namespace qmv::graphics
