/*
 * Renames library files between .mlb and .bak, in a fixed device folder and in the metadata folder
 * of the music storage. Hiding and restoring are the same moves with the names swapped, and an
 * absent source is passed over.
 */
#include "playback/media_library_files.h"

#include <string>

#include "config/log.h"
#include "library/storage.h"
#include "platform/files.h"

namespace qmv::playback {

namespace {

constexpr std::u16string_view DeviceLibrary = u"\\Application Data\\Microsoft\\Media Player\\XMEMediaLibrary.mlb";
constexpr std::u16string_view DeviceLibraryAside = u"\\Application Data\\Microsoft\\Media Player\\XMEMediaLibrary.bak";

std::u16string StorageLibrary(std::u16string_view extension) {
    std::u16string folder = library::FindDefaultMusicFolder();
    // With the root kept, the path would begin with two backslashes; cleared, it becomes
    // \MSMETADATA\XMEMediaLibrary.mlb.
    if (folder == u"\\") folder.clear();
    return folder + u"\\MSMETADATA\\XMEMediaLibrary." + std::u16string(extension);
}

// Moves `from` to `to` when `from` exists (tested by opening it for reading).
void MoveWhenPresent(const std::u16string& from, const std::u16string& to) {
    // The opened file is a temporary that is destroyed at the end of this statement, before the
    // move.
    bool exists = platform::File::Open(from, platform::File::Mode::Read).IsOpen();
    config::DebugLog(u"%s %d", from, exists ? 1 : 0);
    if (exists) platform::MoveFile(from, to);  // a failed move leaves both files as they are
}

}  // namespace

void HideMediaLibrary() {
    MoveWhenPresent(std::u16string(DeviceLibrary), std::u16string(DeviceLibraryAside));
    MoveWhenPresent(StorageLibrary(u"mlb"), StorageLibrary(u"bak"));
}

void RestoreMediaLibrary() {
    MoveWhenPresent(std::u16string(DeviceLibraryAside), std::u16string(DeviceLibrary));
    MoveWhenPresent(StorageLibrary(u"bak"), StorageLibrary(u"mlb"));
}

}  // namespace qmv::playback
