// Where music is looked for and how folders are walked into the library's lists.
//
// A folder that directly holds at least one music file is an album; its tracks are the
// music files directly inside it. Everything here runs on the UI thread, synchronously.
// Paths are device paths: absolute, backslash-separated, at most 259 characters, "\"
// alone being the root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/album_list.h"

namespace qmv::library {

inline constexpr size_t MaxPathLength = 259;

inline std::u16string MusicRoot;            // the folder whose tree is the library
inline std::u16string BrowseFolder;         // the folder the folder browser shows
inline std::u16string BrowseFolderAtStart;  // BrowseFolder as start-up derived it

// The storage profiles whose "Folder" value names the storage card, in the order tried.
inline constexpr std::u16string_view StorageProfileKeys[] = {
    u"System\\StorageManager\\Profiles\\SDMemory",
    u"System\\StorageManager\\Profiles\\SDMMC",
    u"System\\StorageManager\\Profiles\\moviNAND",
};

// The music root used when none is configured: the first storage profile's folder that
// has entries, else the user's music folder, else "\".
std::u16string FindDefaultMusicFolder();

// The folder part of a path: everything before its last backslash, "\" when that is the
// leading one.
std::u16string FolderPartOf(std::u16string_view path);

// "\" + name below the root, otherwise folder + "\" + name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
// "\*" for the root, otherwise folder + "\*".
std::u16string EnumerationPattern(std::u16string_view folder);

// True for names ending in .mp3, .mp2, .wma or .wav, letters in either case; with the
// setting MoreFormats on also .flac, .ogg, .oga, .opus, .m4a and .aac.
bool IsMusicFileName(std::u16string_view name);
// The length of the name's extension, full stop included, when it is one of the formats
// MoreFormats adds and the setting is on; 0 otherwise.
size_t MoreFormatsExtensionLength(std::u16string_view name);
// The title a track without one gets: its file name without the extension. For the four
// original formats (and any other name) that is the name without its last four units.
std::u16string TitleFromFileName(std::u16string_view path);
// True when the folder's enumeration yields at least one entry.
bool FolderHasEntries(std::u16string_view folder);
// True when the folder has a subfolder that is not hidden; "\windows" always has one.
bool HasVisibleSubfolder(std::u16string_view folder);

// Appends every album folder of the tree below `folder` (itself included) to
// AlbumFolderList, in enumeration order; the number appended.
int32_t CollectAlbumFolders(std::u16string_view folder);
// Appends the path of every music file directly in `folder` to `target`, unsorted; the
// number appended.
int32_t ListFolderTracks(std::u16string_view folder, TrackList& target);
// Refills AlbumFolderList and appends every track of the tree to LibraryTrackList (which
// the caller empties first); sets AlbumCount and returns LibraryTrackCount. A scan of the
// same root begun ahead (BeginScanAhead) is waited for and taken instead of a walk.
int32_t ScanLibrary(std::u16string_view root);

// What a scan of a tree finds, before it becomes the library's lists.
struct LibraryScan {
    TrackList albumFolders;  // in path order
    TrackList tracks;        // albums in order, tracks in order within each
    int32_t albums = 0;
    int32_t total = 0;
};
// The scan of ScanLibrary into `scan`, touching none of the library's lists.
void ScanTree(std::u16string_view root, LibraryScan& scan);
// Begins the scan of `root` on a helper thread, for the ScanLibrary of the same root that
// follows (the start: the tree is walked while the skin and the first texts are made).
// Only while debug logging is off: the walk's log lines would otherwise come out of their
// place among the start's. False when it did not begin; ScanLibrary then walks itself.
bool BeginScanAhead(std::u16string_view root);
// Refills BrowseList from BrowseFolder; the number of rows, BrowseFolder's own included.
int32_t BuildBrowseList();

// Path order: code unit by code unit after case mapping; a prefix sorts first.
bool PathLess(std::u16string_view a, std::u16string_view b);
// Stable: paths that compare equal keep their order.
void SortPaths(TrackList& paths);

}  // namespace qmv::library
