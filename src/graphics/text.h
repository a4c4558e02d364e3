// Words as pictures: a text is rendered once into a surface in the screen's pixel format
// and then drawn like any picture, normally colour-keyed on its pixel (0, 0), which always
// holds the background colour.
//
// Called on the UI thread and on the cover worker; each call makes its own drawing state,
// and each thread renders into its own surfaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/display.h"
#include "graphics/surface.h"
#include "platform/text_renderer.h"

namespace qmv::graphics {

// The font the program asks for. Character set, precision, quality and pitch are kept as
// the program gives them; the renderer honours face, height, weight and the three styles.
struct LogicalFont {
    std::u16string faceName = u"Tahoma";
    int32_t height = 0;  // cell height in pixels
    int32_t weight = 400;
    uint8_t charSet = 1;         // default
    uint8_t outPrecision = 6;
    uint8_t quality = 0;         // default
    uint8_t pitchAndFamily = 0;  // default pitch, any family
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

inline constexpr int32_t WeightNormal = 400;
inline constexpr int32_t WeightMedium = 500;
inline constexpr int32_t WeightBold = 700;

// Format flags as callers pass them.
inline constexpr uint32_t TextLeftTop = 0;         // one line as measured
inline constexpr uint32_t TextCentred = 0x1;       // each line centred
inline constexpr uint32_t TextWordBreak = 0x10;    // break between words at the box width
inline constexpr uint32_t TextSingleLine = 0x20;
inline constexpr uint32_t TextNoPrefix = 0x800;    // always added: "&" shows as it stands

// Colours are 0x00BBGGRR.
inline constexpr uint32_t TextWhite = 0xFFFFFF;
inline constexpr uint32_t TextNearBlack = 0x0A0A0A;
inline constexpr uint32_t TextGrey = 0xB4B4B4;
inline constexpr uint32_t TextLightGrey = 0xC8C8C8;
inline constexpr uint32_t TextBlack = 0x000000;

// The Tahoma record for a cell height and weight.
LogicalFont TahomaFont(int32_t height, int32_t weight);
platform::TextFontHandle CreateTextFont(const LogicalFont& font);

// Renders the text (ending at its first zero) into the surface; a centred text without the
// spaces at the end of its lines. A box width of 0 sizes
// the surface to the text on one line; otherwise the text is laid out by the flags in a
// (boxWidth + extraWidth) x boxHeight rectangle filled with the background. The surface
// is as wide as that rectangle and as high as the laid-out text; rows below the box are
// background. No alpha plane. False when the font or a buffer cannot be made; the
// surface's pixels may then be stale, so callers draw it only after success.
bool RenderText(Surface& surface, const Screen& screen, int32_t fontHeight, int32_t weight, uint32_t textColour,
                std::u16string_view text, uint32_t formatFlags, int32_t boxWidth, int32_t boxHeight,
                int32_t extraWidth, uint32_t backgroundColour);
// The text up to its first zero with the spaces and tabs at the end of every line taken
// off; how a centred text is measured.
std::u16string WithoutTrailingSpaces(std::u16string_view text);
bool RenderTextWithFont(Surface& surface, const Screen& screen, const platform::TextFont& font, uint32_t textColour,
                        std::u16string_view text, uint32_t formatFlags, int32_t boxWidth, int32_t boxHeight,
                        int32_t extraWidth, uint32_t backgroundColour);

}  // namespace qmv::graphics
