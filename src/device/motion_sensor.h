// The motion sensor: orientation notifications from iio-sensor-proxy and shake detection
// from the IIO accelerometer.
//
// The orientation arrives on the system bus's thread, which writes it as the registry value
// "EventChanged" (local machine, "Software\HTC\HTCSensor\GSensor") and posts message 32828
// with it to the main window: 0x10 | code for a known hold, 0 when undefined. Codes: 0
// landscape with the left side up, 1 landscape right side up, 2 upright, 3 upside down.
#pragma once

#include <cstdint>
#include <string_view>

namespace qmv::device {

inline bool SensorPresent = false;
inline uint8_t SensorOrientation = 255;  // 255: unknown
inline uint8_t PendingOrientation = 255;

constexpr uint32_t SensorNotificationMessage = 32828;
constexpr uint32_t SensorOrientationTimer = 1045;
constexpr uint32_t ShakePollTimer = 1047;

// Shake detection state; the polling thread's own.
struct ShakeState {
    int32_t referenceA = 0;
    int32_t referenceB = 0;
    uint32_t hits = 0;
    uint32_t lastShakeTick = 0;
};
inline ShakeState Shake;

// True when iio-sensor-proxy reports an accelerometer.
bool SensorServiceExists();
// Window creation: the sensor service, its notification and the shake-polling thread.
void StartSensor();
// Shutdown: the polling thread, the library and the service.
void StopSensor();

void OnSensorNotification(uintptr_t value);
// Timer 1045: applies the orientation the notification asked for.
void OnSensorOrientationTimer();
// Timer 1047: lets the shake-polling thread start sampling.
void OnShakePollTimer();
// Turns the user interface from one drawing orientation to another (a display-setting
// change on machines without the sensor).
void ChangeOrientation(int fromOrientation, int toOrientation);
// Told when the display turned (without the sensor); app hands the screens' answer to it
// at start-up. Null: a turn changes nothing.
inline void (*DisplayTurned)(int fromOrientation, int toOrientation) = nullptr;

// The registry value for iio-sensor-proxy's AccelerometerOrientation.
uint32_t OrientationValue(std::string_view accelerometerOrientation);
// -179..180 from 0..359.
int32_t NormaliseAngle(int32_t degrees);
// One detection step for a sample's angles A and B (0..359) at tick now: true for an
// accepted shake. Skipped (false, nothing changes) while paused or dark.
bool IsShake(ShakeState& state, int32_t angleA, int32_t angleB, uint32_t now);

}  // namespace qmv::device
