// The life of the process: one instance, the window's creation, the fixed start-up order
// and the ten-step shutdown. UI thread only.
#pragma once

#include <cstdint>

namespace qmv::app {

inline int ScreenWidth = 0;   // drawing area after the orientation rules
inline int ScreenHeight = 0;
inline int DisplayOrientation = 0;  // the system's rotation: 0, 1 (90), 2 (180), 4 (270)
inline int DrawOrientation = 0;     // the rotation the program draws in
inline uint32_t OsMinorVersion = 2;
inline bool BacklightOffSupported = false;
inline uint32_t SuspendKeepAliveMs = 998000;
inline uint32_t SavedPowerStateFlags = 0;
inline bool FirstShowPending = true;
inline int DisplayBackEnd = 2;      // 1 frame buffer, 2 streaming texture, 3 bitmap

// Screen thirds for the pointer gestures, and how many list rows fit.
inline int LeftThird = 0, RightThirdStart = 0, TopThird = 0, BottomThirdStart = 0;
inline int ALmaximum = 0;

// True when the process should go on to the message loop; false with `exitCode` set when
// it is done (another instance was brought to the front, or the window failed).
bool PreMessageLoop(int& exitCode);
bool StartUp();
void FirstShow();
// Window creation after StartUp: the cover worker, the power thread, the sensor.
bool StartWorkers();
// Runs once, however often it is called.
void ShutDown();
bool ShutDownDone();

// The suspend keep-alive interval from the platform's time-outs in seconds (0 = missing).
uint32_t KeepAliveFromTimeouts(uint32_t batterySeconds, uint32_t externalSeconds);

// For tests: everything back to its state before start-up.
void ResetApplicationState();

}  // namespace qmv::app
