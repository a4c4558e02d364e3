/*
 * Turns the phone's state into what the status bar shows: symbol codes in StatusSlots, the cell
 * system code, the signal bars, the operator text and the clock. ReadPhoneStatus reads the symbols
 * and the cell code from the registry in one go, and OnPhoneStateMessage then updates single items
 * as messages come in. ReadOperatorText depends on the connection slot and the cell code, so both
 * must be current before it runs. The clock is formatted from a time picture and rendered again
 * only when its text changes; MsUntilClockChanges tells how long that text will hold.
 */
#include "device/phone_status.h"

#include <vector>

#include "config/language.h"
#include "device/device_services.h"
#include "config/settings.h"
#include "graphics/display.h"
#include "graphics/screen_size.h"
#include "graphics/text.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace qmv::device {

namespace {

constexpr std::u16string_view PhoneStateKey = u"System\\State\\Phone";
constexpr uint32_t PhoneRadioOff = 0x10;

// A 4-byte number of the local machine's hive; 0 when it cannot be read.
uint32_t ReadStateNumber(std::u16string_view keyPath, std::u16string_view name) {
    const platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, keyPath, false);
    if (key == 0) return 0;
    uint32_t number = 0;
    // The four bytes are joined least significant first: 02 01 00 00 gives 258. A value of another
    // size leaves the number 0, so callers cannot tell it from a stored 0.
    if (const auto value = platform::QueryRegistryValue(key, name); value && value->data.size() == 4)
        number = static_cast<uint32_t>(value->data[0]) | static_cast<uint32_t>(value->data[1]) << 8 |
                 static_cast<uint32_t>(value->data[2]) << 16 | static_cast<uint32_t>(value->data[3]) << 24;
    platform::CloseRegistryKey(key);
    return number;
}

// Returns nullopt when the key cannot be opened, which ReadOperatorText shows as no service.
std::optional<std::u16string> ReadStateString(std::u16string_view keyPath, std::u16string_view name) {
    const platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, keyPath, false);
    if (key == 0) return std::nullopt;
    auto text = platform::QueryRegistryString(key, name);
    platform::CloseRegistryKey(key);
    return text;
}

// A status text: white on black at 13 units, weight 400. A failed render leaves no picture.
void RenderStatusText(graphics::Surface& picture, std::u16string_view text) {
    if (!graphics::RenderText(picture, graphics::MainScreen, graphics::Units(13), graphics::WeightNormal,
                              graphics::TextWhite, text, graphics::TextLeftTop, 0, 0, 0, graphics::TextBlack))
        graphics::ReleaseSurface(picture, false);
}

void AppendNumber(std::u16string& out, int value, bool twoDigits) {
    // The tens digit is written when asked for or needed: 7 gives "07" or "7". Only the last two
    // digits of a larger value would appear.
    if (twoDigits || value >= 10) out.push_back(static_cast<char16_t>(u'0' + (value / 10) % 10));
    out.push_back(static_cast<char16_t>(u'0' + value % 10));
}

}  // namespace

// Cuts the picture into pieces, empties the "t" and "s" fields with the text that joined them, and
// puts the rest together again. "h:mm:ss tt" loses " tt", then ":ss", and leaves "h:mm"; "tt h:mm"
// also gives "h:mm". A picture with no other fields can come out empty.
std::u16string WithoutSecondsAndMarker(std::u16string_view picture) {
    // The picture in pieces: a field is a run of one picture letter, a literal the text
    // between (quotes kept as written).
    struct Piece {
        bool field = false;
        char16_t letter = 0;
        std::u16string text;
    };
    std::vector<Piece> pieces;
    // Gives the literal at the end, starting one after a field. The reference is good only until
    // pieces grows, so it is used at once.
    auto literal = [&]() -> std::u16string& {
        if (pieces.empty() || pieces.back().field) pieces.push_back(Piece{});
        return pieces.back().text;
    };
    bool quoted = false;
    for (size_t i = 0; i < picture.size(); ++i) {
        const char16_t c = picture[i];
        // The quote marks go into the literal as well, because FormatClock needs them later to
        // leave the quoted letters alone.
        if (c == u'\'') quoted = !quoted;
        const bool letter = !quoted && c != u'\'' && (c == u'h' || c == u'H' || c == u'm' || c == u's' || c == u't');
        if (!letter) {
            literal().push_back(c);
            continue;
        }
        // A change of letter starts a new field even without text between, so "hhmm" gives two
        // pieces.
        if (pieces.empty() || !pieces.back().field || pieces.back().letter != c) pieces.push_back(Piece{true, c, {}});
        pieces.back().text.push_back(c);
    }
    auto separator = [](char16_t c) { return c == u' ' || c == u':' || c == u'.' || c == u',' || c == u'-'; };
    auto anyFieldIn = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (pieces[i].field) return true;
        return false;
    };
    for (char16_t dropped : {u't', u's'}) {
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].field || pieces[i].letter != dropped) continue;
            const bool before = anyFieldIn(0, i), after = anyFieldIn(i + 1, pieces.size());
            pieces[i].text.clear();
            // The emptied piece becomes a literal, so it no longer counts as a field: once "tt" is
            // gone from "h:mm:ss tt", "ss" is the last one.
            pieces[i].field = false;
            if (before) {
                // The text joining it to the field before: its separators go, words stay.
                for (size_t j = i; j-- > 0 && !pieces[j].field;) {
                    // Only trailing separators are taken, and the walk stops at the first piece
                    // with text left. In "h 'h' mm 'm' ss 's'" the word 'm' stays, while 's' goes
                    // with its field.
                    std::u16string& t = pieces[j].text;
                    while (!t.empty() && separator(t.back())) t.pop_back();
                    if (!t.empty()) break;
                }
                // A last field takes its suffix with it ("ss" and a following word).
                if (!after)
                    for (size_t j = i + 1; j < pieces.size(); ++j) pieces[j].text.clear();
            } else if (after) {
                // A first field takes the separators to the next one.
                for (size_t j = i + 1; j < pieces.size() && !pieces[j].field; ++j) {
                    std::u16string& t = pieces[j].text;
                    size_t n = 0;
                    while (n < t.size() && separator(t[n])) ++n;
                    t.erase(0, n);
                    if (!t.empty()) break;
                }
            }
        }
    }
    std::u16string out;
    for (const Piece& p : pieces) out += p.text;
    return out;
}

namespace {

// Slot 0 from the ring profile: normal, vibrate, or any other mode.
void ReadProfileMode() {
    uint32_t mode = 0;
    const platform::RegistryKey key = platform::OpenRegistryKey(
        platform::Hive::CurrentUser, u"ControlPanel\\Notifications\\ShellOverrides", false);
    if (key != 0) {
        if (const auto value = platform::QueryRegistryValue(key, u"Mode"); value && value->data.size() == 4)
            mode = static_cast<uint32_t>(value->data[0]) | static_cast<uint32_t>(value->data[1]) << 8 |
                   static_cast<uint32_t>(value->data[2]) << 16 | static_cast<uint32_t>(value->data[3]) << 24;
        platform::CloseRegistryKey(key);
    }
    // Mode 0 gives symbol 2, mode 1 gives 3 and others give 1. A key or value that cannot be read
    // counts as mode 0.
    StatusSlots[0] = mode == 0 ? 2 : mode == 1 ? 3 : 1;
}

uint8_t CellCodeOfBits(uint32_t bits) {
    // The highest of the seven bits wins: 0x05 has bits 0 and 2 set and gives code 3. Higher bits
    // are ignored, and no bit gives 0.
    for (uint8_t code = 7; code >= 1; --code)
        if (bits & (1u << (code - 1))) return code;
    return 0;
}

// The headset symbol went out: losing the headset pauses music that plays.
void HeadsetLost() {
    StatusSlots[3] = 0;
    // Asked only while music plays, since a request during a pause could start it.
    if (!PlaybackPausedNow() && DeviceEvents) DeviceEvents->PlayPauseWanted();
}

}  // namespace

void ReadPhoneStatus() {
    ReadProfileMode();
    const uint32_t bluetooth = ReadStateNumber(u"System\\State\\Hardware", u"Bluetooth");
    StatusSlots[1] = (bluetooth & 0x01) ? 4 : 0;
    StatusSlots[2] = (ReadStateNumber(u"System\\State\\Hardware", u"Wifi") & 0x02) ? 5 : 0;
    const platform::RegistryKey widcomm = platform::OpenRegistryKey(
        platform::Hive::LocalMachine, u"SOFTWARE\\WIDCOMM\\BTConfig\\Platform\\PowerMode", false);
    // The first source found decides alone: if the WIDCOMM key exists, its mask settles slot 3
    // even when it is 0, and neither the Bluetooth bit nor the wired headset is looked at.
    if (widcomm != 0) {
        platform::CloseRegistryKey(widcomm);
        StatusSlots[3] =
            ReadStateNumber(u"SOFTWARE\\WIDCOMM\\BTConfig\\Platform\\PowerMode", u"ActiveProfileMask") ? 6 : 0;
    } else if (bluetooth & 0x04) {
        StatusSlots[3] = 6;
    } else {
        StatusSlots[3] = ReadStateNumber(u"System\\State\\Hardware", u"Headset") ? 6 : 0;
    }
    StatusSlots[4] = ReadStateNumber(u"System\\State\\Connections", u"Count") ? 7 : 0;
    CellSystemCode = CellCodeOfBits(ReadStateNumber(PhoneStateKey, u"Cellular System Connected"));
}

void ReadOperatorText() {
    OperatorTextX = graphics::Units(1);
    OperatorText.clear();
    if (NoModem) {
        // No modem at all: no operator, no "No Service".
        graphics::ReleaseSurface(OperatorTextPicture, false);
        return;
    }
    // The radio-off bit is tested first, so an operator name still in the registry is not shown in
    // flight mode.
    if (ReadStateNumber(PhoneStateKey, u"Status") & PhoneRadioOff) {
        OperatorText = config::FlightModeWord;
    } else if (auto name = ReadStateString(PhoneStateKey, u"Current Operator Name")) {
        OperatorTextX = graphics::Units(22);
        const size_t limit = (StatusSlots[4] != 0 || CellSystemCode != 0) ? 9 : 12;
        // With a connection or cell symbol showing, the limit is 9: "Example Cell" has 12
        // characters and becomes "Example...", seven kept plus the dots. Without one it fits
        // whole.
        if (name->size() > limit) *name = name->substr(0, limit - 2) + u"...";
        OperatorText = *name;
    } else {
        OperatorText = config::NoServiceWord;
    }
    RenderStatusText(OperatorTextPicture, OperatorText);
}

// Fills the picture's h, H, m, s and t fields and copies other text. At 00:05 "h:mm tt" gives
// "12:05 AM", and "H:mm" gives "0:05".
std::u16string FormatClock(const platform::LocalTime& time, std::u16string_view picture) {
    std::u16string out;
    bool quoted = false;
    for (size_t i = 0; i < picture.size();) {
        const char16_t c = picture[i];
        if (c == u'\'') {
            // A doubled quote stands for one quote mark, inside quoted text or outside it, and
            // does not switch quoting.
            if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                out.push_back(u'\'');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        if (quoted || (c != u'h' && c != u'H' && c != u'm' && c != u's' && c != u't')) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        i += run;
        // Runs longer than two are treated as two, so "hhh" prints like "hh".
        const bool two = run >= 2;
        switch (c) {
            case u'h': AppendNumber(out, time.hour % 12 == 0 ? 12 : time.hour % 12, two); break;
            case u'H': AppendNumber(out, time.hour, two); break;
            case u'm': AppendNumber(out, time.minute, two); break;
            case u's': AppendNumber(out, time.second, two); break;
            // The count cuts the marker: "tt" gives AM or PM, a single "t" only A or P.
            default: out.append(time.hour < 12 ? u"AM" : u"PM", two ? 2 : 1); break;
        }
    }
    if (out.size() > ClockTextLimit) out.resize(ClockTextLimit);
    return out;
}

namespace {
// The clock's picture: the setting, else the locale's time format without seconds.
std::u16string_view ClockTextPicture() {
    if (!config::ClockFormat.empty()) return config::ClockFormat;
    if (SystemClockPicture.empty()) {
        // Worked out once and kept; the locale is asked again only if SystemClockPicture is empty.
        // The returned view points into the stored text, so it must be used before that text
        // changes.
        SystemClockPicture = WithoutSecondsAndMarker(platform::SystemTimePicture());
        if (SystemClockPicture.empty()) SystemClockPicture = u"H:mm";
    }
    return SystemClockPicture;
}
}  // namespace

void RefreshClock() {
    std::u16string text = FormatClock(platform::GetLocalTime(), ClockTextPicture());
    // An unchanged text returns before the render, so frequent calls cost only the formatting.
    if (text == ClockText) return;
    ClockText = std::move(text);
    RenderStatusText(ClockPicture, ClockText);
    ++ClockRenders;
}

uint32_t MsUntilClockChanges() {
    platform::LocalTime now = platform::GetLocalTime();
    platform::LocalTime other = now;
    // A second time in the same minute that differs only in its seconds: 10 becomes 39 and 45
    // becomes 16, always within 1..58. If the two texts differ, the picture shows seconds and the
    // clock is due again in 1000 ms. Otherwise, at second 45, the wait is 15 * 1000 + 20 = 15020
    // ms.
    other.second = now.second < 30 ? now.second + 29 : now.second - 29;
    if (FormatClock(now, ClockTextPicture()) != FormatClock(other, ClockTextPicture())) return 1000;
    // The text shows no seconds: it changes at the next minute. The local time has no
    // fraction of a second, so the wait ends up to one second after the change, never before.
    return static_cast<uint32_t>(60 - now.second) * 1000u + 20u;
}


void OnPhoneStateMessage(uint32_t message, uintptr_t parameter) {
    switch (message) {
        // The low byte, 0..255, is scaled to 0..15: 255 gives 15 and 100 gives 5.
        case 32778: SignalBars = static_cast<uint8_t>((parameter & 255) / 17); break;
        case 32787: ReadOperatorText(); break;
        case 32798: ReadProfileMode(); break;
        case 32799: StatusSlots[1] = (parameter & 0x01) ? 4 : 0; break;
        case 32800: StatusSlots[2] = (parameter & 0x02) ? 5 : 0; break;
        case 32807:
            if (parameter != 0) StatusSlots[3] = 6;
            else HeadsetLost();
            break;
        case 32812:
            // Slot 4 is set first, because ReadOperatorText uses it to choose the length limit.
            StatusSlots[4] = parameter != 0 ? 7 : 0;
            ReadOperatorText();
            break;
        case 32820:
            // Here one bit of a mask decides, while message 32807 takes any non-zero parameter;
            // both write slot 3, so the later message wins.
            if (parameter & 0x04) StatusSlots[3] = 6;
            else HeadsetLost();
            break;
        case 32834:
            // The parameter is taken as the code itself, unlike the registry value, which is a set
            // of bits and goes through CellCodeOfBits.
            CellSystemCode = static_cast<uint8_t>(parameter);
            ReadOperatorText();
            break;
        default: break;
    }
}

}  // namespace qmv::device
