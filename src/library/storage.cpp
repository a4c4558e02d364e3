#include "library/storage.h"

namespace qmv::library {

std::u16string FindDefaultMusicFolder() {
    return {};  // the storage probing comes with the library scan
}

std::u16string FolderPartOf(std::u16string_view path) {
    size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return std::u16string(path);
    if (slash == 0) return u"\\";
    return std::u16string(path.substr(0, slash));
}

}  // namespace qmv::library
