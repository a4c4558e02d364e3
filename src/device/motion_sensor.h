// The phone maker's motion sensor: orientation notifications and shake detection.
#pragma once

#include <cstdint>

namespace qmv::device {

inline bool SensorPresent = false;
inline uint8_t SensorOrientation = 255;  // 255: unknown

// True when the sensor service announces itself in the registry.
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
// Turns the user interface from one drawing orientation to another.
void ChangeOrientation(int fromOrientation, int toOrientation);
// Told when the display turned (without the sensor); app hands the screens' answer to it
// at start-up. Null: a turn changes nothing.
inline void (*DisplayTurned)(int fromOrientation, int toOrientation) = nullptr;

}  // namespace qmv::device
