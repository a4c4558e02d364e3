// The six replaceable words of "lang.ini" and the captions rendered from them.
//
// "lang.ini" lies next to the program. It is UTF-16LE text read as it stands, one entry a
// line: a key with its "=" anywhere in the line, directly followed by the word, up to the
// line's carriage return. The first line of the file that holds the key wins; a missing
// file or key leaves the built-in English word. Read once at start-up. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/surface.h"
#include "platform/files.h"

namespace qmv::config {

// Code units read as one line, the terminator included (a longer line is read in parts).
inline constexpr size_t LanguageLineLimit = 260;

// The words as looked up. The operator text of the status bar uses the first two.
inline std::u16string NoServiceWord = u"No Service";
inline std::u16string FlightModeWord = u"Flight Mode";
inline std::u16string OkWord = u"OK";
inline std::u16string CancelWord = u"Cancel";
inline std::u16string QuitWord = u"Quit";
inline std::u16string NowPlayingWord = u"Now Playing";

// The captions the list screens draw, colour-keyed on their pixel (0, 0). Button captions
// are near-black on light grey (200, 200, 200); QuitCaptionWhite and QuestionMarkCaption
// (" ?") are white on black for the quit question's title.
inline graphics::Surface OkCaption;
inline graphics::Surface CancelCaption;
inline graphics::Surface QuitCaptionDark;
inline graphics::Surface QuitCaptionWhite;
inline graphics::Surface QuestionMarkCaption;
inline graphics::Surface NowPlayingCaption;  // word-wrapped in the centre button

// The word after the key in the first line of the file that contains the key, up to the
// first carriage return, at most limit - 1 code units. No file (nullptr or not open), or
// no line with the key: the default. A line feed not preceded by a carriage return stays
// in the word.
std::u16string LookUpWord(platform::File* file, std::u16string_view key, size_t limit, std::u16string_view fallback);

// The list screens' bottom-bar button frame that the centre caption is wrapped inside; the
// skin sets it when it has loaded the button picture, before the language is loaded. 0 x 0:
// no button, no centre caption.
struct ButtonFrame {
    int32_t width = 0;
    int32_t height = 0;
};
inline ButtonFrame CaptionButtonFrame;

// Reads "lang.ini" next to the program and renders the captions for CaptionButtonFrame at
// the layout scale.
void LoadLanguage();
// The same for any file (a device path) and a bottom-bar button frame of the given size
// at the layout scale `shift`; true when the file was opened.
bool LoadLanguageFrom(std::u16string_view devicePath, int32_t buttonFrameWidth, int32_t buttonFrameHeight, int shift);

}  // namespace qmv::config
