#include "library/album_list.h"

namespace qmv::library {

void BuildDisplayList() {}
void ClearDisplayList() {}
void RestoreLastTrack() {}

}  // namespace qmv::library
