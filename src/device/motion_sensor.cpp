#include "device/motion_sensor.h"

#include "config/log.h"
#include "config/settings.h"
#include "platform/registry.h"

namespace qmv::device {

namespace {
// The service and library calls of the sensor; no sensor is reachable yet, so they
// report failure and nothing is started.
int StartSensorService(uint32_t& notificationValue) {
    notificationValue = 0;
    return 0;
}
int StopSensorService() { return 0; }
int OpenSensorLibrary() { return 0; }
}  // namespace

bool SensorServiceExists() {
    using namespace platform;
    RegistryKey key = OpenRegistryKey(Hive::LocalMachine, u"Software\\HTC\\HTCSensor\\GSensor", false);
    if (!key) return false;
    bool present = QueryRegistryValue(key, u"EventChanged").has_value();
    CloseRegistryKey(key);
    return present;
}

void StartSensor() {
    int serviceResult = 0;
    uint32_t notificationValue = 0;
    if (SensorPresent) {
        serviceResult = StartSensorService(notificationValue);
        SensorOrientation = static_cast<uint8_t>(notificationValue & 0x0F);
    }
    int libraryResult = 0;
    if (config::ShakeAction != 0) libraryResult = OpenSensorLibrary();
    config::LogLine(u"Init GSensor %d(%d) %d", serviceResult, notificationValue, libraryResult);
}

void StopSensor() {
    if (!SensorPresent) return;
    int stopped = StopSensorService();
    config::LogLine(u"Close GSensor %d %d", stopped, 0);
}

void OnSensorNotification(uintptr_t) {}
void OnSensorOrientationTimer() {}
void OnShakePollTimer() {}
void ChangeOrientation(int fromOrientation, int toOrientation) {
    if (DisplayTurned) DisplayTurned(fromOrientation, toOrientation);
}

}  // namespace qmv::device
