/*
 * Checks how translated words are found in a UTF-16LE language file and how they are drawn as
 * captions. The fixture points the program folder at a temporary folder through the environment
 * and sets up a small back buffer, and tests write lang.ini there as raw bytes. Some then look up
 * a single word in the open file; others run the whole load, which fills the word and caption
 * globals of config. Those globals outlive a load, so a test has to load again before it reads
 * them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "config/language.h"
#include "graphics/display.h"
#include "graphics/text.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/process.h"

using namespace qmv;

namespace {

// The text as UTF-16LE bytes, as the language file holds it.
std::string Utf16Le(std::u16string_view text) {
    // Each unit becomes its low byte and then its high byte: é, U+00E9, gives E9 00. No byte-order
    // mark is added; a test that wants one puts U+FEFF in the text.
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Gives each test its own program folder and a display to draw on. The caption tests need the
// display because they render text for the main screen.
class LanguageFile : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QMV_ROOT", folder_.Path().c_str(), 1);
        setenv("QMV_HOME", folder_.Path().c_str(), 1);
        // The paths are taken from the environment here, so this has to follow the setenv calls.
        platform::ResetPathsFromEnvironment();
        ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 240, 320));
    }
    void TearDown() override {
        graphics::CloseDisplay(graphics::MainScreen);
        unsetenv("QMV_ROOT");
        unsetenv("QMV_HOME");
        // Reads the paths again after the variables are gone, so that later tests do not keep this
        // test's folder.
        platform::ResetPathsFromEnvironment();
    }
    // Writes lang.ini next to the program; the device path of it.
    std::u16string WriteFile(const std::string& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before anyone opens it. Binary mode keeps the line ends as given.
        std::ofstream(folder_ / "lang.ini", std::ios::binary) << bytes;
        return platform::ProgramFolder() + u"\\lang.ini";
    }
    std::u16string LookUpIn(const std::string& bytes, std::u16string_view key, size_t limit,
                            std::u16string_view fallback) {
        // The file is written and opened anew for each lookup, so each search starts at its
        // beginning.
        platform::File file = platform::File::Open(WriteFile(bytes), platform::File::Mode::Read);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is only
        // recorded here.
        EXPECT_TRUE(file.IsOpen());
        return config::LookUpWord(&file, key, limit, fallback);
    }

    test::TempFolder folder_;
};

TEST_F(LanguageFile, LookUpTable) {
    // A line is read in pieces of at most 259 units. After 256 filler units only "s_O" still fits,
    // so the key is cut in two and the default is returned. After 259 the key starts the next
    // piece whole and is found.
    const std::u16string longLine(256, u'x');
    const std::u16string fullLine(259, u'x');
    struct Case {
        const char* name;
        std::u16string content;
        const char16_t* key;
        size_t limit;
        std::u16string word;
    };
    // The limit counts one unit more than the word may hold, so 10 keeps 9 characters. A key with
    // nothing after it gives an empty word, not the default. The case with the zero unit passes
    // its length of 10 explicitly, because the literal would otherwise end at the zero.
    const Case cases[] = {
        {"whole line", u"s_OK=Oui\r\n", u"s_OK=", 10, u"Oui"},
        {"key mid-line", u"; buttons s_OK=Ja\r\n", u"s_OK=", 10, u"Ja"},
        {"first line with the key wins", u"s_Cancel=Annuler\r\nx s_Cancel=Zurück\r\n", u"s_Cancel=", 30, u"Annuler"},
        {"later line", u"s_OK=Oui\r\ns_Quit=Quitter\r\n", u"s_Quit=", 30, u"Quitter"},
        {"byte-order mark belongs to the first line", u"\xFEFFs_OK=Si\r\n", u"s_OK=", 10, u"Si"},
        {"12-character OK keeps 9", u"s_OK=ABCDEFGHIJKL\r\n", u"s_OK=", 10, u"ABCDEFGHI"},
        {"bare LF stays in the word", u"s_Quit=Fin\ns_OK=X\r\n", u"s_Quit=", 30, u"Fin\n"},
        {"no line end at the end of the file", u"s_OK=Da", u"s_OK=", 10, u"Da"},
        {"missing key", u"s_Cancel=Annuler\r\n", u"s_OK=", 10, u"OK"},
        {"empty word", u"s_OK=\r\n", u"s_OK=", 10, u""},
        {"a zero unit ends the line", std::u16string(u"A\0s_OK=Z\r\n", 10), u"s_OK=", 10, u"OK"},
        {"key split by the 259-unit line", longLine + u"s_OK=Y\r\n", u"s_OK=", 10, u"OK"},
        {"key in the rest of a long line", fullLine + u"s_OK=Y\r\n", u"s_OK=", 10, u"Y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ToUtf8(LookUpIn(Utf16Le(c.content), c.key, c.limit, u"OK")), platform::ToUtf8(c.word))
            << c.name;
}

// Read as 16-bit units, two ASCII characters merge into one: "s_" becomes 0x5F73, so no key can
// match.
TEST_F(LanguageFile, EightBitFileFindsNothing) {
    const std::string ascii = "s_OK=Oui\r\ns_Quit=Quitter\r\ns_NoService=Pas de service\r\n";
    EXPECT_EQ(LookUpIn(ascii, u"s_OK=", 10, u"OK"), u"OK");
    EXPECT_EQ(LookUpIn(ascii, u"s_Quit=", 30, u"Quit"), u"Quit");
    // The result is true because the file could be opened, even though no word was found in it.
    // The words then hold their defaults.
    EXPECT_TRUE(config::LoadLanguageFrom(WriteFile(ascii), 100, 60, 0));
    EXPECT_EQ(config::OkWord, u"OK");
    EXPECT_EQ(config::QuitWord, u"Quit");
    EXPECT_EQ(config::NoServiceWord, u"No Service");
}

TEST_F(LanguageFile, NoFileGivesTheDefault) {
    EXPECT_EQ(config::LookUpWord(nullptr, u"s_OK=", 10, u"OK"), u"OK");
    platform::File closed;
    EXPECT_EQ(config::LookUpWord(&closed, u"s_Quit=", 30, u"Quit"), u"Quit");
    // Nothing was written, so the load reports false, yet it still fills in the built-in words.
    EXPECT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 100, 60, 0));
    EXPECT_EQ(config::NowPlayingWord, u"Now Playing");
    EXPECT_EQ(config::FlightModeWord, u"Flight Mode");
}

// Two empty surfaces count as different, so captions that were never drawn cannot pass as equal.
// The sizes are compared first, since the loop uses the size of a for both pixel arrays.
bool SamePixels(const graphics::Surface& a, const graphics::Surface& b) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return false;
    for (int32_t i = 0; i < a.width * a.height; ++i)
        if (a.pixels[i] != b.pixels[i]) return false;
    return true;
}

TEST_F(LanguageFile, TranslatedQuitInBothCaptions) {
    // A word the built-in one can be told from by its width.
    ASSERT_TRUE(config::LoadLanguageFrom(WriteFile(Utf16Le(u"s_Quit=Beenden\r\n")), 100, 60, 0));
    EXPECT_EQ(config::QuitWord, u"Beenden");
    // The file has only the quit word, so the others must come out as the built-in ones.
    EXPECT_EQ(config::OkWord, u"OK");
    EXPECT_EQ(config::CancelWord, u"Cancel");
    EXPECT_EQ(config::NowPlayingWord, u"Now Playing");
    EXPECT_EQ(config::NoServiceWord, u"No Service");
    EXPECT_EQ(config::FlightModeWord, u"Flight Mode");

    // Both quit captions are the translated word in the bold face of 15 units: white on
    // black, and near-black on light grey.
    auto render = [](uint32_t colour, std::u16string_view word, uint32_t background) {
        // The expected pictures are drawn by the same text function as the captions, so the
        // comparison depends on word, size, weight and colours but not on the look of the
        // installed font.
        graphics::Surface s;
        EXPECT_TRUE(graphics::RenderText(s, graphics::MainScreen, 15, graphics::WeightBold, colour, word,
                                         graphics::TextLeftTop, 0, 0, 0, background));
        return s;
    };
    const graphics::Surface white = render(graphics::TextWhite, u"Beenden", graphics::TextBlack);
    const graphics::Surface dark = render(graphics::TextNearBlack, u"Beenden", 0xC8C8C8);
    // Makes sure the two words can be told apart at all. If they were equally wide, a caption
    // still holding the built-in word would be harder to notice.
    ASSERT_NE(white.width, render(graphics::TextWhite, u"Quit", graphics::TextBlack).width);
    EXPECT_TRUE(SamePixels(config::QuitCaptionWhite, white));
    EXPECT_TRUE(SamePixels(config::QuitCaptionDark, dark));
    EXPECT_TRUE(SamePixels(config::OkCaption, render(graphics::TextNearBlack, u"OK", 0xC8C8C8)));
    EXPECT_TRUE(SamePixels(config::CancelCaption, render(graphics::TextNearBlack, u"Cancel", 0xC8C8C8)));
    EXPECT_TRUE(SamePixels(config::QuestionMarkCaption, render(graphics::TextWhite, u" ?", graphics::TextBlack)));
    // The background each is keyed on.
    EXPECT_EQ(config::QuitCaptionWhite.pixels[0], 0);
    // 0xC8 is 200, so this is the same grey the dark caption was rendered on, in the screen's own
    // format.
    EXPECT_EQ(config::QuitCaptionDark.pixels[0], graphics::MakeColour(graphics::Rgb565, 200, 200, 200));
}

TEST_F(LanguageFile, CaptionsScaleWithTheLayout) {
    ASSERT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 100, 60, 0));
    // The sizes are copied because the second load draws into the same caption globals.
    const int32_t smallHeight = config::OkCaption.height, smallWidth = config::OkCaption.width;
    ASSERT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 200, 120, 1));
    // The last argument selects the scale. The large captions must be more than one and a half
    // times the small ones in both directions.
    EXPECT_GT(config::OkCaption.height, smallHeight * 3 / 2);
    EXPECT_GT(config::OkCaption.width, smallWidth * 3 / 2);
}

TEST_F(LanguageFile, NowPlayingWrapsInsideTheButton) {
    // A button 60 pixels wide leaves 56 for the caption: "Now Playing" breaks in two lines.
    ASSERT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 60, 40, 0));
    graphics::Surface oneLine;
    ASSERT_TRUE(graphics::RenderText(oneLine, graphics::MainScreen, 13, graphics::WeightBold, graphics::TextNearBlack,
                                     u"Now Playing", graphics::TextLeftTop, 0, 0, 0, 0xC8C8C8));
    // Shows that the wrap is really needed: on one line the text would be wider than the 56 pixels
    // available.
    ASSERT_GT(oneLine.width, 56);
    EXPECT_EQ(config::NowPlayingCaption.width, 56);
    // Two lines are expected, with 2 pixels allowed for line spacing that differs a little from
    // twice the single height.
    EXPECT_GE(config::NowPlayingCaption.height, oneLine.height * 2 - 2);
    EXPECT_EQ(config::NowPlayingCaption.pixels[0], graphics::MakeColour(graphics::Rgb565, 200, 200, 200));

    // At the large scale the button is wide enough for one line, 4 units narrower.
    ASSERT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 240, 80, 1));
    // 240 - 232 leaves 8 pixels where the small scale left 4, so the margin grows with the scale.
    EXPECT_EQ(config::NowPlayingCaption.width, 232);
    EXPECT_LT(config::NowPlayingCaption.height, 40);

    // No button frame (the skin's button is missing): no caption.
    ASSERT_FALSE(config::LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", 0, 0, 0));
    // The previous load left a caption 232 pixels wide, so this also shows that the old picture is
    // removed.
    EXPECT_EQ(config::NowPlayingCaption.width, 0);
}

TEST_F(LanguageFile, LoadLanguageReadsTheFileNextToTheProgram) {
    WriteFile(Utf16Le(u"s_OK=Oké\r\ns_NowPlaying=Écoute\r\n"));
    // Takes no path and has to find the file through the program folder set up by the fixture.
    config::LoadLanguage();
    EXPECT_EQ(config::OkWord, u"Oké");
    EXPECT_EQ(config::NowPlayingWord, u"Écoute");
    // The full load draws the captions too, not just the words.
    EXPECT_GT(config::OkCaption.width, 0);
}

}  // namespace
