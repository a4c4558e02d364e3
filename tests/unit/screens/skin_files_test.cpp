// The skin pictures the build draws into gfx (k = 2) and gfx1 (k = 1): every file the skin
// loader opens is there and decodes, and the sizes the layout derives positions from hold.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// One decoded picture, four bytes per pixel, row after row from the top. A picture that could not
// be read keeps width and height 0, which the tests use as the sign of a failed load.
struct Pixels {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;

    // The byte offset is (y * width + x) * 4: in a picture 10 pixels wide, x = 3 and y = 2 give
    // 92. There is no range check, so the caller has to stay inside the picture.
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    bool Visible(int x, int y) const { return At(x, y)[3] != 0; }
    // Any visible pixel in the rectangle [x0, x1) × [y0, y1).
    bool AnyVisible(int x0, int y0, int x1, int y1) const {
        // The right and lower bounds are exclusive, so neighbouring rectangles can share a bound
        // without sharing pixels, and an empty rectangle gives false.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (Visible(x, y)) return true;
        return false;
    }
};

// Reads a file through libpng's simplified interface in two steps: the header, which gives the
// size, and then the pixels into a buffer of that size. After a failure, out may be partly filled
// and has to be thrown away.
bool ReadPng(const std::string& path, Pixels& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Has to be read before the next line replaces the file's own format with the wanted one, or
    // every picture would seem to have an alpha channel.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // A picture without alpha is given full opacity in this format, so Visible is true all over
    // it.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

// Each name is expected in both folders. The fixture decodes the whole list for each set, and
// several tests run over it.
const char* const kPictures[] = {
    "sttopbar.png", "pplay.png",   "ppause.png",    "pforward.png",   "pbackward.png",  "ppressed.png",
    "prepeat.png",  "pshuffle.png", "pbarbutton.png", "pbaron.png",   "pbaroff.png",    "psbarbutton.png",
    "pbarson.png",  "pbarsoff.png", "pubuttons.png", "pmusic.png",    "pplays.png",     "ppauses.png",
    "pplayaf.png",  "ppauseaf.png", "pinfoaf.png",   "ppressedaf.png", "pabg.png",      "pbg.png",
    "stbutton.png", "subbutton.png", "system.png",   "conicon.png"};

// Backgrounds the program scales, copies or keys text onto: plain RGB.
bool IsOpaqueBackground(const std::string& name) {
    // The other pictures must have an alpha channel and a transparent top-left pixel; these four
    // must have no alpha at all.
    return name == "sttopbar.png" || name == "pmusic.png" || name == "pabg.png" || name == "pbg.png";
}

// A density, in pixels per layout unit, and the folder that holds its pictures. The tests write
// sizes in units times k, so one check serves both sets.
struct SkinSet {
    int k;
    const char* folder;
};
constexpr SkinSet kSets[] = {{2, "gfx"}, {1, "gfx1"}};

// Decodes all pictures once for the whole suite and shares them, since the tests only read them.
class SkinFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const SkinSet& set : kSets)
            for (const char* name : kPictures) {
                Pixels p;
                std::string path = std::string(QMV_SKIN_DIR) + "/" + set.folder + "/" + name;
                // A failed read stores an empty picture instead of ending the setup, so the first
                // test can name each file that is missing or broken.
                loaded_[set.k][name] = ReadPng(path, p) ? p : Pixels{};
            }
    }
    // Indexing the map creates an empty entry for a name that was not loaded, so a wrong name
    // shows as a picture of width 0.
    static const Pixels& Get(int k, const std::string& name) { return loaded_[k][name]; }

    static std::map<int, std::map<std::string, Pixels>> loaded_;
};
std::map<int, std::map<std::string, Pixels>> SkinFiles::loaded_;

// Status symbols in system.png, in units: x and width of each symbol.
struct Symbol {
    int x, width;
};
// The symbols do not touch: the first ends at 21 and the next starts at 23. The last one ends at
// 170 + 18 = 188 units, the least width the strip may have.
constexpr Symbol kSymbols[] = {{0, 21}, {23, 18}, {45, 18}, {66, 18}, {89, 13}, {110, 21}, {152, 17}, {170, 18}};

TEST_F(SkinFiles, EveryPictureOfBothSetsDecodes) {
    for (const SkinSet& set : kSets)
        for (const char* name : kPictures) {
            const Pixels& p = Get(set.k, name);
            EXPECT_GT(p.width, 0) << set.folder << "/" << name;
            EXPECT_GT(p.height, 0) << set.folder << "/" << name;
        }
}

TEST_F(SkinFiles, HighDensitySetIsTwiceTheNormalOne) {
    for (const char* name : kPictures) {
        const Pixels& high = Get(2, name);
        const Pixels& normal = Get(1, name);
        // Two empty pictures would pass the checks below, because 0 is twice 0, so a failed load
        // is stopped here.
        ASSERT_GT(normal.width, 0) << name;
        if (std::string(name) == "sttopbar.png") {
            // One column, stretched across the screen: only its height scales.
            EXPECT_EQ(high.width, 1);
            EXPECT_EQ(normal.width, 1);
        } else {
            EXPECT_EQ(high.width, 2 * normal.width) << name;
        }
        EXPECT_EQ(high.height, 2 * normal.height) << name;
    }
}

TEST_F(SkinFiles, StripsDivideIntoWholeFramesThatAllShowSomething) {
    struct Case {
        const char* name;
        int frames;
    };
    // The number of frames is fixed for each strip, and the frame width is the picture's width
    // divided by it. A remainder would shift the later frames against the places they are cut
    // from.
    for (const SkinSet& set : kSets)
        for (auto [name, frames] : {Case{"prepeat.png", 4}, {"pshuffle.png", 2}, {"pubuttons.png", 2},
                                    {"stbutton.png", 3}, {"conicon.png", 7}}) {
            const Pixels& p = Get(set.k, name);
            ASSERT_GT(p.width, 0) << name;
            EXPECT_EQ(p.width % frames, 0) << set.folder << "/" << name;
            int frameWidth = p.width / frames;
            for (int f = 0; f < frames; ++f) {
                EXPECT_TRUE(p.AnyVisible(f * frameWidth, 0, (f + 1) * frameWidth, p.height))
                    << set.folder << "/" << name << " frame " << f;
                // A frame cut out of the strip keys on its own top-left pixel.
                EXPECT_FALSE(p.Visible(f * frameWidth, 0)) << set.folder << "/" << name << " frame " << f;
            }
        }
}

TEST_F(SkinFiles, RepeatAndShuffleFramesDifferFromEachOther) {
    // Compares two frames of a strip byte by byte, alpha included, and stops at the first
    // difference. Frame a starts at column a * w.
    auto frameDiffers = [](const Pixels& p, int frames, int a, int b) {
        int w = p.width / frames;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    if (p.At(a * w + x, y)[c] != p.At(b * w + x, y)[c]) return true;
        return false;
    };
    for (const SkinSet& set : kSets) {
        const Pixels& repeat = Get(set.k, "prepeat.png");
        // Starting b after a compares each pair once, which makes six pairs for four frames.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_TRUE(frameDiffers(repeat, 4, a, b)) << set.folder << " repeat " << a << " vs " << b;
        EXPECT_TRUE(frameDiffers(Get(set.k, "pshuffle.png"), 2, 0, 1)) << set.folder;
    }
}

TEST_F(SkinFiles, StatusSymbolsLieWhereTheSymbolTableCutsThem) {
    for (const SkinSet& set : kSets) {
        const int k = set.k;
        const Pixels& p = Get(k, "system.png");
        // The loop below marks columns up to 188 * k in a vector of the picture's width, so a
        // narrower picture has to stop the test here.
        ASSERT_GE(p.width, 188 * k) << set.folder;
        EXPECT_LE(p.height, 16 * k) << "symbols are drawn from the top of the 16-unit band";
        std::vector<bool> used(static_cast<size_t>(p.width), false);
        for (size_t i = 0; i < std::size(kSymbols); ++i) {
            // The table is in units: at k = 2 the second symbol, at 23 and 18 wide, covers columns
            // 46 to 81.
            int x0 = kSymbols[i].x * k, x1 = (kSymbols[i].x + kSymbols[i].width) * k;
            EXPECT_TRUE(p.AnyVisible(x0, 0, x1, p.height)) << set.folder << " symbol " << i;
            for (int x = x0; x < x1; ++x) used[static_cast<size_t>(x)] = true;
        }
        // Nothing outside the symbols, or a cut-out symbol would carry a piece of its neighbour.
        for (int x = 0; x < p.width; ++x) {
            // Each column that belongs to no symbol is tested as a rectangle one pixel wide, so a
            // failure names the exact column.
            if (!used[static_cast<size_t>(x)]) {
                EXPECT_FALSE(p.AnyVisible(x, 0, x + 1, p.height)) << set.folder << " x " << x;
            }
        }
    }
}

TEST_F(SkinFiles, BatteryOutlineFramesTheGaugeWithoutCoveringIt) {
    // The outline is drawn at W − 21k; the gauge fills (W − 18k, 5k) … (W − 4k, 11k) at most.
    for (const SkinSet& set : kSets) {
        const int k = set.k;
        const Pixels& p = Get(k, "system.png");
        ASSERT_GE(p.width, 21 * k);
        // The picture's left edge is on the screen at W − 21k, so the gauge's left end at W − 18k
        // is column 3k of the picture and its right end at W − 4k is column 17k.
        EXPECT_FALSE(p.AnyVisible(3 * k, 5 * k, 17 * k, 11 * k)) << set.folder << ": the gauge area is clear";
        EXPECT_TRUE(p.AnyVisible(10 * k, 0, 11 * k, 5 * k)) << set.folder << ": outline above the gauge";
        EXPECT_TRUE(p.AnyVisible(10 * k, 11 * k, 11 * k, 16 * k)) << set.folder << ": outline below";
        EXPECT_TRUE(p.AnyVisible(0, 8 * k, 3 * k, 8 * k + 1)) << set.folder << ": outline on the left";
        EXPECT_TRUE(p.AnyVisible(17 * k, 8 * k, 21 * k, 8 * k + 1)) << set.folder << ": outline on the right";
    }
}

TEST_F(SkinFiles, ConnectionIconsFitTheStatusBand) {
    for (const SkinSet& set : kSets) {
        const Pixels& p = Get(set.k, "conicon.png");
        // One unit is lost above the icon, so the picture may be at most 15 units high.
        EXPECT_LE(p.height + set.k, 16 * set.k) << "drawn at y = k inside the 16-unit band";
    }
}

TEST_F(SkinFiles, KeyedPicturesUseTheKeyOnlyWhereTransparent) {
    for (const SkinSet& set : kSets)
        for (const char* name : kPictures) {
            const Pixels& p = Get(set.k, name);
            if (IsOpaqueBackground(name)) {
                EXPECT_FALSE(p.alpha) << set.folder << "/" << name;
                continue;
            }
            ASSERT_TRUE(p.alpha) << set.folder << "/" << name;
            ASSERT_FALSE(p.Visible(0, 0)) << set.folder << "/" << name << ": the top-left pixel is the key";
            // The key is the colour stored in the top-left pixel, which is there even though the
            // pixel is fully transparent.
            const uint8_t* key = p.At(0, 0);
            // Different 8-bit colours can become equal once they are packed into 16 bits: red 8
            // and red 15 both give 1. Visible pixels are therefore compared with the key in packed
            // form.
            auto pack565 = [](const uint8_t* c) { return ((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3); };
            // This format has one green bit less, so a colour may be clear of the key in 565 and
            // still meet it here: green 4 and green 0 give 1 and 0 there, but both give 0 here.
            auto pack555 = [](const uint8_t* c) { return ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3); };
            int wrongTransparent = 0, visibleKey = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    const uint8_t* c = p.At(x, y);
                    if (c[3] == 0) {
                        // Transparent pixels must match the key in all 8 bits of each channel; a
                        // different colour under them would be drawn as a visible spot by a keyed
                        // draw.
                        if (c[0] != key[0] || c[1] != key[1] || c[2] != key[2]) ++wrongTransparent;
                    } else if (pack565(c) == pack565(key) || pack555(c) == pack555(key)) {
                        ++visibleKey;
                    }
                }
            EXPECT_EQ(wrongTransparent, 0) << set.folder << "/" << name;
            EXPECT_EQ(visibleKey, 0) << set.folder << "/" << name << ": visible pixels that a keyed draw would drop";
        }
}

TEST_F(SkinFiles, BackgroundsSuitTheTextKeyedOntoThem) {
    for (const SkinSet& set : kSets) {
        // The pressed row shows through the track panel's background colour, so it is one colour;
        // white track texts go on it, near-black list texts on the list background.
        const Pixels& panel = Get(set.k, "pabg.png");
        ASSERT_GT(panel.width, 0);
        for (int y = 0; y < panel.height; ++y)
            for (int x = 0; x < panel.width; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(panel.At(x, y)[c], panel.At(0, 0)[c]) << set.folder;
        // The sum of the three channels has to stay below 180, an average under 60, so white text
        // stands out on it.
        EXPECT_LT(panel.At(0, 0)[0] + panel.At(0, 0)[1] + panel.At(0, 0)[2], 3 * 60) << set.folder;
        const Pixels& list = Get(set.k, "pbg.png");
        ASSERT_GT(list.width, 0);
        // Every pixel is checked here, since this background need not be one colour: the channels
        // must add up to more than 675, an average above 225.
        for (int y = 0; y < list.height; ++y)
            for (int x = 0; x < list.width; ++x)
                EXPECT_GT(list.At(x, y)[0] + list.At(x, y)[1] + list.At(x, y)[2], 3 * 225) << set.folder;
        const Pixels& cover = Get(set.k, "pmusic.png");
        EXPECT_EQ(cover.width, cover.height) << "the default cover is fitted into square boxes";
    }
}

// Positions the screens compute from the picture sizes, on the smallest portrait screen of
// each density (240 units wide): nothing overlaps that the touch tests keep apart.
TEST_F(SkinFiles, ControlBarPiecesFitBetweenBarTopAndScreenBottom) {
    for (const SkinSet& set : kSets) {
        // W is the width of the smallest portrait screen and T the height of the control bar, 50
        // units, both in pixels of this density.
        const int k = set.k, W = 240 * k, T = 50 * k;
        const Pixels& play = Get(k, "pplay.png");
        const Pixels& pause = Get(k, "ppause.png");
        const Pixels& next = Get(k, "pforward.png");
        const Pixels& previous = Get(k, "pbackward.png");
        const Pixels& bar = Get(k, "pbaroff.png");
        const Pixels& filled = Get(k, "pbaron.png");
        const Pixels& knob = Get(k, "pbarbutton.png");
        // Play and pause take turns in one place, so their equal size lets one position and one
        // touch area serve both.
        EXPECT_EQ(play.width, pause.width);
        EXPECT_EQ(play.height, pause.height);
        EXPECT_EQ(next.height, play.height) << "the three buttons share the button row";
        EXPECT_EQ(previous.height, play.height);
        // The filled bar is drawn over the empty one up to the fill's width, so the two have to
        // match pixel for pixel in size.
        EXPECT_EQ(filled.width, bar.width);
        EXPECT_EQ(filled.height, bar.height);
        // Buttons in a row: previous at 1.5 widths, play centred, next 2.5 widths from the right.
        int previousX = previous.width * 3 / 2, playX = (W - play.width) / 2, nextX = W - next.width * 5 / 2;
        // With side buttons 32 wide and a play button 40 wide at k = 1, previous covers 48 to 80,
        // play 100 to 140, and next starts at 160.
        EXPECT_LE(previousX + previous.width, playX) << set.folder;
        EXPECT_LE(playX + play.width, nextX) << set.folder;
        // Pen-down below the volume knob's top is a volume drag, above it a button press.
        int knobTop = 36 * k + (bar.height - knob.height) / 2;
        // The buttons start at the bar's top, so one higher than knobTop would reach into the rows
        // where a press starts a volume drag.
        EXPECT_LE(play.height, knobTop) << set.folder;
        EXPECT_LE(knobTop + knob.height, T) << set.folder << ": the knob stays on the screen";
        // At either end of the bar half of the knob stands out, so the bar and one whole knob have
        // to fit the width together.
        EXPECT_LE(bar.width + knob.width, W) << set.folder;
    }
}

TEST_F(SkinFiles, InformationPanelPiecesFitTheSmallestPanel) {
    for (const SkinSet& set : kSets) {
        // P is the smallest height of the information panel, 43 units; each piece has to fit into
        // it.
        const int k = set.k, W = 240 * k, P = 43 * k;
        const Pixels& repeat = Get(k, "prepeat.png");
        const Pixels& shuffle = Get(k, "pshuffle.png");
        const Pixels& bar = Get(k, "pbarsoff.png");
        const Pixels& filled = Get(k, "pbarson.png");
        const Pixels& knob = Get(k, "psbarbutton.png");
        EXPECT_LE(repeat.height, P);
        EXPECT_LE(shuffle.height, P);
        EXPECT_LE(knob.height, P);
        EXPECT_EQ(filled.width, bar.width);
        EXPECT_EQ(filled.height, bar.height);
        // Between the repeat button at x 0 and the bar, room for the elapsed time 5 units off the
        // bar (a text such as "-12:34" is about 30 units at the 13-unit font); the same on the right.
        int barX = (W - bar.width) / 2;
        // The strip holds four repeat frames side by side, so a quarter of its width is what the
        // button takes up on the screen.
        EXPECT_GE(barX - 5 * k - repeat.width / 4, 30 * k) << set.folder;
        // The shuffle strip has two frames. Their left edge is set so that the frame ends one unit
        // past the right edge of the screen.
        int shuffleX = W + k - shuffle.width / 2;
        EXPECT_GE(shuffleX - (barX + bar.width + 4 * k), 30 * k) << set.folder;
        // The knob centred on either end of the bar stays clear of both time texts.
        EXPECT_LE(knob.width - knob.width / 2, 4 * k) << set.folder << ": the knob reaches the remaining time";
        // Half the width is rounded down for the left side, so a knob 9 pixels wide reaches 4 to
        // the left of the bar's end and 5 to the right. The check above takes the larger part for
        // that reason.
        EXPECT_LE(knob.width / 2, 5 * k) << set.folder << ": the knob reaches the elapsed time";
    }
}

TEST_F(SkinFiles, TopPanelAndListPiecesFitTheirPlaces) {
    for (const SkinSet& set : kSets) {
        const int k = set.k, W = 240 * k, T = 50 * k, row = 28 * k;
        const Pixels& corners = Get(k, "pubuttons.png");
        // The strip holds two pictures side by side, of which one is shown at a time.
        EXPECT_LE(corners.width / 2, 40 * k) << "inside the corner's touch area";
        // The button starts 21 units down, and the smallest panel ends at 16 + 43 = 59 units,
        // which leaves it at most 38 units of height.
        EXPECT_LE(21 * k + corners.height, 16 * k + 43 * k) << "inside the smallest top panel";
        const Pixels& button = Get(k, "stbutton.png");
        int B = button.width / 3;
        // The outer buttons stand 10 units from the edges and the third in the middle. At k = 1
        // with buttons 60 wide, the left one ends at 70, the centre covers 90 to 150, and the
        // right one starts at 170.
        EXPECT_LE(10 * k + B, (W - B) / 2) << set.folder << ": left and centre buttons apart";
        EXPECT_LE((W - B) / 2 + B, W - B - 10 * k) << set.folder << ": centre and right buttons apart";
        // A question has two buttons, each 30 units from its edge, so the check is only that the
        // left one ends before the right one starts.
        EXPECT_LE(30 * k + B, W - 30 * k - B) << set.folder << ": question buttons apart";
        EXPECT_LE(6 * k + button.height, T) << set.folder << ": buttons inside the bottom bar";
        // The credit line stands 13 units above the bottom edge, below the buttons.
        EXPECT_LE(6 * k + button.height, T - 13 * k) << set.folder << ": buttons end above the credit line";
        const Pixels& sub = Get(k, "subbutton.png");
        // The marker starts 8 units in, and the strip is 40 units wide, so 32 units are left for
        // the picture.
        EXPECT_LE(8 * k + sub.width, 40 * k) << "the marker lies in the arrow strip";
        EXPECT_LE(sub.height, row);
        for (const char* marker : {"pplays.png", "ppauses.png"}) {
            // Both markers share the place from 18 to 35 units, so each may be at most 17 units
            // wide and half a row high.
            const Pixels& m = Get(k, marker);
            EXPECT_LE(18 * k + m.width, 35 * k) << marker << ": between the number and the title";
            EXPECT_LE(m.height, row / 2) << marker;
        }
        const Pixels& play = Get(k, "pplayaf.png");
        const Pixels& pause = Get(k, "ppauseaf.png");
        const Pixels& info = Get(k, "pinfoaf.png");
        const Pixels& pressed = Get(k, "ppressedaf.png");
        EXPECT_EQ(play.width, pause.width);
        EXPECT_EQ(play.height, pause.height);
        // The pressed highlight is laid over a button, so it has to have the width of the play
        // picture and the height of the info picture.
        EXPECT_EQ(pressed.width, play.width) << "the highlight covers the button";
        EXPECT_EQ(pressed.height, info.height);
    }
}

}  // namespace
