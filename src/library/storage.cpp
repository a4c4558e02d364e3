#include "library/storage.h"

namespace qmv::library {

std::u16string FindDefaultMusicFolder() {
    return {};  // the storage probing comes with the library scan
}

}  // namespace qmv::library
