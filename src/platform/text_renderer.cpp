#include "platform/text_renderer.h"

#include <cairo.h>
#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <hb-ot.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/text.h"

namespace qmv::platform {

// Lines are placed as the platform's text drawing places them: each line one cell high,
// the baseline the face's Windows ascent below the line's top. (Pango would space lines
// by the typographic metrics, which for Tahoma are a fifth smaller.)
struct TextFont {
    PangoFontDescription* description = nullptr;
    int32_t cellHeight = 0;  // pixels from one line's top to the next
    int32_t ascent = 0;      // pixels from a line's top to its baseline
    bool underline = false;
    bool strikeOut = false;
};

void TextFontDeleter::operator()(TextFont* font) const {
    if (!font) return;
    if (font->description) pango_font_description_free(font->description);
    delete font;
}

namespace {

// Wine installs its fonts here, outside fontconfig's search path.
constexpr const char* WineFontFolder = "/usr/share/wine/fonts";

// The font configuration every thread's font map uses: the system's, plus Wine's Tahoma.
// Only the Tahoma files are added: the folder's other faces (bitmap system fonts, symbol
// faces, Japanese fixed-pitch faces) would otherwise be offered as fallbacks for
// characters that the system's own fonts draw better.
FcConfig* FontConfiguration() {
    static FcConfig* config = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        config = FcInitLoadConfigAndFonts();
        if (!config) return;
        if (DIR* folder = opendir(WineFontFolder)) {
            while (const dirent* entry = readdir(folder)) {
                const size_t length = std::strlen(entry->d_name);
                if (length < 4 || strncasecmp(entry->d_name, "tahoma", 6) != 0 ||
                    strcasecmp(entry->d_name + length - 4, ".ttf") != 0)
                    continue;
                const std::string path = std::string(WineFontFolder) + "/" + entry->d_name;
                FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
            }
            closedir(folder);
        }
    });
    return config;
}

// One font map and context per thread: Pango's objects are not shared between threads.
struct ThreadText {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;

    ~ThreadText() {
        if (context) g_object_unref(context);
        if (fontMap) g_object_unref(fontMap);
    }

    PangoContext* Context() {
        if (context) return context;
        FcConfig* config = FontConfiguration();
        fontMap = pango_cairo_font_map_new();
        if (!fontMap) return nullptr;
        if (config && PANGO_IS_FC_FONT_MAP(fontMap)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        context = pango_font_map_create_context(fontMap);
        if (!context) return nullptr;
        // Grey anti-aliasing and whole-pixel metrics, so that lines and widths fall on pixels.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
        return context;
    }
};

ThreadText& ThisThread() {
    thread_local ThreadText text;
    return text;
}

std::u16string_view UpToZero(std::u16string_view text) {
    const size_t zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

// A layout of the text in the font, freed with g_object_unref. oneLine turns CR and LF
// into spaces, so that they neither break the line nor show as boxes.
PangoLayout* MakeLayout(const TextFont& font, std::u16string_view text, bool oneLine) {
    PangoContext* context = ThisThread().Context();
    if (!context) return nullptr;
    PangoLayout* layout = pango_layout_new(context);
    if (!layout) return nullptr;
    pango_layout_set_font_description(layout, font.description);
    pango_layout_set_auto_dir(layout, FALSE);
    std::string utf8 = ToUtf8(UpToZero(text));
    if (oneLine)
        for (char& c : utf8)
            if (c == '\r' || c == '\n') c = ' ';
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    if (font.underline || font.strikeOut) {
        PangoAttrList* attributes = pango_attr_list_new();
        if (font.underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.strikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    return layout;
}

}  // namespace

TextFontHandle CreateTextFont(const TextFontRequest& request) {
    if (request.height == 0) return nullptr;
    PangoContext* context = ThisThread().Context();
    if (!context) return nullptr;
    TextFontHandle font(new (std::nothrow) TextFont);
    if (!font) return nullptr;
    font->description = pango_font_description_new();
    if (!font->description) return nullptr;
    font->underline = request.underline;
    font->strikeOut = request.strikeOut;
    PangoFontDescription* d = font->description;
    const std::string family = ToUtf8(request.face);
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(request.weight == 0 ? 400 : request.weight));
    pango_font_description_set_style(d, request.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);

    // A cell height is the face's Windows ascent plus descent (the OS/2 clipping metrics),
    // which the face gives in its own units; the em size follows from them.
    constexpr int Reference = 512;
    pango_font_description_set_absolute_size(d, Reference * PANGO_SCALE);
    double ascentPerEm = 0.8, descentPerEm = 0.2;
    if (PangoFont* loaded = pango_context_load_font(context, d)) {
        hb_font_t* shaper = pango_font_get_hb_font(loaded);
        hb_face_t* face = shaper ? hb_font_get_face(shaper) : nullptr;
        const unsigned unitsPerEm = face ? hb_face_get_upem(face) : 0;
        hb_font_t* unscaled = face ? hb_font_create(face) : nullptr;  // scale = units per em
        hb_position_t winAscent = 0, winDescent = 0;
        if (unscaled && unitsPerEm > 0 &&
            hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_ASCENT, &winAscent) &&
            hb_ot_metrics_get_position(unscaled, HB_OT_METRICS_TAG_HORIZONTAL_CLIPPING_DESCENT, &winDescent) &&
            winAscent + winDescent > 0) {
            ascentPerEm = static_cast<double>(winAscent) / unitsPerEm;
            descentPerEm = static_cast<double>(std::abs(winDescent)) / unitsPerEm;
        } else {
            PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
            const int a = pango_font_metrics_get_ascent(metrics), b = pango_font_metrics_get_descent(metrics);
            if (a + b > 0) {
                ascentPerEm = static_cast<double>(a) / (Reference * PANGO_SCALE);
                descentPerEm = static_cast<double>(b) / (Reference * PANGO_SCALE);
            }
            pango_font_metrics_unref(metrics);
        }
        if (unscaled) hb_font_destroy(unscaled);
        g_object_unref(loaded);
    }
    const double cellPerEm = ascentPerEm + descentPerEm;
    double em = 0;
    if (request.height > 0) {
        font->cellHeight = request.height;
        em = request.height / cellPerEm;
    } else {
        em = -static_cast<double>(request.height);
        font->cellHeight = static_cast<int32_t>(std::lround(em * cellPerEm));
    }
    font->ascent = static_cast<int32_t>(std::lround(font->cellHeight * ascentPerEm / cellPerEm));
    pango_font_description_set_absolute_size(d, em * PANGO_SCALE);
    return font;
}

bool MeasureTextLine(const TextFont& font, std::u16string_view text, int32_t& width, int32_t& height) {
    width = height = 0;
    PangoLayout* layout = MakeLayout(font, text, true);
    if (!layout) return false;
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    width = logical.width;
    height = font.cellHeight;
    g_object_unref(layout);
    return true;
}

bool DrawTextCoverage(const TextFont& font, std::u16string_view text, uint32_t flags, int32_t width, int32_t height,
                      TextCoverage& coverage, int32_t& textHeight) {
    coverage = {};
    textHeight = 0;
    if (width < 0 || height < 0) return false;
    const bool singleLine = (flags & TextSingleLine) != 0;
    const bool wrap = !singleLine && (flags & TextWordBreak) != 0;

    // Sized to the text: measured on one line, then drawn into exactly that extent. Without
    // line breaks in the text the measured layout is the drawn one, shaped only once.
    const bool breaks = UpToZero(text).find_first_of(u"\r\n") != std::u16string_view::npos;
    const bool sizeToText = width == 0;
    if (sizeToText && breaks && !singleLine) {
        if (!MeasureTextLine(font, text, width, height)) return false;
    }
    PangoLayout* layout = MakeLayout(font, text, singleLine);
    if (!layout) return false;
    if (sizeToText && (!breaks || singleLine)) {
        PangoRectangle measured{};
        pango_layout_get_pixel_extents(layout, nullptr, &measured);
        width = measured.width;
        height = font.cellHeight;
    }
    const PangoAlignment alignment = (flags & TextCentre)  ? PANGO_ALIGN_CENTER
                                     : (flags & TextRight) ? PANGO_ALIGN_RIGHT
                                                           : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, alignment);
    if (wrap) {
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);

    // Without wrapping the layout is as wide as its widest line; it is placed in the
    // rectangle as a whole (Pango places each line within it).
    int x = 0, y = 0;
    if (!wrap) {
        if (alignment == PANGO_ALIGN_CENTER)
            x = (width - logical.width) / 2 - logical.x;
        else if (alignment == PANGO_ALIGN_RIGHT)
            x = width - logical.width - logical.x;
        else
            x = -logical.x;
    }
    const int lines = pango_layout_get_line_count(layout);
    const int textLines = lines * font.cellHeight;
    if (singleLine && (flags & TextVerticalCentre))
        y = (height - textLines) / 2;
    else if (singleLine && (flags & TextBottom))
        y = height - textLines;
    textHeight = y + textLines;

    ThreadText& thread = ThisThread();
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width > 0 ? width : 1);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height > 0 ? height : 1);
    if (stride <= 0 || thread.capacity < bytes) {
        thread.buffer.reset();
        thread.capacity = 0;
        if (stride > 0) thread.buffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (!thread.buffer) {
            g_object_unref(layout);
            return false;
        }
        thread.capacity = bytes;
    }
    std::memset(thread.buffer.get(), 0, bytes);
    bool drawn = true;
    if (width > 0 && height > 0) {
        cairo_surface_t* target =
            cairo_image_surface_create_for_data(thread.buffer.get(), CAIRO_FORMAT_A8, width, height, stride);
        cairo_t* cr = cairo_create(target);
        drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        if (drawn) {
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            // Onto the cleared buffer, opaque coverage added gives exactly what drawing it
            // over gives, and Cairo has a fast path for adding glyphs into 8 bits (drawing
            // over one whose glyph boxes touch goes through a general one). Later lines,
            // which may reach into earlier ones, and the rules of underlined or struck-out
            // text are drawn over as usual.
            const bool plain = !font.underline && !font.strikeOut;
            cairo_set_operator(cr, plain ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
            PangoLayoutIter* line = pango_layout_get_iter(layout);
            int top = y;
            do {
                if (top >= height) break;
                PangoRectangle placed{};
                pango_layout_iter_get_line_extents(line, nullptr, &placed);
                cairo_move_to(cr, x + PANGO_PIXELS(placed.x), top + font.ascent);
                pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(line));
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                top += font.cellHeight;
            } while (pango_layout_iter_next_line(line));
            pango_layout_iter_free(line);
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
    }
    g_object_unref(layout);
    if (!drawn) return false;
    coverage.rows = thread.buffer.get();
    coverage.stride = stride;
    coverage.width = width;
    coverage.height = height;
    return true;
}

std::u16string ResolvedFontFace(const TextFont& font) {
    PangoContext* context = ThisThread().Context();
    if (!context) return {};
    PangoFont* loaded = pango_context_load_font(context, font.description);
    if (!loaded) return {};
    PangoFontDescription* described = pango_font_describe(loaded);
    const char* family = described ? pango_font_description_get_family(described) : nullptr;
    std::u16string face = family ? FromUtf8(family) : std::u16string();
    if (described) pango_font_description_free(described);
    g_object_unref(loaded);
    return face;
}

int32_t MissingGlyphCount(const TextFont& font, std::u16string_view text) {
    PangoLayout* layout = MakeLayout(font, text, false);
    if (!layout) return 0;
    const int missing = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return missing;
}

}  // namespace qmv::platform
