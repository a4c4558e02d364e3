// Following phone calls: playback pauses for a call and resumes after it.
#pragma once

#include <string_view>

namespace qmv::device {

bool StartTelephony(std::u16string_view applicationName);
void StopTelephony();

}  // namespace qmv::device
