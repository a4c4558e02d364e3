// Power, backlight and battery, and the main window's standing timers.
//
// UI thread. The power thread (the system bus's) posts the battery's changes to the main
// window, which sets the battery state here (devmsg::BatteryChanged).
#pragma once

#include <cstdint>

namespace qmv::device {

inline bool BacklightOff = false;
inline bool BacklightToggle = false;          // the backlight key switched it off
inline uint32_t BacklightOnTick = 0;          // when the backlight last came on; 0 never
inline uint8_t PowerSource = 0;               // 0 battery, 1 external, 2 external at 100 %
inline uint8_t BatteryPercent = 100;         // NoBattery: no battery, no gauge
inline constexpr uint8_t NoBattery = 255;
inline uint8_t BatteryGlyphValue = 28;
struct Rgb { uint8_t red, green, blue; };
inline Rgb BatteryColour{230, 230, 230};

// The main window's standing timers, armed and killed together here.
namespace timer {
constexpr uint32_t Animation = 1029;
constexpr uint32_t AnimationMs = 66;
constexpr uint32_t Clock = 1031;
constexpr uint32_t KeepAlive = 1035;
constexpr uint32_t BacklightBattery = 1036;
constexpr uint32_t BacklightExternal = 1037;
}  // namespace timer

// The display driver can switch the backlight (set at start-up from QueryBacklightOffSupported).
inline bool BacklightOffSupported = false;

// The keep-alive interval, from the platform's suspend time-outs at start-up.
inline uint32_t SuspendKeepAliveMs = 998000;

// Arms 1029, 1031, 1035 and, when their settings are not 0, 1036 and 1037.
void SetAllTimer();
// Kills 1029, 1031, 1036 and 1037.
void KillAllTimer();
// Arms the two backlight-off timers again (after every key and pointer release).
void RestartBacklightTimers();

void SetBacklight(bool on);
void SuppressWakeBacklight();
void SetBatteryState(int percent, int externalPower);
// Ticks of the one-shot backlight timers 1036 (battery) and 1037 (external power).
void OnBacklightTimer(uint32_t timerId);
// Tick of 1035: keeps the device from suspending while music plays.
void OnKeepAliveTimer();

// Start-up and shutdown measures.
bool ReadBatteryState(int& percent, int& externalPower);
bool QueryBacklightOffSupported();
uint32_t ReadSystemPowerState();
void RequestSystemPowerState(uint32_t flags);
void SetUnattendedMode(bool on);
void ReleaseAudioPowerRequirement();
// Holds the audio device at full power while music plays; true when the hold was taken.
// The hold is a logind "sleep" block inhibitor.
bool TakeAudioPowerRequirement();
bool SleepInhibitorHeld();

// The power-notification thread, from window creation to shutdown: UPower's battery
// changes and logind's PrepareForSleep, on the system bus's thread. Stopping it also
// releases a held sleep inhibitor.
bool StartPowerThread();
void StopPowerThread();

}  // namespace qmv::device
