/*
 * Reads files as raw bytes and gathers a folder's whole content into a sorted map that tests can
 * compare.
 */
#include "support/files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qmv::test {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, hence the empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, std::string> FolderTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    // Checked first because the iterator would throw on a missing folder.
    if (!fs::exists(folder)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        tree[name] = entry.is_directory() ? std::string("dir") : ReadWholeFile(entry.path().string());
    }
    return tree;
}

}  // namespace qmv::test
