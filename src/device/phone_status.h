// The values behind the status bar's symbols: profile, radios, headset, data, the clock.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::device {

// Numbers of the symbols shown in the connection strip; 0 = nothing.
inline uint8_t StatusSlots[5] = {0, 0, 0, 0, 0};
inline uint8_t CellSystemCode = 0;
inline uint8_t SignalBars = 0;
inline std::u16string ClockText;

void ReadPhoneStatus();
void ReadOperatorText();
// Formats the local time and re-renders the clock when the text changed.
void RefreshClock();
// The phone-state messages another application relays to the main window.
void OnPhoneStateMessage(uint32_t message, uintptr_t parameter);

}  // namespace qmv::device
