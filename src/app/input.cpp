#include "app/input.h"

#include "app/main_window.h"
#include "device/power.h"

namespace qmv::app {

void OnPointerMessage(uint32_t message, intptr_t) {
    if (message == platform::msg::ButtonUp) device::RestartBacklightTimers();
}

void OnKeyDown(uint32_t) { device::RestartBacklightTimers(); }

void OnKeyUp(uint32_t) {}

void KineticStep() {}

void StopKineticScrolling() {}

}  // namespace qmv::app
