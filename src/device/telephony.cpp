#include "device/telephony.h"

namespace qmv::device {

bool StartTelephony(std::u16string_view) {
    return false;  // no call monitoring yet
}

void StopTelephony() {}

}  // namespace qmv::device
