#include "library/storage.h"

#include <algorithm>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "platform/folder_enumeration.h"
#include "platform/registry.h"
#include "platform/threads.h"

namespace qmv::library {

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The case mapping of names, ASCII without the call.
char16_t FoldUnit(char16_t c) { return c < 0x80 ? AsciiLower(c) : platform::LowerCaseUnit(c); }

// The length of JoinPath(folder, name) without building it.
size_t JoinedLength(std::u16string_view folder, std::u16string_view name) {
    return (folder == u"\\" ? 0 : folder.size()) + 1 + name.size();
}

// The "Folder" value of a storage profile, when it can be read and, with its leading
// backslash, makes a path of at most 259 characters.
std::u16string StorageProfileFolder(std::u16string_view profileKey) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, profileKey, false);
    if (!key) return {};
    std::optional<std::u16string> value = platform::QueryRegistryString(key, u"Folder");
    platform::CloseRegistryKey(key);
    if (!value || value->empty() || value->size() + 1 > MaxPathLength) return {};
    return *value;
}

// Opens a folder for enumeration: nothing when its pattern would not fit a path buffer.
platform::FolderEnumeration OpenFolder(std::u16string_view folder, std::u16string_view pattern) {
    if (pattern.size() > MaxPathLength) return {};
    return platform::FolderEnumeration(folder);
}

// A file, not a folder, with a music file's name. Hidden and system files count.
bool IsMusicFile(const platform::FolderEntry& entry) { return !entry.isFolder && IsMusicFileName(entry.name); }

bool IsVisibleSubfolder(const platform::FolderEntry& entry) { return entry.isFolder && !entry.isHidden; }

// The music files directly in `folder`, appended to `target` unsorted; with `logged` the
// scan's own log lines.
int32_t AppendFolderTracks(std::u16string_view folder, TrackList& target, bool logged) {
    std::u16string pattern = EnumerationPattern(folder);
    if (logged) config::DebugLog(u"search:%s", pattern);
    platform::FolderEnumeration entries = OpenFolder(folder, pattern);
    int32_t count = 0;
    platform::FolderEntry entry;
    while (entries.Next(entry)) {
        if (!IsMusicFile(entry) || JoinedLength(folder, entry.name) > MaxPathLength) continue;
        std::u16string path = JoinPath(folder, entry.name);
        if (logged) config::DebugLog(u"mf:%s", path);
        target.push_back(std::move(path));
        ++count;
    }
    return count;
}

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::LowerCaseUnit(a[i]) != platform::LowerCaseUnit(b[i])) return false;
    return true;
}

}  // namespace

std::u16string FindDefaultMusicFolder() {
    for (std::u16string_view profile : StorageProfileKeys) {
        std::u16string value = StorageProfileFolder(profile);
        if (value.empty()) continue;
        std::u16string folder = u"\\" + value;
        if (FolderHasEntries(folder)) return folder;
    }
    std::u16string music = platform::UserMusicFolder();
    if (!music.empty()) return music;
    return u"\\";  // no music folder on this device: the whole device
}

std::u16string FolderPartOf(std::u16string_view path) {
    size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return std::u16string(path);
    if (slash == 0) return u"\\";
    return std::u16string(path.substr(0, slash));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path;
    path.reserve(JoinedLength(folder, name));
    if (folder != u"\\") path = folder;
    path += u'\\';
    path += name;
    return path;
}

std::u16string EnumerationPattern(std::u16string_view folder) { return JoinPath(folder, u"*"); }

bool IsMusicFileName(std::u16string_view name) {
    if (name.size() < 4) return false;
    std::u16string_view end = name.substr(name.size() - 4);
    if (end[0] == u'.') {
        char16_t a = AsciiLower(end[1]), b = AsciiLower(end[2]), c = AsciiLower(end[3]);
        if (a == u'm' && b == u'p' && (c == u'2' || c == u'3')) return true;
        if (a == u'w' && b == u'm' && c == u'a') return true;
        if (a == u'w' && b == u'a' && c == u'v') return true;
    }
    return MoreFormatsExtensionLength(name) != 0;
}

size_t MoreFormatsExtensionLength(std::u16string_view name) {
    if (!config::MoreFormats) return 0;
    for (std::u16string_view extension : {u".flac", u".ogg", u".oga", u".opus", u".m4a", u".aac"}) {
        if (name.size() < extension.size()) continue;
        std::u16string_view end = name.substr(name.size() - extension.size());
        bool same = true;
        for (size_t i = 0; i < end.size() && same; ++i) same = AsciiLower(end[i]) == extension[i];
        if (same) return extension.size();
    }
    return 0;
}

std::u16string TitleFromFileName(std::u16string_view path) {
    std::u16string_view name = path.substr(path.find_last_of(u'\\') + 1);
    size_t extension = MoreFormatsExtensionLength(name);
    if (extension == 0) extension = 4;  // the four-letter names, and any other: the last four units
    return std::u16string(name.substr(0, name.size() >= extension ? name.size() - extension : 0));
}

bool FolderHasEntries(std::u16string_view folder) {
    std::u16string pattern = EnumerationPattern(folder);
    platform::FolderEnumeration entries = OpenFolder(folder, pattern);
    platform::FolderEntry entry;
    return entries.Next(entry);
}

bool HasVisibleSubfolder(std::u16string_view folder) {
    if (SameTextIgnoringCase(folder, u"\\windows")) return true;
    std::u16string pattern = EnumerationPattern(folder);
    config::DebugLog(u"check subfolder:%s|%s", folder, pattern);
    // A link back to this folder or above it leads nowhere new: it is no subfolder.
    platform::FolderWalk walk;
    walk.MeetFoldersAbove(folder);
    platform::FolderEnumeration entries;
    bool found = false;
    if (pattern.size() <= MaxPathLength && walk.Enter(folder, entries)) {
        platform::FolderEntry entry;
        while (!found && entries.Next(entry))
            found = IsVisibleSubfolder(entry) && JoinedLength(folder, entry.name) <= MaxPathLength &&
                    walk.Visit(JoinPath(folder, entry.name));
    }
    entries.Close();
    config::DebugLog(u"%d", found ? 1 : 0);
    return found;
}

namespace {

// One album folder found by the full scan, with the music files the walk met in it, in
// enumeration order.
struct ScannedAlbum {
    std::u16string folder;
    TrackList tracks;
};

// The album-folder walk. Without `albums` it appends to AlbumFolderList and stops testing a
// folder's names at its first music file. With `albums` (the full scan) it appends there
// and keeps every music file of an album folder as well, so that the scan need not
// enumerate each album a second time. `walk` keeps it out of folders it has met: links that
// loop would otherwise multiply the folders until the path length runs out. Subfolders that
// are links go to `linked`, for later. A folder met in `parent`'s enumeration is opened
// from it, by its name.
int32_t WalkAlbumFolders(std::u16string_view folder, std::vector<ScannedAlbum>* albums, platform::FolderWalk& walk,
                         std::vector<std::u16string>* linked, const platform::FolderEnumeration* parent = nullptr) {
    std::u16string pattern = EnumerationPattern(folder);
    config::DebugLog(u"ds:%s", pattern);
    platform::FolderEnumeration entries;
    if (pattern.size() > MaxPathLength) return 0;
    if (!(parent ? walk.EnterChild(*parent, folder, entries) : walk.Enter(folder, entries))) return 0;
    int32_t count = 0;
    bool isAlbum = false;  // once a music file is met, names are no longer tested
    size_t album = 0;      // this folder's record in `albums`
    platform::FolderEntry entry;
    while (entries.Next(entry)) {
        if ((!isAlbum || albums) && IsMusicFile(entry) && JoinedLength(folder, entry.name) <= MaxPathLength) {
            if (!isAlbum) {
                if (albums) {
                    album = albums->size();
                    albums->push_back(ScannedAlbum{std::u16string(folder), {}});
                } else {
                    AlbumFolderList.emplace_back(folder);
                }
                config::DebugLog(u"sf:%s", folder);
                ++count;
                isAlbum = true;
            }
            if (albums) (*albums)[album].tracks.push_back(JoinPath(folder, entry.name));
            continue;
        }
        if (!IsVisibleSubfolder(entry)) continue;
        if (JoinedLength(folder, entry.name) > MaxPathLength) continue;
        std::u16string subfolder = JoinPath(folder, entry.name);
        if (linked && entry.isLink) {
            linked->push_back(std::move(subfolder));
            continue;
        }
        config::DebugLog(u"s:%s", subfolder);
        count += WalkAlbumFolders(subfolder, albums, walk, linked, &entries);
    }
    return count;
}

// A walk from `root` that never climbs above it either. Folders reached through links are
// walked after the real tree, so a folder that has a real name below the root is found
// under it rather than under a link's name.
int32_t WalkFrom(std::u16string_view root, std::vector<ScannedAlbum>* albums) {
    platform::FolderWalk walk;
    walk.MeetFoldersAbove(root);
    std::vector<std::u16string> linked;
    int32_t count = WalkAlbumFolders(root, albums, walk, &linked);
    for (size_t i = 0; i < linked.size(); ++i) {  // the list grows with links met on the way
        std::u16string subfolder = std::move(linked[i]);
        config::DebugLog(u"s:%s", subfolder);
        count += WalkAlbumFolders(subfolder, albums, walk, &linked);
    }
    return count;
}

}  // namespace

int32_t CollectAlbumFolders(std::u16string_view folder) { return WalkFrom(folder, nullptr); }

int32_t ListFolderTracks(std::u16string_view folder, TrackList& target) {
    return AppendFolderTracks(folder, target, false);
}

namespace {

// The scan begun ahead: its thread, its root and, once the thread has ended, its result.
struct ScanAhead {
    platform::Thread thread;
    std::u16string root;
    LibraryScan result;
    bool begun = false;
};
ScanAhead Ahead;

// The scan begun ahead for `root`, waited for; false when none was (or it was for another
// root, whose result is dropped).
bool TakeScanAhead(std::u16string_view root, LibraryScan& scan) {
    if (!Ahead.begun) return false;
    Ahead.thread.Join();  // its writes to the result are seen from here on
    Ahead.begun = false;
    const bool same = Ahead.root == root;
    if (same) scan = std::move(Ahead.result);
    Ahead.result = LibraryScan{};
    return same;
}

}  // namespace

bool BeginScanAhead(std::u16string_view root) {
    if (config::DebugOn || Ahead.begun) return false;
    Ahead.root = root;
    Ahead.result = LibraryScan{};
    // The thread reads only the settings, which nothing changes while it runs, and writes
    // only its own result.
    Ahead.begun = Ahead.thread.Start([root = Ahead.root] { ScanTree(root, Ahead.result); });
    return Ahead.begun;
}

int32_t ScanLibrary(std::u16string_view root) {
    LibraryScan scan;
    if (!TakeScanAhead(root, scan)) ScanTree(root, scan);
    AlbumFolderList = std::move(scan.albumFolders);
    LibraryTrackList.splice(LibraryTrackList.end(), scan.tracks);
    AlbumCount = scan.albums;
    LibraryTrackCount = scan.total;
    return scan.total;
}

void ScanTree(std::u16string_view root, LibraryScan& scan) {
    scan = LibraryScan{};
    std::vector<ScannedAlbum> albums;
    scan.albums = WalkFrom(root, &albums);
    // The same stable order as SortPaths on AlbumFolderList, the tracks moving with their
    // album. The records stay where they are (moving one touches its list's nodes); their
    // order is sorted.
    std::vector<ScannedAlbum*> order;
    order.reserve(albums.size());
    for (ScannedAlbum& album : albums) order.push_back(&album);
    std::stable_sort(order.begin(), order.end(),
                     [](const ScannedAlbum* a, const ScannedAlbum* b) { return PathLess(a->folder, b->folder); });
    int32_t total = 0;
    for (ScannedAlbum* next : order) {
        ScannedAlbum& album = *next;
        scan.albumFolders.push_back(album.folder);
        if (config::DebugOn) {  // not a pass over every track for nothing
            config::DebugLog(u"search:%s", EnumerationPattern(album.folder));
            for (const std::u16string& track : album.tracks) config::DebugLog(u"mf:%s", track);
        }
        auto found = static_cast<int32_t>(album.tracks.size());
        if (found > 0) {
            // SortPaths' order: every track starts with the album's folder, so only what
            // follows it is compared.
            const size_t shared = album.folder.size();
            album.tracks.sort([shared](const std::u16string& a, const std::u16string& b) {
                return PathLess(std::u16string_view(a).substr(shared), std::u16string_view(b).substr(shared));
            });
            scan.tracks.splice(scan.tracks.end(), album.tracks);
        }
        total += found;
    }
    scan.total = total;
}

int32_t BuildBrowseList() {
    BrowseList.clear();
    int32_t rows = 0;
    // A link back to this folder or above it would only lead round in a circle, and two
    // links to one folder make one row.
    platform::FolderWalk walk;
    walk.MeetFoldersAbove(BrowseFolder);
    platform::FolderEnumeration entries;
    if (EnumerationPattern(BrowseFolder).size() <= MaxPathLength) walk.Enter(BrowseFolder, entries);
    platform::FolderEntry entry;
    std::vector<std::u16string> links;  // visited after the real folders, which keep their names
    while (entries.Next(entry)) {
        if (!IsVisibleSubfolder(entry)) continue;
        // A row whose child folder could not be named is left out.
        if (JoinPath(BrowseFolder, entry.name).size() > MaxPathLength) continue;
        if (entry.isLink) {
            links.push_back(entry.name);
            continue;
        }
        if (!walk.Visit(JoinPath(BrowseFolder, entry.name))) continue;
        BrowseList.push_back(u"\\" + entry.name);
        ++rows;
    }
    entries.Close();
    for (const std::u16string& name : links) {
        if (!walk.Visit(JoinPath(BrowseFolder, name))) continue;
        BrowseList.push_back(u"\\" + name);
        ++rows;
    }
    SortPaths(BrowseList);
    BrowseList.push_front(BrowseFolder);
    return rows + 1;
}

bool PathLess(std::u16string_view a, std::u16string_view b) {
    size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) continue;  // the same unit maps the same way
        char16_t x = FoldUnit(a[i]);
        char16_t y = FoldUnit(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void SortPaths(TrackList& paths) {
    // The list's own sort is a merge sort and keeps equal elements in their order.
    paths.sort([](const std::u16string& a, const std::u16string& b) { return PathLess(a, b); });
}

}  // namespace qmv::library
