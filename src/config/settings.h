// The settings under HKEY_CURRENT_USER\Software\Zelkor\QMV, loaded once at start-up into
// these variables and written back one at a time when they change. UI thread only, apart
// from DebugOn, which every thread reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace qmv::config {

inline constexpr std::u16string_view SettingsKey = u"Software\\Zelkor\\QMV";
inline constexpr std::u16string_view KelvoKey = u"Software\\Zelkor\\Kelvo";

inline uint8_t DebugOn = 0;
inline std::u16string LastFolder;        // the folder setting, becomes MusicRoot
inline std::u16string LastMusic;         // track current at the last exit
inline int32_t MusicVolume = 80;         // 0..100 (a stored negative value is kept)
inline uint8_t OffLCD = 25;              // seconds to backlight off on battery; 0 never
inline uint8_t ACOffLCD = 0;             // the same on external power
inline uint8_t RepeatAlbum = 0;          // repeat mode 0..3
inline uint8_t PlayShuffle = 0;
inline uint8_t AlwaysLoadEmbedAlbumPic = 0;
inline uint8_t SaveLastMusic = 1;
inline uint8_t LastPaused = 0;
inline int32_t LastDuration = 0;         // seconds into LastMusic at the last exit
inline uint8_t SafeMode = 0;
inline uint8_t ResumeAfterCall = 1;
inline uint8_t FullScreenAlbum = 1;
inline uint8_t FastAlbumPic = 1;
inline uint8_t NoSoftKey = 0;
inline uint8_t AlbumLayout = 0;          // 0, 1 or 2
inline uint8_t ShakeAction = 0;
inline int32_t ShakeThreshold = 100;
inline bool LastShowSlide = false;       // true only when the stored byte is exactly 1
inline uint8_t HPconnectRunWMP = 0;
inline int32_t HTCRemoteOffset = 49176;
// Non-zero: FLAC, Ogg Vorbis, Opus and AAC files are music too, beside MP3, MP2, WMA, WAVE.
inline uint8_t MoreFormats = 1;
inline std::u16string ClockFormat;       // Kelvo's "TimeFormat"; empty: short system format

// Restores every variable above to its built-in default (tests).
// The music root used when the folder setting is missing or too short; the library's storage
// scan is handed in at start-up (without it: the whole device, "\").
inline std::u16string (*FindDefaultMusicFolder)() = nullptr;
// Shows a notice as a dialog and waits for it to be closed; false where there is no display,
// and the notice goes to the log instead. Start-up hands in the platform's message box.
inline bool (*ShowNotice)(std::u16string_view text, std::u16string_view caption) = nullptr;

void ResetSettingsToDefaults();

void LoadSettings();
// Store a 1-byte value / a 4-byte number / a zero-terminated string under the settings key
// and flush.
void SaveByteSetting(std::u16string_view name, uint8_t value);
void SaveNumberSetting(std::u16string_view name, int32_t value);
void SaveStringSetting(std::u16string_view name, std::u16string_view text);
// Shutdown: LastMusic, LastPaused (1 byte) and LastDuration (4 bytes).
void SaveLastTrackState(std::u16string_view currentTrackPath, bool paused, int32_t positionSeconds);
// First run: every value the program writes, with its value in memory, then a flush.
void SaveAllSettings(platform::RegistryKey key);

// The first-run notices and their captions.
std::u16string CreditLine();
extern const char16_t* const LicenceNotice;
extern const char16_t* const DisclaimerNotice;

}  // namespace qmv::config
