/*
 * Moves the player's settings between the registry and the global variables declared in
 * settings.h. LoadSettings does the start-up pass: a newly created key gets the notices and a full
 * save of the values in memory, while an existing key is read value by value and many missing
 * entries are written back. The variables must therefore still hold their defaults when it runs,
 * because those are what gets stored. Later changes go through the small save functions, which
 * open the settings key, write, flush and close it without touching the variables. The clock
 * format comes from a second key that is read but not written here.
 */
#include "config/settings.h"

#include <optional>
#include <vector>

#include "config/log.h"
#include "platform/registry.h"
#include "platform/text.h"

#ifndef QMV_VERSION
// Used when the build does not define QMV_VERSION. A definition has to be a narrow string literal,
// since CreditLine hands it to FromUtf8.
#define QMV_VERSION "0.0.0"
#endif

namespace qmv::config {

using platform::RegistryKey;

// The extern declaration in settings.h gives this const pointer external linkage; without it a
// const at namespace scope would stay local to this source file.
const char16_t* const LicenceNotice =
    u"QMV is free to use and to pass on, unchanged and free of charge. "
    u"Its program code, pictures and texts remain the work of their authors; "
    u"selling it or parts of it needs their written consent.";

const char16_t* const DisclaimerNotice =
    u"QMV is provided as it is, without warranty of any kind. "
    u"You use it at your own risk: its authors are not liable for any damage "
    u"or loss of data that comes from using it.";

std::u16string CreditLine() {
    return u"QMV " + platform::FromUtf8(QMV_VERSION) + u" (c) Zelkor";
}

namespace {

constexpr size_t MaxFolderUnits = 260;    // LastFolder and LastMusic, terminator included
constexpr size_t MaxTimeFormatUnits = 21;  // Kelvo's TimeFormat, terminator included

// A byte setting: stored as a 32-bit number of 1 byte, or of 4 bytes of which the low byte
// counts (the form SaveNumberSetting gives it).
std::optional<uint8_t> ReadByteSetting(RegistryKey key, std::u16string_view name) {
    auto value = platform::QueryRegistryValue(key, name);
    if (!value || value->type != platform::regtype::Dword) return std::nullopt;
    // Both stored forms keep the low byte first, so data[0] serves for either: a 4-byte 25 is 19
    // 00 00 00 in hex and yields 25, and a 4-byte 300 (2C 01 00 00) yields 44.
    if (value->data.size() != 1 && value->data.size() != 4) return std::nullopt;
    return value->data[0];
}

// Stricter than the byte reader: a value stored in the 1-byte form counts as missing here, so a
// setting must be written with WriteNumberSetting to be read back as a number.
std::optional<int32_t> ReadNumberSetting(RegistryKey key, std::u16string_view name) {
    auto value = platform::QueryRegistryValue(key, name);
    if (!value || value->type != platform::regtype::Dword || value->data.size() != 4) return std::nullopt;
    const auto& d = value->data;
    // The top byte is widened to unsigned before the shift, because 128 or more shifted by 24 does
    // not fit a signed int. Negative numbers survive the round trip: FF FF FF FF comes back as -1.
    return static_cast<int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
}

// A string of at most `maxUnits` code units (the terminator counted), as the stored bytes
// and the text before the first terminator.
struct StringSetting {
    size_t bytes = 0;
    std::u16string text;
};
std::optional<StringSetting> ReadStringSetting(RegistryKey key, std::u16string_view name, size_t maxUnits) {
    auto value = platform::QueryRegistryValue(key, name);
    // An over-long string is refused whole, not cut. With maxUnits 260 the limit is 520 bytes,
    // that is 259 units and the terminator.
    if (!value || value->type != platform::regtype::String || value->data.size() > maxUnits * 2) return std::nullopt;
    StringSetting result;
    result.bytes = value->data.size();
    // Units are put together low byte first; the i + 1 bound leaves out an odd last byte, and a
    // string stored without a terminator simply ends with its data.
    for (size_t i = 0; i + 1 < value->data.size(); i += 2) {
        auto c = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
        if (c == 0) break;
        result.text += c;
    }
    return result;
}

void WriteByteSetting(RegistryKey key, std::u16string_view name, uint8_t value) {
    platform::SetRegistryValue(key, name, platform::regtype::Dword, &value, 1);
}

void WriteNumberSetting(RegistryKey key, std::u16string_view name, int32_t value) {
    auto u = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                        static_cast<uint8_t>(u >> 24)};
    platform::SetRegistryValue(key, name, platform::regtype::Dword, bytes, 4);
}

// The first-run notices: real dialogs where there is a display, log lines where there is
// none, so that a run without a display never waits for a click.
std::u16string DefaultMusicFolder() { return FindDefaultMusicFolder ? FindDefaultMusicFolder() : u"\\"; }

void ShowFirstRunNotices() {
    const std::u16string credit = CreditLine();
    // If there is no dialog function, or the first dialog reports no display, both notices go to
    // the log. LogLine drops them when no log is open, so the log has to be opened before the
    // settings are loaded.
    if (ShowNotice && ShowNotice(LicenceNotice, credit)) {
        ShowNotice(DisclaimerNotice, u"DISCLAIMER");
    } else {
        LogLine(u"%s: %s", credit, std::u16string_view(LicenceNotice));
        LogLine(u"DISCLAIMER: %s", std::u16string_view(DisclaimerNotice));
    }
}

// A byte setting missing or of another form gets its value written back in the 1-byte
// form, a number setting in the 4-byte form.
void ReadByteOrWriteBack(RegistryKey key, std::u16string_view name, uint8_t& variable, bool& wrote) {
    // On failure the variable keeps its present value, and that value is what gets stored. The
    // flag is only ever set, so one flag can gather the result of many calls.
    if (auto v = ReadByteSetting(key, name)) {
        variable = *v;
    } else {
        WriteByteSetting(key, name, variable);
        wrote = true;
    }
}

void ReadNumberOrWriteBack(RegistryKey key, std::u16string_view name, int32_t& variable, bool& wrote) {
    if (auto v = ReadNumberSetting(key, name)) {
        variable = *v;
    } else {
        WriteNumberSetting(key, name, variable);
        wrote = true;
    }
}

void ReadStoredSettings(RegistryKey key) {
    // Set by any write-back below, so that a whole pass costs at most one flush. DebugOn, the two
    // strings, HPconnectRunWMP and HTCRemoteOffset are read without write-back and do not affect
    // it.
    bool wrote = false;
    if (auto v = ReadByteSetting(key, u"DebugOn")) DebugOn = *v;

    auto folder = ReadStringSetting(key, u"LastFolder", MaxFolderUnits);
    // Two bytes hold no more than a terminator, so an empty stored folder falls back to the
    // default; a lone backslash with its terminator takes 4 bytes and is accepted.
    LastFolder = folder && folder->bytes >= 3 ? folder->text : DefaultMusicFolder();
    if (auto music = ReadStringSetting(key, u"LastMusic", MaxFolderUnits)) LastMusic = music->text;

    ReadNumberOrWriteBack(key, u"MusicVolume", MusicVolume, wrote);
    if (MusicVolume > 100) MusicVolume = 100;  // the stored value stays until the next change

    ReadByteOrWriteBack(key, u"OffLCD", OffLCD, wrote);
    ReadByteOrWriteBack(key, u"ACOffLCD", ACOffLCD, wrote);
    ReadByteOrWriteBack(key, u"RepeatAlbum", RepeatAlbum, wrote);
    ReadByteOrWriteBack(key, u"PlayShuffle", PlayShuffle, wrote);
    ReadByteOrWriteBack(key, u"AlwaysLoadEmbedAlbumPic", AlwaysLoadEmbedAlbumPic, wrote);
    ReadByteOrWriteBack(key, u"SaveLastMusic", SaveLastMusic, wrote);
    ReadByteOrWriteBack(key, u"LastPaused", LastPaused, wrote);
    ReadNumberOrWriteBack(key, u"LastDuration", LastDuration, wrote);
    ReadByteOrWriteBack(key, u"SafeMode", SafeMode, wrote);
    ReadByteOrWriteBack(key, u"ResumeAfterCall", ResumeAfterCall, wrote);
    ReadByteOrWriteBack(key, u"FullScreenAlbum", FullScreenAlbum, wrote);
    ReadByteOrWriteBack(key, u"FastAlbumPic", FastAlbumPic, wrote);
    ReadByteOrWriteBack(key, u"NoSoftKey", NoSoftKey, wrote);
    ReadByteOrWriteBack(key, u"AlbumLayout", AlbumLayout, wrote);
    ReadByteOrWriteBack(key, u"ShakeAction", ShakeAction, wrote);
    ReadNumberOrWriteBack(key, u"ShakeThreshold", ShakeThreshold, wrote);

    // Read through a local byte because the variable is a bool: a stored 2 gives false, and a
    // missing entry is written back as 0.
    uint8_t slide = 0;
    ReadByteOrWriteBack(key, u"LastShowSlide", slide, wrote);
    LastShowSlide = slide == 1;

    if (auto v = ReadByteSetting(key, u"HPconnectRunWMP")) HPconnectRunWMP = *v;
    if (auto v = ReadNumberSetting(key, u"HTCRemoteOffset")) HTCRemoteOffset = *v;
    ReadByteOrWriteBack(key, u"MoreFormats", MoreFormats, wrote);

    // The defaults written back are meant to be there for the user to edit from now on.
    if (wrote) platform::FlushRegistryKey(key);
}

void ReadClockFormat() {
    // Cleared first, so that a missing key, a missing value or one longer than 42 bytes all leave
    // it empty, which selects the system format.
    ClockFormat.clear();
    RegistryKey kelvo = platform::OpenRegistryKey(platform::Hive::CurrentUser, KelvoKey, false);
    if (!kelvo) return;
    if (auto format = ReadStringSetting(kelvo, u"TimeFormat", MaxTimeFormatUnits)) ClockFormat = format->text;
    platform::CloseRegistryKey(kelvo);
}

}  // namespace

// Repeats the initialisers in settings.h, so a changed default must be changed in both places. The
// two function pointers, FindDefaultMusicFolder and ShowNotice, are left as they are.
void ResetSettingsToDefaults() {
    DebugOn = 0;
    LastFolder.clear();
    LastMusic.clear();
    MusicVolume = 80;
    OffLCD = 25;
    ACOffLCD = 0;
    RepeatAlbum = 0;
    PlayShuffle = 0;
    AlwaysLoadEmbedAlbumPic = 0;
    SaveLastMusic = 1;
    LastPaused = 0;
    LastDuration = 0;
    SafeMode = 0;
    ResumeAfterCall = 1;
    FullScreenAlbum = 1;
    FastAlbumPic = 1;
    NoSoftKey = 0;
    AlbumLayout = 0;
    ShakeAction = 0;
    ShakeThreshold = 100;
    LastShowSlide = false;
    HPconnectRunWMP = 0;
    HTCRemoteOffset = 49176;
    MoreFormats = 1;
    ClockFormat.clear();
}

void LoadSettings() {
    bool created = false;
    RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, SettingsKey, true, &created);
    if (!key) {
        // Without the key nothing can be read or stored: the other settings keep their values in
        // memory, and only the folder needs working out.
        LastFolder = DefaultMusicFolder();
        ClockFormat.clear();
        return;
    }
    if (created) {
        ShowFirstRunNotices();
        LastFolder = DefaultMusicFolder();
        SaveAllSettings(key);
    } else {
        ReadStoredSettings(key);
    }
    platform::CloseRegistryKey(key);
    ReadClockFormat();
}

// The caller keeps ownership of the key and closes it. Each value must be written in the form its
// reader in ReadStoredSettings expects.
void SaveAllSettings(RegistryKey key) {
    platform::SetRegistryString(key, u"LastFolder", LastFolder);
    platform::SetRegistryString(key, u"LastMusic", LastMusic);
    WriteNumberSetting(key, u"MusicVolume", MusicVolume);
    WriteByteSetting(key, u"OffLCD", OffLCD);
    WriteByteSetting(key, u"ACOffLCD", ACOffLCD);
    WriteByteSetting(key, u"RepeatAlbum", RepeatAlbum);
    WriteByteSetting(key, u"PlayShuffle", PlayShuffle);
    WriteByteSetting(key, u"AlwaysLoadEmbedAlbumPic", AlwaysLoadEmbedAlbumPic);
    WriteByteSetting(key, u"SaveLastMusic", SaveLastMusic);
    WriteByteSetting(key, u"LastPaused", LastPaused);
    WriteNumberSetting(key, u"LastDuration", LastDuration);
    WriteByteSetting(key, u"SafeMode", SafeMode);
    WriteByteSetting(key, u"ResumeAfterCall", ResumeAfterCall);
    WriteByteSetting(key, u"FullScreenAlbum", FullScreenAlbum);
    WriteByteSetting(key, u"FastAlbumPic", FastAlbumPic);
    WriteByteSetting(key, u"NoSoftKey", NoSoftKey);
    WriteByteSetting(key, u"AlbumLayout", AlbumLayout);
    WriteByteSetting(key, u"ShakeAction", ShakeAction);
    WriteNumberSetting(key, u"ShakeThreshold", ShakeThreshold);
    // Stores a fixed 0, whatever LastShowSlide holds in memory.
    WriteByteSetting(key, u"LastShowSlide", 0);
    WriteByteSetting(key, u"MoreFormats", MoreFormats);
    platform::FlushRegistryKey(key);
}

namespace {
// The settings key opened for writing, handed to `write`, then flushed and closed; nothing
// is written when the key cannot be opened.
template <typename Write>
void SaveUnderSettingsKey(const Write& write) {
    RegistryKey key = platform::OpenRegistryKey(platform::Hive::CurrentUser, SettingsKey, true);
    if (!key) return;
    write(key);
    platform::FlushRegistryKey(key);
    platform::CloseRegistryKey(key);
}
}  // namespace

void SaveByteSetting(std::u16string_view name, uint8_t value) {
    SaveUnderSettingsKey([&](RegistryKey key) { WriteByteSetting(key, name, value); });
}

void SaveNumberSetting(std::u16string_view name, int32_t value) {
    SaveUnderSettingsKey([&](RegistryKey key) { WriteNumberSetting(key, name, value); });
}

void SaveStringSetting(std::u16string_view name, std::u16string_view text) {
    SaveUnderSettingsKey([&](RegistryKey key) { platform::SetRegistryString(key, name, text); });
}

void SaveLastTrackState(std::u16string_view currentTrackPath, bool paused, int32_t positionSeconds) {
    // All three values go through a single open key, so they share one flush; three separate save
    // calls would open and flush three times.
    SaveUnderSettingsKey([&](RegistryKey key) {
        platform::SetRegistryString(key, u"LastMusic", currentTrackPath);
        WriteByteSetting(key, u"LastPaused", paused ? 1 : 0);
        WriteNumberSetting(key, u"LastDuration", positionSeconds);
    });
}

}  // namespace qmv::config
