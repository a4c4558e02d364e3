// Durations and tags of music files without decoding them; shared by the UI thread and
// the cover worker.
#pragma once

namespace qmv::library {

bool CreateMediaInfoService();
void CloseMediaInfoService();

}  // namespace qmv::library
