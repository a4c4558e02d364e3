// Files as tests read them back: one file's bytes, and every entry below a folder.
#pragma once

#include <map>
#include <string>

namespace qmv::test {

// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Every entry below a folder by its relative name: folders as "dir", files with their bytes;
// empty when the folder is not there. Two trees compare equal when nothing below was added,
// removed or changed.
std::map<std::string, std::string> FolderTree(const std::string& folder);

}  // namespace qmv::test
