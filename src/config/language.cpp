#include "config/language.h"

#include <array>

#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/screen_size.h"
#include "graphics/text.h"
#include "platform/paths.h"

namespace qmv::config {

namespace {

// Reads the file as 16-bit little-endian code units, one line at a time: up to
// LanguageLineLimit - 1 units, ending after a line feed. A last odd byte is no code unit.
class WideLineReader {
public:
    explicit WideLineReader(platform::File& file) : file_(file) {}

    // False at the end of the file, when no unit was read.
    bool ReadLine(std::u16string& line) {
        line.clear();
        char16_t unit = 0;
        while (line.size() < LanguageLineLimit - 1 && NextUnit(unit)) {
            line.push_back(unit);
            if (unit == u'\n') break;
        }
        return !line.empty();
    }

private:
    bool NextUnit(char16_t& unit) {
        if (position_ + 2 > filled_) {
            // Keep a half unit from the last read and fill up behind it.
            size_t kept = filled_ - position_;
            if (kept == 1) buffer_[0] = buffer_[position_];
            const int64_t got = file_.Read(buffer_.data() + kept, buffer_.size() - kept);
            filled_ = kept + (got > 0 ? static_cast<size_t>(got) : 0);
            position_ = 0;
            if (filled_ < 2) return false;
        }
        unit = static_cast<char16_t>(buffer_[position_] | buffer_[position_ + 1] << 8);
        position_ += 2;
        return true;
    }

    platform::File& file_;
    std::array<uint8_t, 4096> buffer_{};
    size_t filled_ = 0;
    size_t position_ = 0;
};

// A line as the wide string functions see it: it ends at its first zero unit.
std::u16string_view UpToZero(const std::u16string& line) {
    const size_t zero = line.find(u'\0');
    return std::u16string_view(line).substr(0, zero);
}

// The near-black caption colour and its light-grey background.
constexpr uint32_t CaptionBackground = 0xC8C8C8;

}  // namespace

std::u16string LookUpWord(platform::File* file, std::u16string_view key, size_t limit, std::u16string_view fallback) {
    if (file == nullptr || !file->IsOpen() || key.empty() || limit == 0) return std::u16string(fallback);
    if (!file->Seek(0)) return std::u16string(fallback);
    WideLineReader reader(*file);
    std::u16string line;
    while (reader.ReadLine(line)) {
        const std::u16string_view text = UpToZero(line);
        const size_t at = text.find(key);
        if (at == std::u16string_view::npos) continue;
        std::u16string_view word = text.substr(at + key.size());
        word = word.substr(0, word.find(u'\r'));
        if (word.size() > limit - 1) word = word.substr(0, limit - 1);
        return std::u16string(word);
    }
    return std::u16string(fallback);
}

bool LoadLanguageFrom(std::u16string_view devicePath, int32_t buttonFrameWidth, int32_t buttonFrameHeight, int shift) {
    platform::File file = platform::File::Open(devicePath, platform::File::Mode::Read);
    platform::File* open = file.IsOpen() ? &file : nullptr;
    NoServiceWord = LookUpWord(open, u"s_NoService=", 30, u"No Service");
    FlightModeWord = LookUpWord(open, u"s_FlightMode=", 30, u"Flight Mode");
    OkWord = LookUpWord(open, u"s_OK=", 10, u"OK");
    CancelWord = LookUpWord(open, u"s_Cancel=", 30, u"Cancel");
    QuitWord = LookUpWord(open, u"s_Quit=", 30, u"Quit");
    NowPlayingWord = LookUpWord(open, u"s_NowPlaying=", 30, u"Now Playing");

    const graphics::Screen& screen = graphics::MainScreen;
    using graphics::TextNearBlack;
    using graphics::TextWhite;
    // One face for the button and question captions.
    if (const platform::TextFontHandle face =
            graphics::CreateTextFont(graphics::TahomaFont(15 << shift, graphics::WeightBold))) {
        auto render = [&](graphics::Surface& caption, uint32_t colour, std::u16string_view word, uint32_t background) {
            if (!graphics::RenderTextWithFont(caption, screen, *face, colour, word, graphics::TextLeftTop, 0, 0, 0,
                                              background))
                graphics::ReleaseSurface(caption, false);
        };
        render(OkCaption, TextNearBlack, OkWord, CaptionBackground);
        render(CancelCaption, TextNearBlack, CancelWord, CaptionBackground);
        render(QuitCaptionDark, TextNearBlack, QuitWord, CaptionBackground);
        render(QuitCaptionWhite, TextWhite, QuitWord, graphics::TextBlack);
        render(QuestionMarkCaption, TextWhite, u" ?", graphics::TextBlack);
    }
    // The centre button's caption at the small size, wrapped inside the button.
    const int32_t boxWidth = buttonFrameWidth - (4 << shift);
    if (boxWidth <= 0 || buttonFrameHeight <= 0 ||
        !graphics::RenderText(NowPlayingCaption, screen, 13 << shift, graphics::WeightBold, TextNearBlack,
                              NowPlayingWord, graphics::TextCentred | graphics::TextWordBreak, boxWidth,
                              buttonFrameHeight, 0, CaptionBackground))
        graphics::ReleaseSurface(NowPlayingCaption, false);
    return open != nullptr;
}

void LoadLanguage() {
    LoadLanguageFrom(platform::ProgramFolder() + u"\\lang.ini", CaptionButtonFrame.width, CaptionButtonFrame.height,
                     graphics::ScaleShift);
}

}  // namespace qmv::config
