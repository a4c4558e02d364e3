// draw_skin — draws QMV's skin pictures with Cairo and writes them as PNG files.
//
//   draw_skin OUTDIR K                one skin set at scale K (1 or 2) into OUTDIR
//   draw_skin --sheet OUT.png DIR...  contact sheet of the sets in DIR..., on dark and light
//   draw_skin --mock OUT.png DIR K    a 480 x 800 (K = 2) or 240 x 400 (K = 1) now-playing
//                                     screen put together from the pictures in DIR
//   draw_skin --mock-list OUT.png DIR K  the folder browser with its bottom bar, the same way
//   draw_skin --zoom OUT.png F FILE...  the files enlarged F times, pixel for pixel
//
// Every picture is described in layout units and drawn at K pixels per unit, so the K = 2
// set is drawn at its own resolution, not enlarged. Pictures that are drawn over other
// content carry an alpha channel; their fully transparent pixels all hold the key colour
// (black), the top-left pixel of every frame is such a pixel, and no visible pixel has the
// key's 16-bit value, so a colour-keyed draw and an alpha draw show the same shape.
// Backgrounds that the program scales or keys text onto (list and panel backgrounds, the
// bar strip, the default cover) are opaque RGB.
//
// A build tool, not part of the program: it may use Cairo and libpng directly.

#include <cairo.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

constexpr Rgb Hex(uint32_t v) {
    return {static_cast<double>((v >> 16) & 255) / 255.0, static_cast<double>((v >> 8) & 255) / 255.0,
            static_cast<double>(v & 255) / 255.0};
}

// One palette for the whole skin.
constexpr Rgb kInk = Hex(0xF2F4F7);        // glyphs on the dark now-playing screen
constexpr Rgb kMuted = Hex(0x8A93A1);      // a toggle that is off
constexpr Rgb kAccent = Hex(0x1F99FF);     // the highlight blue of the pressed rows, used sparingly
constexpr Rgb kGlyphOnLight = Hex(0x1E2024);
constexpr Rgb kStatus = Hex(0xE6E6E6);     // the light grey of the signal bars
constexpr Rgb kButtonFace = Hex(0xC8C8C8); // the light grey the button captions are rendered on
constexpr Rgb kPanel = Hex(0x16181C);      // the track panels behind white text
constexpr Rgb kListBackground = Hex(0xFFFFFF);

// ---------------------------------------------------------------------------------------
// Pictures

struct Picture {
    const char* name;
    int widthUnits;   // the picture's width in units (pixels at K = 1)
    int heightUnits;
    int frames;       // frames side by side, each with a transparent top-left pixel
    bool opaque;      // RGB without alpha
    bool fixedWidth;  // width in pixels whatever K is (the one-column strip)
    std::function<void(cairo_t*)> draw;  // draws in unit coordinates
};

void SetColour(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void Circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
    cairo_close_path(cr);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
}

// Fills the current path and strokes it thinly in the same colour with round joins, so that
// triangles get softly rounded corners.
void FillSoft(cairo_t* cr, double round) {
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, round);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void StrokeRound(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// A faint dark rim under glyphs that lie over album covers, so that they stay readable on
// bright pictures. `glyph` draws the glyph in the current source.
void Shadow(cairo_t* cr, const std::function<void()>& glyph) {
    cairo_push_group(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    glyph();
    cairo_pattern_t* group = cairo_pop_group(cr);
    cairo_save(cr);
    cairo_translate(cr, 0, 0.6);
    cairo_set_source(cr, group);
    cairo_paint_with_alpha(cr, 0.3);
    cairo_restore(cr);
    cairo_pattern_destroy(group);
}

// --- now-playing control bar ---------------------------------------------------------------

void DrawPlayFace(cairo_t* cr, bool pause) {
    // A light disc with a dark glyph, 40 x 32 units, centred at (20, 16).
    cairo_push_group(cr);
    Circle(cr, 20, 16, 14);
    SetColour(cr, kInk);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColour(cr, kGlyphOnLight);
    if (pause) {
        RoundedRect(cr, 14.5, 9.5, 4, 13, 1.1);
        RoundedRect(cr, 21.5, 9.5, 4, 13, 1.1);
        cairo_fill(cr);
    } else {
        Triangle(cr, 16.6, 9.6, 16.6, 22.4, 26.4, 16);
        FillSoft(cr, 1.6);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void DrawSkipGlyph(cairo_t* cr, bool forward) {
    // Two triangles and a bar, 32 x 32 units; the previous button is the mirror image.
    cairo_save(cr);
    if (!forward) {
        cairo_translate(cr, 32, 0);
        cairo_scale(cr, -1, 1);
    }
    auto glyph = [cr] {
        Triangle(cr, 7.5, 10.5, 7.5, 21.5, 15.5, 16);
        Triangle(cr, 15.5, 10.5, 15.5, 21.5, 23.5, 16);
        RoundedRect(cr, 23, 10.5, 2.4, 11, 0.8);
        FillSoft(cr, 1.2);
    };
    Shadow(cr, glyph);
    SetColour(cr, kInk);
    glyph();
    cairo_restore(cr);
}

void DrawPressedGlow(cairo_t* cr, double size, Rgb colour, double strength) {
    double c = size / 2;
    cairo_pattern_t* glow = cairo_pattern_create_radial(c, c, 0, c, c, c - 0.5);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, colour.r, colour.g, colour.b, strength);
    cairo_pattern_add_color_stop_rgba(glow, 0.65, colour.r, colour.g, colour.b, strength * 0.7);
    cairo_pattern_add_color_stop_rgba(glow, 1.0, colour.r, colour.g, colour.b, 0);
    cairo_set_source(cr, glow);
    Circle(cr, c, c, c - 0.5);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

// --- information panel -----------------------------------------------------------------------

void RepeatLoopPath(cairo_t* cr) {
    // The loop: two arcs with arrow heads, 6 … 26 by 9 … 23 units inside a 32 x 32 frame.
    cairo_move_to(cr, 7, 19.5);
    cairo_line_to(cr, 7, 15);
    cairo_arc(cr, 12, 15, 5, kPi, 3 * kPi / 2);
    cairo_line_to(cr, 21.5, 10);
    cairo_move_to(cr, 25, 12.5);
    cairo_line_to(cr, 25, 17);
    cairo_arc(cr, 20, 17, 5, 0, kPi / 2);
    cairo_line_to(cr, 10.5, 22);
}

void RepeatHeads(cairo_t* cr) {
    Triangle(cr, 20.5, 6.6, 25.2, 10, 20.5, 13.4);
    Triangle(cr, 11.5, 18.6, 6.8, 22, 11.5, 25.4);
}

void DrawRepeatFrame(cairo_t* cr, int mode) {
    Rgb colour = mode == 0 ? kMuted : kAccent;
    auto shape = [cr, mode] {
        RepeatLoopPath(cr);
        StrokeRound(cr, 2.0);
        RepeatHeads(cr);
        FillSoft(cr, 0.8);
        if (mode == 2) {
            // The album: a small disc with its centre hole.
            Circle(cr, 16, 16, 3.2);
            cairo_fill(cr);
        }
        if (mode == 3) {
            // One track: a "1" drawn as a stroke.
            cairo_move_to(cr, 14.6, 14.2);
            cairo_line_to(cr, 16.4, 12.8);
            cairo_line_to(cr, 16.4, 19.2);
            StrokeRound(cr, 1.7);
        }
    };
    Shadow(cr, shape);
    SetColour(cr, colour);
    shape();
    if (mode == 2) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        Circle(cr, 16, 16, 1.0);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
}

void DrawShuffleFrame(cairo_t* cr, bool on) {
    Rgb colour = on ? kAccent : kMuted;
    auto first = [cr] {  // lower left to upper right
        cairo_move_to(cr, 6, 21.5);
        cairo_line_to(cr, 10, 21.5);
        cairo_curve_to(cr, 15, 21.5, 16, 10.5, 21.5, 10.5);
        cairo_line_to(cr, 22.5, 10.5);
    };
    auto second = [cr] {  // upper left to lower right
        cairo_move_to(cr, 6, 10.5);
        cairo_line_to(cr, 10, 10.5);
        cairo_curve_to(cr, 15, 10.5, 16, 21.5, 21.5, 21.5);
        cairo_line_to(cr, 22.5, 21.5);
    };
    auto heads = [cr] {
        Triangle(cr, 22, 7.2, 26.4, 10.5, 22, 13.8);
        Triangle(cr, 22, 18.2, 26.4, 21.5, 22, 24.8);
        FillSoft(cr, 0.8);
    };
    auto shape = [&] {
        first();
        StrokeRound(cr, 2.0);
        second();
        StrokeRound(cr, 2.0);
        heads();
    };
    Shadow(cr, shape);
    // The upper-left stroke passes over the other one with a small gap.
    cairo_push_group(cr);
    SetColour(cr, colour);
    first();
    StrokeRound(cr, 2.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    second();
    StrokeRound(cr, 4.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    SetColour(cr, colour);
    second();
    StrokeRound(cr, 2.0);
    heads();
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void DrawBar(cairo_t* cr, double w, double h, Rgb colour) {
    SetColour(cr, colour);
    RoundedRect(cr, 0, 0, w, h, h / 2);
    cairo_fill(cr);
}

void DrawKnob(cairo_t* cr, double size) {
    double c = size / 2;
    // A soft ring of shadow, then the light knob.
    cairo_pattern_t* shade = cairo_pattern_create_radial(c, c + 0.4, c - 2.2, c, c + 0.4, c);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.45);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shade);
    Circle(cr, c, c, c);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    SetColour(cr, kInk);
    Circle(cr, c, c, c - 1.6);
    cairo_fill(cr);
    SetColour(cr, kAccent);
    Circle(cr, c, c, (c - 1.6) * 0.34);
    cairo_fill(cr);
}

// --- corner buttons --------------------------------------------------------------------------

void DrawCornerButtons(cairo_t* cr) {
    // Left half (0 … 34): back to the music list, a chevron and list lines.
    // Right half (34 … 68): the album's track list, lines and a note.
    auto left = [cr] {
        cairo_move_to(cr, 12, 11);
        cairo_line_to(cr, 7.5, 17);
        cairo_line_to(cr, 12, 23);
        StrokeRound(cr, 2.0);
        for (double y : {11.5, 17.0, 22.5}) {
            cairo_move_to(cr, 16.5, y);
            cairo_line_to(cr, 27, y);
        }
        StrokeRound(cr, 2.0);
    };
    auto right = [cr] {
        double x = 34;
        for (double y : {11.5, 17.0}) {
            cairo_move_to(cr, x + 7, y);
            cairo_line_to(cr, x + 19, y);
        }
        cairo_move_to(cr, x + 7, 22.5);
        cairo_line_to(cr, x + 15, 22.5);
        StrokeRound(cr, 2.0);
        // The note: a stem with a flag and an oval head.
        cairo_move_to(cr, x + 25.5, 22.5);
        cairo_line_to(cr, x + 25.5, 10);
        cairo_curve_to(cr, x + 26.5, 12.5, x + 29, 12.5, x + 29.5, 14.5);
        StrokeRound(cr, 1.8);
        cairo_save(cr);
        cairo_translate(cr, x + 23.4, 23.2);
        cairo_rotate(cr, -0.45);
        cairo_scale(cr, 2.9, 2.1);
        Circle(cr, 0, 0, 1);
        cairo_restore(cr);
        cairo_fill(cr);
    };
    auto shape = [&] {
        left();
        right();
    };
    Shadow(cr, shape);
    SetColour(cr, kInk);
    shape();
}

// --- default cover -------------------------------------------------------------------------------

void DrawDefaultCover(cairo_t* cr) {
    // 240 x 240 units: a dark tile with a pair of beamed notes.
    const double s = 240;
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, s, s);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0x30 / 255.0, 0x35 / 255.0, 0x40 / 255.0);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0x14 / 255.0, 0x16 / 255.0, 0x1B / 255.0);
    cairo_set_source(cr, tile);
    cairo_paint(cr);
    cairo_pattern_destroy(tile);

    // A faint light from the top left.
    cairo_pattern_t* sheen = cairo_pattern_create_radial(s * 0.3, s * 0.25, 0, s * 0.3, s * 0.25, s * 0.8);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.07);
    cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);

    // Thin rings like the grooves of a record, centred behind the notes.
    for (int i = 0; i < 5; ++i) {
        Circle(cr, s / 2, s / 2, 58 + 9.0 * i);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.035);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
    }

    cairo_pattern_t* ink = cairo_pattern_create_linear(0, 70, 0, 175);
    cairo_pattern_add_color_stop_rgb(ink, 0, 0x6E / 255.0, 0x7A / 255.0, 0x8E / 255.0);
    cairo_pattern_add_color_stop_rgb(ink, 1, 0x4A / 255.0, 0x53 / 255.0, 0x62 / 255.0);
    cairo_set_source(cr, ink);
    auto head = [cr](double x, double y) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, -0.42);
        cairo_scale(cr, 15.5, 11.5);
        Circle(cr, 0, 0, 1);
        cairo_restore(cr);
    };
    head(93, 158);
    head(151, 146);
    cairo_fill(cr);
    // Stems and the beam.
    cairo_rectangle(cr, 102.5, 78, 6, 80);
    cairo_rectangle(cr, 160.5, 66, 6, 80);
    cairo_fill(cr);
    cairo_move_to(cr, 102.5, 78);
    cairo_line_to(cr, 166.5, 66);
    cairo_line_to(cr, 166.5, 84);
    cairo_line_to(cr, 102.5, 96);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(ink);
}

// --- track lists and album-flip buttons --------------------------------------------------------

void DrawSmallMarker(cairo_t* cr, bool pause) {
    SetColour(cr, kAccent);
    if (pause) {
        RoundedRect(cr, 3.5, 3, 2.6, 8, 0.6);
        RoundedRect(cr, 7.9, 3, 2.6, 8, 0.6);
        cairo_fill(cr);
    } else {
        Triangle(cr, 4.4, 2.8, 4.4, 11.2, 11.4, 7);
        FillSoft(cr, 0.8);
    }
}

void DrawRoundButton(cairo_t* cr, int glyph) {
    // 36 x 36 units: a dark translucent disc with a light ring and glyph.
    Circle(cr, 18, 18, 15.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill_preserve(cr);
    SetColour(cr, kInk, 0.85);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    SetColour(cr, kInk);
    if (glyph == 0) {
        Triangle(cr, 14.6, 11, 14.6, 25, 25.2, 18);
        FillSoft(cr, 1.4);
    } else if (glyph == 1) {
        RoundedRect(cr, 12.5, 11, 4, 14, 1);
        RoundedRect(cr, 19.5, 11, 4, 14, 1);
        cairo_fill(cr);
    } else {
        Circle(cr, 18, 11.6, 1.7);
        cairo_fill(cr);
        cairo_move_to(cr, 16, 16);
        cairo_line_to(cr, 18, 16);
        cairo_line_to(cr, 18, 24.5);
        StrokeRound(cr, 2.4);
    }
}

// --- list screens --------------------------------------------------------------------------------

void DrawBottomButtons(cairo_t* cr) {
    // Three 66 x 30 frames: normal face, pressed, and the back button with its arrow.
    for (int frame = 0; frame < 3; ++frame) {
        double x = 66.0 * frame;
        RoundedRect(cr, x + 1, 1, 64, 28, 8);
        SetColour(cr, frame == 1 ? kAccent : kButtonFace);
        cairo_fill(cr);
    }
    SetColour(cr, kGlyphOnLight);
    double x = 132;
    cairo_move_to(cr, x + 23.5, 15);
    cairo_line_to(cr, x + 42.5, 15);
    StrokeRound(cr, 2.6);
    cairo_move_to(cr, x + 30, 8.5);
    cairo_line_to(cr, x + 23.5, 15);
    cairo_line_to(cr, x + 30, 21.5);
    StrokeRound(cr, 2.6);
}

void DrawSubfolderMarker(cairo_t* cr) {
    Circle(cr, 11, 11, 10);
    SetColour(cr, Hex(0xE8EAEE));
    cairo_fill(cr);
    cairo_move_to(cr, 9.4, 6.8);
    cairo_line_to(cr, 13.6, 11);
    cairo_line_to(cr, 9.4, 15.2);
    SetColour(cr, Hex(0x5A606C));
    StrokeRound(cr, 2.0);
}

void DrawTopBarStrip(cairo_t* cr) {
    // One column, 50 units high; stretched across the screen and scaled to each bar's height.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 50);
    cairo_pattern_add_color_stop_rgb(g, 0, 0x34 / 255.0, 0x39 / 255.0, 0x43 / 255.0);
    cairo_pattern_add_color_stop_rgb(g, 0.5, 0x22 / 255.0, 0x26 / 255.0, 0x2D / 255.0);
    cairo_pattern_add_color_stop_rgb(g, 1, 0x16 / 255.0, 0x18 / 255.0, 0x1C / 255.0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
}

// --- status bar --------------------------------------------------------------------------------------

// Where each status symbol lies in system.png, in units: the program cuts them out by this table.
struct SymbolPlace {
    int x, width;
};
constexpr SymbolPlace kSymbols[8] = {{0, 21}, {23, 18}, {45, 18}, {66, 18}, {89, 13}, {110, 21}, {152, 17}, {170, 18}};
constexpr int kSystemWidth = 188;
constexpr int kSystemHeight = 16;

void Bell(cairo_t* cr) {
    cairo_move_to(cr, 3.6, 12);
    cairo_curve_to(cr, 4.9, 10.6, 5.2, 9.4, 5.2, 7.4);
    cairo_curve_to(cr, 5.2, 4.9, 6.8, 3.2, 9, 3.2);
    cairo_curve_to(cr, 11.2, 3.2, 12.8, 4.9, 12.8, 7.4);
    cairo_curve_to(cr, 12.8, 9.4, 13.1, 10.6, 14.4, 12);
    cairo_close_path(cr);
    Circle(cr, 9, 13.4, 1.4);
    Circle(cr, 9, 2.7, 0.9);
    cairo_fill(cr);
}

void DrawStatusSymbol(cairo_t* cr, int symbol) {
    SetColour(cr, kStatus);
    switch (symbol) {
    case 0:  // battery outline around the gauge area (3 … 17, 5 … 11)
        RoundedRect(cr, 1.5, 3.5, 17, 9, 1.5);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        RoundedRect(cr, 19, 6, 2, 4, 0.6);
        cairo_fill(cr);
        cairo_rectangle(cr, 19, 6, 1, 4);
        cairo_fill(cr);
        break;
    case 1:  // any other ring mode: a struck-through bell
        Bell(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_move_to(cr, 3, 2.2);
        cairo_line_to(cr, 15, 14.2);
        StrokeRound(cr, 3.2);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        SetColour(cr, kStatus);
        cairo_move_to(cr, 3.4, 2.6);
        cairo_line_to(cr, 14.6, 13.8);
        StrokeRound(cr, 1.3);
        break;
    case 2:  // normal ring
        Bell(cr);
        break;
    case 3:  // vibrate: a phone between two zigzags
        RoundedRect(cr, 6.2, 2.6, 5.6, 10.8, 1.2);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        for (double side : {0.0, 1.0}) {
            double x0 = side == 0.0 ? 3.8 : 14.2;
            double x1 = side == 0.0 ? 2.0 : 16.0;
            cairo_move_to(cr, x0, 4.6);
            cairo_line_to(cr, x1, 6.4);
            cairo_line_to(cr, x0, 8.2);
            cairo_line_to(cr, x1, 10.0);
            cairo_line_to(cr, x0, 11.8);
        }
        StrokeRound(cr, 1.0);
        break;
    case 4:  // Bluetooth
        cairo_move_to(cr, 3.0, 5.2);
        cairo_line_to(cr, 9.8, 10.8);
        cairo_line_to(cr, 6.5, 13.8);
        cairo_line_to(cr, 6.5, 2.2);
        cairo_line_to(cr, 9.8, 5.2);
        cairo_line_to(cr, 3.0, 10.8);
        StrokeRound(cr, 1.3);
        break;
    case 5:  // Wi-Fi
        for (double r : {4.0, 7.2, 10.4}) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, 10.5, 13.6, r, -kPi * 0.76, -kPi * 0.24);
        }
        StrokeRound(cr, 1.6);
        Circle(cr, 10.5, 13.2, 1.4);
        cairo_fill(cr);
        break;
    case 6:  // headset
        cairo_arc(cr, 8.5, 9.2, 6, kPi, 2 * kPi);
        StrokeRound(cr, 1.5);
        RoundedRect(cr, 1.6, 8.6, 3.4, 5.6, 1.0);
        RoundedRect(cr, 12.0, 8.6, 3.4, 5.6, 1.0);
        cairo_fill(cr);
        break;
    case 7:  // data connection: up and down arrows
        cairo_move_to(cr, 6, 13.2);
        cairo_line_to(cr, 6, 3.4);
        cairo_move_to(cr, 3.4, 6.0);
        cairo_line_to(cr, 6, 3.4);
        cairo_line_to(cr, 8.6, 6.0);
        cairo_move_to(cr, 12, 2.8);
        cairo_line_to(cr, 12, 12.6);
        cairo_move_to(cr, 9.4, 10.0);
        cairo_line_to(cr, 12, 12.6);
        cairo_line_to(cr, 14.6, 10.0);
        StrokeRound(cr, 1.4);
        break;
    default:
        break;
    }
}

void DrawSystemStrip(cairo_t* cr) {
    for (int i = 0; i < 8; ++i) {
        cairo_save(cr);
        cairo_rectangle(cr, kSymbols[i].x, 0, kSymbols[i].width, kSystemHeight);
        cairo_clip(cr);
        cairo_translate(cr, kSymbols[i].x, 0);
        DrawStatusSymbol(cr, i);
        cairo_restore(cr);
    }
}

// Letters of the connection icons, 4.5 units wide and 8 high, drawn as strokes from (x, y).
void Letter(cairo_t* cr, char c, double x, double y) {
    switch (c) {
    case 'G':
        cairo_new_sub_path(cr);
        cairo_save(cr);
        cairo_translate(cr, x + 2.4, y + 4);
        cairo_scale(cr, 2.4, 4);
        cairo_arc_negative(cr, 0, 0, 1, -0.75, 0.05);
        cairo_restore(cr);
        cairo_line_to(cr, x + 2.6, y + 4.2);
        break;
    case 'E':
        cairo_move_to(cr, x + 4.4, y);
        cairo_line_to(cr, x, y);
        cairo_line_to(cr, x, y + 8);
        cairo_line_to(cr, x + 4.4, y + 8);
        cairo_move_to(cr, x, y + 4);
        cairo_line_to(cr, x + 3.4, y + 4);
        break;
    case 'H':
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + 8);
        cairo_move_to(cr, x + 4.5, y);
        cairo_line_to(cr, x + 4.5, y + 8);
        cairo_move_to(cr, x, y + 4);
        cairo_line_to(cr, x + 4.5, y + 4);
        break;
    case '3':
        cairo_move_to(cr, x + 0.1, y + 0.9);
        cairo_curve_to(cr, x + 1.4, y - 0.4, x + 4.6, y - 0.3, x + 4.5, y + 2.1);
        cairo_curve_to(cr, x + 4.4, y + 3.5, x + 3.1, y + 3.9, x + 1.9, y + 3.9);
        cairo_curve_to(cr, x + 3.4, y + 3.9, x + 4.8, y + 4.5, x + 4.7, y + 6.0);
        cairo_curve_to(cr, x + 4.6, y + 8.4, x + 1.2, y + 8.5, x, y + 7.2);
        break;
    case '1':
        cairo_move_to(cr, x + 0.6, y + 1.7);
        cairo_line_to(cr, x + 2.4, y);
        cairo_line_to(cr, x + 2.4, y + 8);
        break;
    case 'X':
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 4.5, y + 8);
        cairo_move_to(cr, x + 4.5, y);
        cairo_line_to(cr, x, y + 8);
        break;
    case 'V':
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 2.25, y + 8);
        cairo_line_to(cr, x + 4.5, y);
        break;
    case 'D':
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + 8);
        cairo_line_to(cr, x + 1.6, y + 8);
        cairo_curve_to(cr, x + 5.6, y + 8, x + 5.6, y, x + 1.6, y);
        cairo_close_path(cr);
        break;
    default:
        break;
    }
}

double LetterWidth(char c) { return c == '1' ? 2.4 : 4.5; }
constexpr double kLetterGap = 2.0;

// The seven kinds of cellular data system, in the order of their state bits.
constexpr const char* kConnectionLetters[7] = {"G", "1X", "EV", "E", "3G", "DV", "H"};
constexpr int kConnectionWidth = 16;
constexpr int kConnectionHeight = 14;

void DrawConnectionIcons(cairo_t* cr) {
    SetColour(cr, kStatus);
    for (int i = 0; i < 7; ++i) {
        const char* text = kConnectionLetters[i];
        double width = 0;
        for (const char* p = text; *p; ++p) width += LetterWidth(*p) + (p[1] ? kLetterGap : 0);
        double x = kConnectionWidth * i + (kConnectionWidth - width) / 2;
        for (const char* p = text; *p; ++p) {
            Letter(cr, *p, x, 3);
            x += LetterWidth(*p) + kLetterGap;
        }
    }
    cairo_set_line_width(cr, 1.45);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

std::vector<Picture> SkinPictures() {
    std::vector<Picture> p;
    p.push_back({"sttopbar.png", 1, 50, 1, true, true, DrawTopBarStrip});
    // The control-bar buttons are 30 units high, so that they end above the volume knob
    // (its top lies 31 units below the bar's top); the glyphs are drawn centred at y 16.
    p.push_back({"pplay.png", 40, 30, 1, false, false, [](cairo_t* cr) { cairo_translate(cr, 0, -1); DrawPlayFace(cr, false); }});
    p.push_back({"ppause.png", 40, 30, 1, false, false, [](cairo_t* cr) { cairo_translate(cr, 0, -1); DrawPlayFace(cr, true); }});
    p.push_back({"pforward.png", 32, 30, 1, false, false, [](cairo_t* cr) { cairo_translate(cr, 0, -1); DrawSkipGlyph(cr, true); }});
    p.push_back({"pbackward.png", 32, 30, 1, false, false, [](cairo_t* cr) { cairo_translate(cr, 0, -1); DrawSkipGlyph(cr, false); }});
    p.push_back({"ppressed.png", 40, 40, 1, false, false, [](cairo_t* cr) { DrawPressedGlow(cr, 40, kInk, 0.26); }});
    p.push_back({"prepeat.png", 128, 32, 4, false, false, [](cairo_t* cr) {
                     for (int m = 0; m < 4; ++m) {
                         cairo_save(cr);
                         cairo_translate(cr, 32.0 * m, 0);
                         DrawRepeatFrame(cr, m);
                         cairo_restore(cr);
                     }
                 }});
    p.push_back({"pshuffle.png", 64, 32, 2, false, false, [](cairo_t* cr) {
                     DrawShuffleFrame(cr, false);
                     cairo_translate(cr, 32, 0);
                     DrawShuffleFrame(cr, true);
                 }});
    p.push_back({"pbarbutton.png", 14, 14, 1, false, false, [](cairo_t* cr) { DrawKnob(cr, 14); }});
    p.push_back({"pbaron.png", 160, 4, 1, false, false, [](cairo_t* cr) { DrawBar(cr, 160, 4, kAccent); }});
    p.push_back({"pbaroff.png", 160, 4, 1, false, false, [](cairo_t* cr) { DrawBar(cr, 160, 4, kInk); }});
    // The position knob at either end of its bar stops short of the time texts, which stand
    // 5 units left and 4 units right of the bar: 8 units wide, its centre on the bar's end.
    p.push_back({"psbarbutton.png", 8, 8, 1, false, false, [](cairo_t* cr) { DrawKnob(cr, 8); }});
    p.push_back({"pbarson.png", 96, 4, 1, false, false, [](cairo_t* cr) { DrawBar(cr, 96, 4, kAccent); }});
    p.push_back({"pbarsoff.png", 96, 4, 1, false, false, [](cairo_t* cr) { DrawBar(cr, 96, 4, kInk); }});
    p.push_back({"pubuttons.png", 68, 34, 2, false, false, DrawCornerButtons});
    p.push_back({"pmusic.png", 240, 240, 1, true, false, DrawDefaultCover});
    p.push_back({"pplays.png", 14, 14, 1, false, false, [](cairo_t* cr) { DrawSmallMarker(cr, false); }});
    p.push_back({"ppauses.png", 14, 14, 1, false, false, [](cairo_t* cr) { DrawSmallMarker(cr, true); }});
    p.push_back({"pplayaf.png", 36, 36, 1, false, false, [](cairo_t* cr) { DrawRoundButton(cr, 0); }});
    p.push_back({"ppauseaf.png", 36, 36, 1, false, false, [](cairo_t* cr) { DrawRoundButton(cr, 1); }});
    p.push_back({"pinfoaf.png", 36, 36, 1, false, false, [](cairo_t* cr) { DrawRoundButton(cr, 2); }});
    p.push_back({"ppressedaf.png", 36, 36, 1, false, false, [](cairo_t* cr) {
                     Circle(cr, 18, 18, 16.5);
                     SetColour(cr, kAccent, 0.5);
                     cairo_fill(cr);
                 }});
    p.push_back({"pabg.png", 16, 16, 1, true, false, [](cairo_t* cr) {
                     SetColour(cr, kPanel);
                     cairo_paint(cr);
                 }});
    p.push_back({"pbg.png", 16, 16, 1, true, false, [](cairo_t* cr) {
                     SetColour(cr, kListBackground);
                     cairo_paint(cr);
                 }});
    // 30 units high: the buttons end above the credit line, which the list screens draw
    // 13 units above the bottom edge.
    p.push_back({"stbutton.png", 198, 30, 3, false, false, DrawBottomButtons});
    p.push_back({"subbutton.png", 22, 22, 1, false, false, DrawSubfolderMarker});
    p.push_back({"system.png", kSystemWidth, kSystemHeight, 1, false, false, DrawSystemStrip});
    p.push_back({"conicon.png", 7 * kConnectionWidth, kConnectionHeight, 7, false, false, DrawConnectionIcons});
    return p;
}

// ---------------------------------------------------------------------------------------
// Writing

bool WritePng(const std::string& path, int width, int height, bool alpha, const std::vector<uint8_t>& rgba) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = &rgba[static_cast<size_t>(y) * static_cast<size_t>(width) * 4];
        size_t n = 0;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < (alpha ? 4 : 3); ++c) row[n++] = src[x * 4 + c];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Turns Cairo's premultiplied pixels into straight RGBA and applies the key rules.
std::vector<uint8_t> Straighten(cairo_surface_t* surface, const Picture& picture) {
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + x * 4, 4);
            uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (picture.opaque) {
                a = 255;
            } else if (a != 0) {
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            // The frame's top-left pixel is the key.
            int frameWidth = width / picture.frames;
            if (!picture.opaque && y == 0 && frameWidth > 0 && x % frameWidth == 0) a = 0;
            if (!picture.opaque && a == 0) {
                r = g = b = 0;
            } else if (!picture.opaque && (r >> 3) == 0 && (g >> 3) == 0 && (b >> 3) == 0) {
                // A visible pixel must not share the key's 16-bit value (5-6-5 or 5-5-5).
                g = std::max<uint32_t>(g, 8);
                b = std::max<uint32_t>(b, 8);
            }
            uint8_t* o = &out[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            o[0] = static_cast<uint8_t>(r);
            o[1] = static_cast<uint8_t>(g);
            o[2] = static_cast<uint8_t>(b);
            o[3] = static_cast<uint8_t>(a);
        }
    }
    return out;
}

int DrawSet(const std::string& folder, int scale) {
    std::string mk = "mkdir -p '" + folder + "'";
    if (std::system(mk.c_str()) != 0) {
        std::fprintf(stderr, "draw_skin: cannot create %s\n", folder.c_str());
        return 1;
    }
    for (const Picture& picture : SkinPictures()) {
        int width = picture.fixedWidth ? picture.widthUnits : picture.widthUnits * scale;
        int height = picture.heightUnits * scale;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, picture.fixedWidth ? 1.0 : scale, scale);
        picture.draw(cr);
        cairo_destroy(cr);
        std::vector<uint8_t> rgba = Straighten(surface, picture);
        cairo_surface_destroy(surface);
        std::string path = folder + "/" + picture.name;
        if (!WritePng(path, width, height, !picture.opaque, rgba)) {
            std::fprintf(stderr, "draw_skin: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Looking at the result

cairo_surface_t* Load(const std::string& folder, const char* name) {
    return cairo_image_surface_create_from_png((folder + "/" + name).c_str());
}

int Width(cairo_surface_t* s) { return cairo_image_surface_get_width(s); }
int Height(cairo_surface_t* s) { return cairo_image_surface_get_height(s); }

// Draws `s` (or its columns sx … sx + w) at (x, y) with an opacity of o / 32.
void Put(cairo_t* cr, cairo_surface_t* s, double x, double y, int o = 32, double sx = 0, double w = -1) {
    if (w < 0) w = Width(s) - sx;
    if (w <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, Height(s));
    cairo_clip(cr);
    cairo_set_source_surface(cr, s, x - sx, y);
    cairo_paint_with_alpha(cr, o / 32.0);
    cairo_restore(cr);
}

// Stretches a one-column picture across w x h.
void Stretch(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h, int o) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / Width(s), h / Height(s));
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, Width(s), Height(s));
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, o / 32.0);
    cairo_restore(cr);
}

void Text(cairo_t* cr, const char* text, double x, double y, double size, Rgb colour, bool bold = false,
          bool centre = false, double centreWidth = 0) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    if (centre) x += (centreWidth - e.x_advance) / 2;
    SetColour(cr, colour);
    cairo_move_to(cr, x, y + size);
    cairo_show_text(cr, text);
}

int TextWidth(cairo_t* cr, const char* text, double size) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    return static_cast<int>(e.x_advance);
}

int Sheet(const std::string& out, const std::vector<std::string>& folders) {
    const int width = 1400;
    std::vector<Picture> pictures = SkinPictures();
    // Lay out first to find the height: one row per picture, dark half and light half.
    std::vector<std::vector<cairo_surface_t*>> loaded;
    int height = 20;
    for (const std::string& folder : folders) {
        std::vector<cairo_surface_t*> set;
        for (const Picture& p : pictures) set.push_back(Load(folder, p.name));
        int rowX = 0, rowH = 0;
        height += 30;
        for (cairo_surface_t* s : set) {
            int w = std::max(Width(s) + 20, 120), h = Height(s) + 26;
            if (rowX + 2 * w > width) {
                height += rowH;
                rowX = 0;
                rowH = 0;
            }
            rowX += 2 * w;
            rowH = std::max(rowH, h);
        }
        height += rowH + 10;
        loaded.push_back(set);
    }
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(sheet);
    SetColour(cr, Hex(0x777777));
    cairo_paint(cr);
    int y = 10;
    for (size_t f = 0; f < folders.size(); ++f) {
        Text(cr, folders[f].c_str(), 10, y, 14, Hex(0xFFFFFF), true);
        y += 30;
        int rowX = 0, rowH = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            cairo_surface_t* s = loaded[f][i];
            int w = std::max(Width(s) + 20, 120), h = Height(s) + 26;
            if (rowX + 2 * w > width) {
                y += rowH;
                rowX = 0;
                rowH = 0;
            }
            for (int half = 0; half < 2; ++half) {
                int x0 = rowX + half * w;
                SetColour(cr, half == 0 ? Hex(0x101215) : Hex(0xF4F5F7));
                cairo_rectangle(cr, x0 + 1, y + 1, w - 2, h - 2);
                cairo_fill(cr);
                if (std::string(pictures[i].name) == "sttopbar.png")
                    Stretch(cr, s, x0 + 10, y + 4, w - 20, Height(s), 32);
                else
                    Put(cr, s, x0 + 10, y + 4);
                char label[64];
                std::snprintf(label, sizeof label, "%s %dx%d", pictures[i].name, Width(s), Height(s));
                Text(cr, label, x0 + 6, y + h - 18, 10, half == 0 ? Hex(0xA0A0A0) : Hex(0x505050));
            }
            rowX += 2 * w;
            rowH = std::max(rowH, h);
        }
        y += rowH + 10;
        for (cairo_surface_t* s : loaded[f]) cairo_surface_destroy(s);
    }
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(sheet, out.c_str());
    cairo_surface_destroy(sheet);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// A now-playing frame put together from the pictures at the layout positions of the screen:
// cover view with the information panel open, control bar and status bar.
int Mock(const std::string& out, const std::string& folder, int k) {
    const int W = 240 * k, H = 400 * k;
    auto pic = [&](const char* name) { return Load(folder, name); };
    cairo_surface_t* topbar = pic("sttopbar.png");
    cairo_surface_t* cover = pic("pmusic.png");
    cairo_surface_t* play = pic("ppause.png");
    cairo_surface_t* next = pic("pforward.png");
    cairo_surface_t* prev = pic("pbackward.png");
    cairo_surface_t* pressed = pic("ppressed.png");
    cairo_surface_t* repeat = pic("prepeat.png");
    cairo_surface_t* shuffle = pic("pshuffle.png");
    cairo_surface_t* volKnob = pic("pbarbutton.png");
    cairo_surface_t* volOn = pic("pbaron.png");
    cairo_surface_t* volOff = pic("pbaroff.png");
    cairo_surface_t* posKnob = pic("psbarbutton.png");
    cairo_surface_t* posOn = pic("pbarson.png");
    cairo_surface_t* posOff = pic("pbarsoff.png");
    cairo_surface_t* corners = pic("pubuttons.png");
    cairo_surface_t* system = pic("system.png");
    cairo_surface_t* conicon = pic("conicon.png");

    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(frame);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);

    const int T = 50 * k;
    const int fontH = 13 * k;
    const int lineH = 16 * k;  // a rendered 13-unit line
    const int P = std::max(43 * k, 3 * lineH);
    // Cover and its reflection (layout 0: below the three text lines).
    int coverSize = std::min(W, H);
    int coverY = 3 * fontH + 20 * k;
    cairo_save(cr);
    cairo_translate(cr, (W - coverSize) / 2, coverY);
    cairo_scale(cr, static_cast<double>(coverSize) / Width(cover), static_cast<double>(coverSize) / Height(cover));
    cairo_set_source_surface(cr, cover, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, (W - coverSize) / 2, coverY + 2 * coverSize);
    cairo_scale(cr, static_cast<double>(coverSize) / Width(cover), -static_cast<double>(coverSize) / Height(cover));
    cairo_set_source_surface(cr, cover, 0, 0);
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, Height(cover), 0, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0.45);
    cairo_pattern_add_color_stop_rgba(fade, 0.5, 0, 0, 0, 0.0);
    cairo_mask(cr, fade);
    cairo_pattern_destroy(fade);
    cairo_restore(cr);

    // Information panel.
    cairo_set_source_rgba(cr, 0, 0, 0, 14 / 32.0);
    cairo_rectangle(cr, 0, P + 16 * k, W, P);
    cairo_fill(cr);
    int frameW = Width(repeat) / 4;
    int repeatY = 16 * k + P + (P - Height(repeat)) / 2;
    Put(cr, repeat, 0, repeatY, 30, frameW * 1, frameW);
    int shuffleW = Width(shuffle) / 2;
    Put(cr, shuffle, W + k - shuffleW, repeatY, 30, shuffleW, shuffleW);
    int barX = (W - Width(posOff)) / 2, barY = 16 * k + P + (P - Height(posOff)) / 2;
    Put(cr, posOff, barX, barY, 20);
    int filled = Width(posOn) * 83 / 210;
    Put(cr, posOn, barX, barY, 30, 0, filled);
    int knobX = barX + filled - Width(posKnob) / 2;
    Put(cr, posKnob, knobX, barY + (Height(posOff) - Height(posKnob)) / 2, 30);
    int timeY = (P - lineH) / 2 + 16 * k + P;
    Text(cr, "1:23", barX - 5 * k - TextWidth(cr, "1:23", fontH * 0.85), timeY, fontH * 0.85, Hex(0xFFFFFF));
    Text(cr, "-2:07", barX + Width(posOff) + 4 * k, timeY, fontH * 0.85, Hex(0xFFFFFF));
    Text(cr, "3 of 11", 0, 15 * k + 2 * P - lineH, fontH * 0.85, Hex(0xFFFFFF), false, true, W);

    // Top panel.
    Stretch(cr, topbar, 0, 16 * k, W, P, 20);
    Text(cr, "The Artist", 0, 16 * k, fontH * 0.85, Hex(0xB4B4B4), false, true, W);
    Text(cr, "A Song With A Title", 0, 16 * k + lineH, fontH * 0.85, Hex(0xFFFFFF), false, true, W);
    Text(cr, "The Album", 0, 16 * k + 2 * lineH, fontH * 0.85, Hex(0xB4B4B4), false, true, W);
    int half = Width(corners) / 2;
    Put(cr, corners, 0, 21 * k, 32, 0, half);
    Put(cr, corners, W - half, 21 * k, 32, half, half);

    // Control bar.
    Stretch(cr, topbar, 0, H - T, W, 80 * k, 15);
    int rowY = H - T;
    int playX = (W - Width(play)) / 2;
    int prevX = Width(prev) * 3 / 2;
    int nextX = W - Width(next) * 5 / 2;
    Put(cr, prev, prevX, rowY);
    Put(cr, next, nextX, rowY);
    Put(cr, play, playX, rowY);
    Put(cr, pressed, nextX + (Width(next) - Width(pressed)) / 2, rowY + (Height(next) - Height(pressed)) / 2);
    int volX = (W - Width(volOff)) / 2, volY = H - T + 36 * k;
    Put(cr, volOff, volX, volY, 20);
    int volFill = Width(volOn) * 80 / 100;
    Put(cr, volOn, volX, volY, 30, 0, volFill);
    Put(cr, volKnob, volX + volFill - Width(volKnob) / 2, volY + (Height(volOn) - Height(volKnob)) / 2);

    // Status bar: operator, 3G, three bars, clock, profile, Bluetooth, Wi-Fi, battery at 70 %.
    cairo_set_source_rgba(cr, 0, 0, 0, 15 / 32.0);
    cairo_rectangle(cr, 0, 0, W, 16 * k);
    cairo_fill(cr);
    Put(cr, system, W - 21 * k, 0, 28, 0, 21 * k);
    int opX = 22 * k;
    Text(cr, "Carrier", opX, k - k, fontH * 0.8, Hex(0xFFFFFF));
    int conX = opX + TextWidth(cr, "Carrier", fontH * 0.8) + k;
    int conW = Width(conicon) / 7;
    Put(cr, conicon, conX, k, 28, conW * 4, conW);
    SetColour(cr, kStatus, 28 / 32.0);
    for (int i = 0; i < 5; ++i) {
        int top = i < 3 ? (10 - 2 * i) * k : 12 * k;
        cairo_rectangle(cr, (1 + 4 * i) * k, top, 3 * k, 13 * k - top);
    }
    cairo_fill(cr);
    Text(cr, "12:34", 0, 1 - k, fontH * 0.8, Hex(0xFFFFFF), false, true, W);
    SetColour(cr, Hex(0x4CD964));
    cairo_rectangle(cr, W - 18 * k, 5 * k, (7 * k * 72) / 50, 6 * k);
    cairo_fill(cr);
    int shift = k == 2 ? 1 : 0;
    int x = W - 21 * k + k;
    for (int symbol : {2, 4, 5, 6}) {
        x -= (k + kSymbols[symbol].width) << shift;
        Put(cr, system, x, 0, 28, kSymbols[symbol].x * k, kSymbols[symbol].width * k);
    }

    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(frame, out.c_str());
    cairo_surface_destroy(frame);
    for (cairo_surface_t* s : {topbar, cover, play, next, prev, pressed, repeat, shuffle, volKnob, volOn, volOff,
                               posKnob, posOn, posOff, corners, system, conicon})
        cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// The folder browser put together the same way: list background, header, rows with the
// subfolder marker, the bottom bar with its three buttons and the status band.
int MockList(const std::string& out, const std::string& folder, int k) {
    const int W = 240 * k, H = 400 * k, T = 50 * k, row = 28 * k;
    cairo_surface_t* background = Load(folder, "pbg.png");
    cairo_surface_t* topbar = Load(folder, "sttopbar.png");
    cairo_surface_t* sub = Load(folder, "subbutton.png");
    cairo_surface_t* button = Load(folder, "stbutton.png");
    cairo_surface_t* system = Load(folder, "system.png");
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(frame);
    Stretch(cr, background, 0, 0, W, H, 32);
    const char* rows[] = {"\\Storage Card\\Music", "   \\Ambient", "   \\Jazz", "   \\Live Recordings",
                          "   \\Podcasts", "   \\Rock", "   \\Soundtracks", "   \\Various"};
    for (int i = 0; i < 8; ++i) {
        int top = 25 * k + i * row;
        Text(cr, rows[i], 8 * k, top + (row / 2 - 16 * k) / 2 + 2 * k, (i == 0 ? 15 : 14) * k * 0.8,
             Hex(0x0A0A0A), i == 0);
        if (i > 0 && i % 2 == 1) Put(cr, sub, W - 8 * k - Width(sub), top + (row / 2 - Height(sub)) / 2);
    }
    // A pressed row, darkened.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_rectangle(cr, 5 * k, 20 * k + 3 * row, W - 8 * k - Width(sub) - 5 * k, row);
    cairo_fill(cr);
    Stretch(cr, topbar, 0, H - T, W, 80 * k, 32);
    int B = Width(button) / 3, rowY = H - T + 6 * k;
    Put(cr, button, 10 * k, rowY, 32, 2 * B, B);
    Put(cr, button, (W - B) / 2, rowY, 32, 0, B);
    Put(cr, button, W - B - 10 * k, rowY, 32, B, B);
    Text(cr, "Now", (W - B) / 2, rowY + 1 * k, 13 * k * 0.8, Hex(0x0A0A0A), true, true, B);
    Text(cr, "Playing", (W - B) / 2, rowY + 15 * k, 13 * k * 0.8, Hex(0x0A0A0A), true, true, B);
    cairo_set_source_rgba(cr, 0, 0, 0, 15 / 32.0);
    cairo_rectangle(cr, 0, 0, W, 16 * k);
    cairo_fill(cr);
    Put(cr, system, W - 21 * k, 0, 28, 0, 21 * k);
    Text(cr, "12:34", 0, 1 - k, 13 * k * 0.8, Hex(0xFFFFFF), false, true, W);
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(frame, out.c_str());
    cairo_surface_destroy(frame);
    for (cairo_surface_t* s : {background, topbar, sub, button, system}) cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// Pictures enlarged pixel for pixel, stacked, on the dark panel colour: for checking edges.
int Zoom(const std::string& out, int factor, const std::vector<std::string>& files) {
    std::vector<cairo_surface_t*> pictures;
    int width = 0, height = 0;
    for (const std::string& f : files) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(f.c_str());
        pictures.push_back(s);
        width = std::max(width, Width(s) * factor);
        height += Height(s) * factor + 8;
    }
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(sheet);
    SetColour(cr, Hex(0x2A2E36));
    cairo_paint(cr);
    int y = 0;
    for (cairo_surface_t* s : pictures) {
        cairo_save(cr);
        cairo_translate(cr, 0, y);
        cairo_scale(cr, factor, factor);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        y += Height(s) * factor + 8;
        cairo_surface_destroy(s);
    }
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(sheet, out.c_str());
    cairo_surface_destroy(sheet);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// The program's icon for the desktop: the default cover on a rounded tile, SIZE pixels.
int Icon(const std::string& out, int size) {
    cairo_surface_t* icon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(icon);
    const double s = size;
    RoundedRect(cr, 0, 0, s, s, s * 0.12);
    cairo_clip(cr);
    cairo_scale(cr, s / 240.0, s / 240.0);
    DrawDefaultCover(cr);
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(icon, out.c_str());
    cairo_surface_destroy(icon);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--icon") {
        int size = std::atoi(argv[3]);
        if (size >= 16 && size <= 1024) return Icon(argv[2], size);
    }
    if (argc >= 4 && std::string(argv[1]) == "--sheet") {
        return Sheet(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (argc == 5 && std::string(argv[1]) == "--mock") {
        return Mock(argv[2], argv[3], std::atoi(argv[4]) == 1 ? 1 : 2);
    }
    if (argc == 5 && std::string(argv[1]) == "--mock-list") {
        return MockList(argv[2], argv[3], std::atoi(argv[4]) == 1 ? 1 : 2);
    }
    if (argc >= 5 && std::string(argv[1]) == "--zoom") {
        return Zoom(argv[2], std::max(1, std::atoi(argv[3])), std::vector<std::string>(argv + 4, argv + argc));
    }
    if (argc == 3) {
        int scale = std::atoi(argv[2]);
        if (scale == 1 || scale == 2) return DrawSet(argv[1], scale);
    }
    std::fprintf(stderr,
                 "usage: draw_skin OUTDIR 1|2\n"
                 "       draw_skin --sheet OUT.png DIR...\n"
                 "       draw_skin --mock OUT.png DIR 1|2\n"
                 "       draw_skin --mock-list OUT.png DIR 1|2\n"
                 "       draw_skin --zoom OUT.png FACTOR FILE...\n"
                 "       draw_skin --icon OUT.png SIZE\n");
    return 2;
}
