// Feeds arbitrary UTF-16 text to the path helpers: splitting a path into folder and name,
// joining, the music-file test and the path order with its stable sort. Nothing may crash
// or read outside its string, and each result must keep the properties the library relies
// on: the folder and the name are parts of the path, the order is a strict weak order, and
// the sort is the stable sort by it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/album_list.h"
#include "library/storage.h"

namespace {

using qmv::library::PathLess;

// The bytes as little-endian code units, split at every zero unit into paths; a few
// interesting units are made more likely by mapping small byte pairs onto them.
std::vector<std::u16string> SplitPaths(const uint8_t* data, size_t size) {
    static constexpr char16_t Common[] = {u'\\', u'.', u'a', u'A', u'm', u'p', u'3', u' ', u'[', u'_', 0xC9, 0xE9};
    std::vector<std::u16string> paths(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (data[i + 1] == 0xFF && data[i] < sizeof Common / sizeof Common[0]) unit = Common[data[i]];
        if (unit == 0) {
            if (paths.size() < 64) paths.emplace_back();
            continue;
        }
        paths.back().push_back(unit);
    }
    return paths;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The music-file test written out another way.
bool ExpectedMusicName(std::u16string_view name) {
    auto endsWith = [&](std::u16string_view extension) {
        if (name.size() < extension.size()) return false;
        std::u16string end;
        for (char16_t c : name.substr(name.size() - extension.size())) end.push_back(AsciiLower(c));
        return end == extension;
    };
    for (std::u16string_view extension : {u".mp3", u".mp2", u".wma", u".wav"})
        if (endsWith(extension)) return true;
    // The setting MoreFormats is on (its default) in this program.
    for (std::u16string_view extension : {u".flac", u".ogg", u".oga", u".opus", u".m4a", u".aac"})
        if (endsWith(extension)) return true;
    return false;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckOnePath(const std::u16string& path) {
    using namespace qmv::library;

    std::u16string folder = FolderOfPath(path);
    Require(!folder.empty() && folder.size() <= MaxPathLength);
    // Either the root, or a part of the path that ends just before one of its backslashes.
    if (folder != u"\\") {
        Require(folder.size() >= 2 && folder.size() < path.size());
        Require(std::u16string_view(path).substr(0, folder.size()) == folder && path[folder.size()] == u'\\');
    }

    std::u16string name = NameOfPath(path);
    Require(name.size() <= path.size());
    Require(path.empty() || std::u16string_view(path).substr(path.size() - name.size()) == name);
    Require(name.find(u'\\') == std::u16string::npos);

    std::u16string part = FolderPartOf(path);
    Require(part.size() <= path.size() || part == u"\\");

    std::u16string joined = JoinPath(path, name);
    Require(joined.size() == (path == u"\\" ? 0 : path.size()) + 1 + name.size());
    Require(joined.ends_with(name) && joined[joined.size() - name.size() - 1] == u'\\');
    Require(EnumerationPattern(path) == JoinPath(path, u"*"));

    Require(IsMusicFileName(path) == ExpectedMusicName(path));
    Require(IsMusicFileName(name) == ExpectedMusicName(name));

    Require(!PathLess(path, path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qmv::library;
    std::vector<std::u16string> paths = SplitPaths(data, size);
    for (const std::u16string& path : paths) CheckOnePath(path);

    // A strict weak order: irreflexive, asymmetric, transitive, and incomparability is
    // transitive too (checked on every triple of a small set).
    size_t n = std::min<size_t>(paths.size(), 12);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            bool ij = PathLess(paths[i], paths[j]);
            Require(!(ij && PathLess(paths[j], paths[i])));
            for (size_t k = 0; k < n; ++k) {
                bool jk = PathLess(paths[j], paths[k]);
                if (ij && jk) Require(PathLess(paths[i], paths[k]));
                bool ijEqual = !ij && !PathLess(paths[j], paths[i]);
                bool jkEqual = !jk && !PathLess(paths[k], paths[j]);
                if (ijEqual && jkEqual) Require(!PathLess(paths[i], paths[k]) && !PathLess(paths[k], paths[i]));
            }
        }
    }

    // SortPaths is the stable sort by PathLess.
    TrackList list(paths.begin(), paths.end());
    SortPaths(list);
    std::vector<std::u16string> expected = paths;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const std::u16string& a, const std::u16string& b) { return PathLess(a, b); });
    Require(list.size() == expected.size() && std::equal(list.begin(), list.end(), expected.begin()));
    return 0;
}
