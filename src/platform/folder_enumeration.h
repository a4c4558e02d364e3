// Listing the entries of a folder named by device path, the case mapping that names are
// compared with, and the user's own music folder.
//
// Entries come in the file system's own order. "." and ".." are never reported, nor are
// host names that hold a backslash or are not valid UTF-8 (no device path could name
// them). A name that begins with "." is hidden. Symbolic links report what they point to.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qmv::platform {

struct FolderEntry {
    std::u16string name;  // the entry's own name, no folder
    bool isFolder = false;
    bool isHidden = false;
    bool isLink = false;  // a symbolic link (isFolder tells what it points to)
};

// Which folder of the host a path reaches: two paths (through links, bind mounts) name the
// same folder exactly when both numbers agree.
struct FolderId {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FolderId&) const = default;
};

// One open enumeration of a folder. Moves, never copies; closes itself.
class FolderEnumeration {
public:
    FolderEnumeration() = default;
    // Opens the folder; IsOpen() is false when the path is longer than 259 characters,
    // names no folder, or cannot be read.
    explicit FolderEnumeration(std::u16string_view devicePath);
    // Opens the folder that `parent` reported last, found from the open parent by its name
    // (no lookup of the whole path, which a walk down a tree would pay at every folder).
    // devicePath is its device path, the parent's joined with the name: a path that the
    // device mounts apart is opened by that path instead.
    FolderEnumeration(const FolderEnumeration& parent, std::u16string_view devicePath);
    ~FolderEnumeration();
    FolderEnumeration(FolderEnumeration&& other) noexcept;
    FolderEnumeration& operator=(FolderEnumeration&& other) noexcept;
    FolderEnumeration(const FolderEnumeration&) = delete;
    FolderEnumeration& operator=(const FolderEnumeration&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The open folder's identity; false when it is not open.
    bool Identify(FolderId& id) const;
    // The next entry; false when the entries have run out (or the folder is not open).
    bool Next(FolderEntry& entry);
    void Close();

private:
    // Opens the folder `name` in folderFd (or AT_FDCWD); reads nothing yet.
    void OpenAt(int folderFd, const char* name);
    bool Refill();

    int fd_ = -1;       // the open folder; its entries are read in blocks into buffer_
    std::unique_ptr<char[]> buffer_;
    size_t filled_ = 0;  // bytes of entries in buffer_
    size_t offset_ = 0;  // where the next entry starts
    std::string last_;   // the host name of the entry Next reported last
};

// One walk down a folder tree, shared by everything that descends through folders. A
// folder is entered only when the walk has not met it yet: links that loop (to ".", to
// "..", two folders linked to each other) end at once, since every folder on the way down
// has been met, and a folder reached under two names is walked once, under the first.
class FolderWalk {
public:
    // Counts every folder above `devicePath` as met, so that a walk starting there never
    // climbs back up through a link to "..". A folder that cannot be reached counts as
    // nothing.
    void MeetFoldersAbove(std::u16string_view devicePath);
    // Opens the folder as the walk's next one; false, with `folder` closed, when it cannot be
    // opened or the walk has met it before.
    bool Enter(std::u16string_view devicePath, FolderEnumeration& folder);
    // Enter for the folder that `parent` reported last, at devicePath (the parent's path
    // joined with its name), opened from the parent.
    bool EnterChild(const FolderEnumeration& parent, std::u16string_view devicePath, FolderEnumeration& folder);
    // Marks the folder as met without enumerating it; false when it cannot be reached or was
    // met before.
    bool Visit(std::u16string_view devicePath);

private:
    bool Meet(const FolderId& id) { return met_.insert(id).second; }
    std::set<FolderId> met_;
};

// Every entry of the folder, in enumeration order; false (and no entries) when the folder
// cannot be enumerated.
bool ListFolder(std::u16string_view devicePath, std::vector<FolderEntry>& entries);
std::vector<FolderEntry> ListFolder(std::u16string_view devicePath);

// The wide-character case mapping of names: every letter that has a lower-case form is
// mapped to it, in the whole Basic Multilingual Plane; other code units stay as they are.
char16_t LowerCaseUnit(char16_t unit);

// The user's music folder as a device path: XDG_MUSIC_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Music. Whether it exists is
// not checked. Empty when it lies outside the device root or its path is too long.
std::u16string UserMusicFolder();

}  // namespace qmv::platform
