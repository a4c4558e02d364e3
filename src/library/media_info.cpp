#include "library/media_info.h"

namespace qmv::library {

bool CreateMediaInfoService() { return true; }
void CloseMediaInfoService() {}

}  // namespace qmv::library
