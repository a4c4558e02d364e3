// The life of the process: one instance, the window's creation, the fixed start-up order
// and the ten-step shutdown. UI thread only.
#pragma once

#include <cstdint>

#include "device/power.h"
#include "graphics/screen_size.h"
#include "library/album_list.h"
#include "playback/transport.h"

namespace qmv::app {

// The drawing area and its turns are the display's (graphics/screen_size.h).
using graphics::DisplayOrientation;
using graphics::DrawOrientation;
using graphics::ScreenHeight;
using graphics::ScreenWidth;
using playback::OsMinorVersion;
using device::BacklightOffSupported;
using device::SuspendKeepAliveMs;
inline uint32_t SavedPowerStateFlags = 0;
inline bool FirstShowPending = true;
inline int DisplayBackEnd = 2;      // 1 frame buffer, 2 streaming texture, 3 bitmap

// Screen thirds for the pointer gestures, and how many list rows fit.
inline int LeftThird = 0, RightThirdStart = 0, TopThird = 0, BottomThirdStart = 0;
using library::ALmaximum;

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
