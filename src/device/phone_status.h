// The values behind the status bar's symbols: profile, radios, headset, data, the operator
// text and the clock. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/surface.h"
#include "platform/clock.h"

namespace qmv::device {

// Numbers of the symbols shown in the connection strip; 0 = nothing.
inline uint8_t StatusSlots[5] = {0, 0, 0, 0, 0};
inline uint8_t CellSystemCode = 0;
inline uint8_t SignalBars = 0;

// The operator's name, or the no-service or flight-mode word, and where the status bar
// draws it: 1 unit from the left edge, or 22 units when a name is shown (the signal bars
// stand before it). Set by ReadOperatorText.
inline std::u16string OperatorText;
inline int32_t OperatorTextX = 0;
inline graphics::Surface OperatorTextPicture;  // white on black, 13 units, weight 400

// The clock as shown, at most ClockTextLimit code units, and its picture (white on black,
// 13 units, weight 400), made again only when the text changes.
inline constexpr size_t ClockTextLimit = 20;
inline std::u16string ClockText;
inline graphics::Surface ClockPicture;
inline uint32_t ClockRenders = 0;  // how often the clock picture was made

// The clock's picture string when the user has none: the system's time format (the
// locale's) without its seconds and its AM/PM marker. Read at the first refresh that needs
// it; tests set it.
inline std::u16string SystemClockPicture;
// A time picture without its seconds and AM/PM fields and the separators that join them
// to the rest: "hh:mm:ss tt" gives "hh:mm", "tt h:mm" gives "h:mm".
std::u16string WithoutSecondsAndMarker(std::u16string_view picture);

// Set by the status bridge when the machine has no modem at all: the operator text and
// the signal bars are left out. Written on the bus thread, read on the UI thread.
inline std::atomic<bool> NoModem{false};

// The bridge that fills the phone state values of the local machine's registry from
// NetworkManager, BlueZ and ModemManager and posts the relayed state messages to the
// main window when they change. Start before ReadPhoneStatus; stop at shutdown.
void StartStatusBridge();
void StopStatusBridge();
// Reads every source again and posts what changed (the bridge's own handler; tests).
void RefreshStatusBridge();

// The wired headset: the jack switches of the kernel's input devices, followed from the
// bridge's start to its stop. They fill "Headset" and post 32807 when a plug goes in or
// out. UI thread.
void StartHeadsetJack();
void StopHeadsetJack();
// The folder of the input devices; empty for the system's (tests name their own).
inline std::string HeadsetJackFolder;

// ModemManager's access technologies as the cellular data system's code 0..7.
uint8_t CellSystemCodeOf(uint32_t accessTechnologies);

void ReadPhoneStatus();
void ReadOperatorText();
// Formats the local time and re-renders the clock when the text changed.
void RefreshClock();
// How long the clock's text stays as it is now: 1000 ms when it shows seconds, else until
// just after the next minute begins.
uint32_t MsUntilClockChanges();
// The time in a time picture: h and hh the hour on 12 hours, H and HH on 24 hours, m and
// mm the minutes, s and ss the seconds (two letters: with a leading zero), t and tt the
// first letter or the whole of "AM"/"PM"; text in single quotes stands as it is, and two
// single quotes give one. Longer runs of a letter count as two. Anything else is copied.
// The result is cut to ClockTextLimit code units.
std::u16string FormatClock(const platform::LocalTime& time, std::u16string_view picture);
// The phone-state messages another application relays to the main window.
void OnPhoneStateMessage(uint32_t message, uintptr_t parameter);

}  // namespace qmv::device
