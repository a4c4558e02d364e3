// Following phone calls: playback pauses for a call and resumes after it. The calls are
// ModemManager's voice calls on the system bus; a modem's data connection counts as a
// call that is not a voice call. The bus thread turns each change into a line call state
// posted to the main window; everything else runs on the UI thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace qmv::device {

namespace linestate {
constexpr uint32_t Offering = 2;
constexpr uint32_t Dialling = 16;
constexpr uint32_t Connected = 256;
constexpr uint32_t Disconnected = 0x4000;
}  // namespace linestate

constexpr uint32_t TelephonyRestartTimer = 1038;
constexpr uint32_t ResumeAfterCallTimer = 1039;
constexpr uint32_t ResumeAfterCallMs = 3000;

// Call tracking; UI thread only. A call is the number the bus thread gave it (from 1).
inline uint32_t FirstCallHandle = 0;
inline uint32_t SecondCallHandle = 0;
inline bool CallConnected = false;
inline bool IncomingCall = false;
inline bool OutgoingCall = false;
inline bool PausedForCall = false;  // the last PauseForCall found music playing and paused it
// A modem of ModemManager was found (the status bar shows the operator and signal only then).
inline bool ModemPresent = false;

// 0, or the line error: 0x80000043 no telephony service, 0x80000042 no line devices.
uint32_t StartTelephony(std::u16string_view applicationName);
void StopTelephony();

// ModemManager appeared, or exported a voice modem (present), after telephony started:
// telephony without lines starts again. ModemManager went (not present): telephony stops
// until it comes back.
void OnModemManagerChanged(bool present);

// A call-state change of one call (the posted message's parameters).
void OnCallState(uint32_t call, uint32_t state);
bool IsVoiceCall(uint32_t call);
void PauseForCall();
void ScheduleResumeAfterCall();

// ModemManager's call states as line call states; 0 for the states that change nothing.
uint32_t LineStateOfCall(int32_t modemManagerState);

}  // namespace qmv::device
