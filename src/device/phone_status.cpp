#include "device/phone_status.h"

namespace qmv::device {

void ReadPhoneStatus() {}
void ReadOperatorText() {}
void RefreshClock() {}
void OnPhoneStateMessage(uint32_t, uintptr_t) {}

}  // namespace qmv::device
