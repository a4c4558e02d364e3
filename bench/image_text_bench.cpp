// Covers and words. A 1200 x 1200 JPEG cover loaded into the now-playing box (420) and the
// small cover box (128), and checked before it is kept as "folder.jpg", beside libjpeg-turbo
// decoding the same file at full size and GdkPixbuf loading it at the 420 scale; and a
// 14-pixel text line rendered into a 5-6-5 surface, beside a bare Pango layout of the same
// line drawn into an 8-bit image.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/text.h"
#include "platform/paths.h"
#include "platform/text_renderer.h"

using namespace qmv::graphics;

namespace {

constexpr int CoverSide = 1200;
const char16_t* const CoverDevicePath = u"\\cover.jpg";
const char16_t* const Line = u"07  The Long Way Home (Live at the Apollo)";
const char* const LineUtf8 = "07  The Long Way Home (Live at the Apollo)";

// A photograph-like cover: smooth gradients with some texture, 4:2:0 at quality 90, as
// covers from shops usually are. Written once into a temporary device root.
struct CoverFile {
    std::string root, hostPath;
    std::vector<unsigned char> jpeg;

    CoverFile() {
        char pattern[] = "/tmp/qmv-bench-XXXXXX";
        root = mkdtemp(pattern);
        hostPath = root + "/cover.jpg";
        setenv("QMV_ROOT", root.c_str(), 1);
        qmv::platform::ResetPathsFromEnvironment();
        std::vector<unsigned char> rgb(static_cast<size_t>(CoverSide) * CoverSide * 3);
        for (int y = 0; y < CoverSide; ++y)
            for (int x = 0; x < CoverSide; ++x) {
                unsigned char* p = &rgb[(static_cast<size_t>(y) * CoverSide + x) * 3];
                const double t = std::sin(x * 0.013) * std::cos(y * 0.021);
                p[0] = static_cast<unsigned char>(128 + 100 * t + ((x * 7 + y * 3) % 23));
                p[1] = static_cast<unsigned char>((x + y) * 255 / (2 * CoverSide));
                p[2] = static_cast<unsigned char>(200 - 150 * y / CoverSide + ((x ^ y) & 15));
            }
        tjhandle encoder = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, rgb.data(), CoverSide, CoverSide * 3, CoverSide, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
        jpeg.assign(out, out + size);
        tjFree(out);
        tjDestroy(encoder);
        FILE* f = fopen(hostPath.c_str(), "wb");
        fwrite(jpeg.data(), 1, jpeg.size(), f);
        fclose(f);
    }
    ~CoverFile() {
        unlink(hostPath.c_str());
        rmdir(root.c_str());
    }
};

CoverFile& Cover() {
    static CoverFile cover;
    return cover;
}

void BM_LoadCover(benchmark::State& state) {
    Cover();
    Screen screen;
    screen.format = Rgb565;
    Surface surface;
    const auto box = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        if (!LoadPicture(surface, screen, CoverDevicePath, FitInsideBox, box, box)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(surface.pixels[0]);
    }
}
BENCHMARK(BM_LoadCover)->Arg(420)->Arg(128)->Unit(benchmark::kMillisecond);

// The check an extracted cover passes before it is kept as the folder's picture: the same
// bytes decoded once more at the smallest scale, with a decoder made for the call.
void BM_PictureDecodesCheck(benchmark::State& state) {
    const CoverFile& cover = Cover();
    for (auto _ : state) {
        if (!PictureDecodes(cover.jpeg.data(), cover.jpeg.size())) state.SkipWithError("check failed");
    }
}
BENCHMARK(BM_PictureDecodesCheck)->Unit(benchmark::kMillisecond);

// libjpeg-turbo alone: the file's bytes (already in memory) decoded at full size to RGBA.
void BM_TurboJpegFullDecode(benchmark::State& state) {
    const CoverFile& cover = Cover();
    tjhandle decoder = tjInitDecompress();
    std::vector<unsigned char> rgba(static_cast<size_t>(CoverSide) * CoverSide * 4);
    for (auto _ : state) {
        tjDecompress2(decoder, cover.jpeg.data(), cover.jpeg.size(), rgba.data(), CoverSide, CoverSide * 4, CoverSide,
                      TJPF_RGBA, 0);
        benchmark::DoNotOptimize(rgba[0]);
    }
    tjDestroy(decoder);
}
BENCHMARK(BM_TurboJpegFullDecode)->Unit(benchmark::kMillisecond);

void BM_GdkPixbufAtScale(benchmark::State& state) {
    const CoverFile& cover = Cover();
    const int box = static_cast<int>(state.range(0));
    for (auto _ : state) {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(cover.hostPath.c_str(), box, box, TRUE, &error);
        if (!pixbuf) {
            state.SkipWithError("GdkPixbuf failed");
            if (error) g_error_free(error);
            break;
        }
        benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(pixbuf));
        g_object_unref(pixbuf);
    }
}
BENCHMARK(BM_GdkPixbufAtScale)->Arg(420)->Arg(128)->Unit(benchmark::kMillisecond);

// The whole call as the program makes it: the font made and freed, 16-bit output.
void BM_RenderTextLine(benchmark::State& state) {
    Screen screen;
    screen.format = Rgb565;
    Surface surface;
    for (auto _ : state) {
        if (!RenderText(surface, screen, 14, WeightNormal, TextWhite, Line, TextLeftTop, 0, 0, 0, TextBlack))
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(surface.pixels[0]);
    }
}
BENCHMARK(BM_RenderTextLine)->Unit(benchmark::kMicrosecond);

// With a font the caller keeps, as list rows and labels do.
void BM_RenderTextLineWithFont(benchmark::State& state) {
    Screen screen;
    screen.format = Rgb565;
    Surface surface;
    const auto font = CreateTextFont(TahomaFont(14, WeightNormal));
    for (auto _ : state) {
        RenderTextWithFont(surface, screen, *font, TextWhite, Line, TextLeftTop, 0, 0, 0, TextBlack);
        benchmark::DoNotOptimize(surface.pixels[0]);
    }
}
BENCHMARK(BM_RenderTextLineWithFont)->Unit(benchmark::kMicrosecond);

// Pango by itself: a layout of the same line in Tahoma at the same em size, measured and
// drawn into a fresh 8-bit image of its size.
void BM_PangoBareLine(benchmark::State& state) {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* description = pango_font_description_from_string("Tahoma");
    pango_font_description_set_absolute_size(description, 14.0 * 2048 / 2472 * PANGO_SCALE);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_text(layout, LineUtf8, -1);
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cr = cairo_create(target);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        cairo_surface_destroy(target);
        g_object_unref(layout);
    }
    pango_font_description_free(description);
    g_object_unref(context);
    g_object_unref(map);
}
BENCHMARK(BM_PangoBareLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
