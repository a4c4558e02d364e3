// The folder and name parts of a path, on their own so that what needs only them (the
// probe tool's scan) links nothing of the album table.
#include <algorithm>

#include "library/album_list.h"
#include "library/storage.h"

namespace qmv::library {

std::u16string FolderOfPath(std::u16string_view path) {
    std::u16string folder(path.substr(0, std::min(path.size(), MaxPathLength)));
    for (size_t i = folder.size(); i-- > 2;) {
        if (folder[i] == u'\\') {
            folder.resize(i);
            return folder;
        }
    }
    return u"\\";
}

std::u16string NameOfPath(std::u16string_view path) {
    size_t slash = path.rfind(u'\\');
    if (slash != std::u16string_view::npos && slash >= 1) return std::u16string(path.substr(slash + 1));
    return path.empty() ? std::u16string() : std::u16string(path.substr(1));
}

}  // namespace qmv::library
