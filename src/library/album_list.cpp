#include "library/album_list.h"

#include <algorithm>
#include <iterator>

#include "config/log.h"
#include "config/settings.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/scale.h"
#include "library/cover_worker.h"
#include "library/storage.h"
#include "platform/files.h"
#include "platform/folder_enumeration.h"
#include "platform/paths.h"
#include "platform/threads.h"

namespace qmv::library {

namespace {

// Albums the current table was built with: a rescan may change AlbumCount before the
// table is rebuilt, and the table must not be walked past its own records.
int32_t AlbumTableAlbums = 0;

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::LowerCaseUnit(a[i]) != platform::LowerCaseUnit(b[i])) return false;
    return true;
}

// Copies text into a fixed field, cut to leave room for the terminator.
template <size_t N>
void CopyField(char16_t (&field)[N], std::u16string_view text) {
    size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = u'\0';
}

void FillPlayQueue() {
    PlayQueue.clear();
    CurrentQueueEntry = nullptr;  // the entries it pointed into are gone
    for (const std::u16string& path : LibraryTrackList) PlayQueue.push_back(PlayQueueEntry{path, 0});
}

// Record 0's cover from what the skin handed over, or from the skin file when it has not.
void FillRecordZero(AlbumEntry& record) {
    const DefaultCoverSource& source = AlbumTableCover;
    if (source.picture) {
        FillDefaultCover(record, *source.picture, source.coverSize, source.openGl);
        return;
    }
    graphics::Surface picture;
    std::u16string path = platform::ProgramFolder() + std::u16string(DefaultCoverFile);
    if (graphics::LoadPicture(picture, graphics::MainScreen, std::u16string_view(path), graphics::FitNaturalSize, 0, 0))
        FillDefaultCover(record, picture, source.coverSize, source.openGl);
    else
        FillDefaultCover(record, graphics::Surface{}, source.coverSize, source.openGl);
    graphics::DestroySurface(picture);
}

}  // namespace

bool FillDefaultCover(AlbumEntry& record, const graphics::Surface& picture, int32_t coverSize, bool openGl) {
    // The ratios stay usable (a full square) when there is nothing to show.
    record.widthRatio = openGl ? 1.0f : 0.0f;
    record.heightRatio = openGl ? 1.0f : 0.0f;
    graphics::ReleaseSurface(record.cover, false);
    if (coverSize <= 0 || picture.width <= 0 || picture.height <= 0 || !graphics::HasPixels(picture)) return false;
    if (openGl) {
        if (!graphics::ScaleSurface(record.cover, picture, coverSize, coverSize, false)) return false;
        float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
        record.widthRatio = w >= h ? 1.0f : w / h;
        record.heightRatio = h >= w ? 1.0f : h / w;
        return true;
    }
    int64_t height = int64_t{picture.height} * coverSize / picture.width;
    if (height < 1) height = 1;
    if (height > INT32_MAX / 256) return false;
    return graphics::ScaleSurface(record.cover, picture, coverSize, static_cast<int32_t>(height), false);
}

void BuildDisplayList() {
    DisplayList.clear();
    // A large library is copied in two halves at once, the second on a helper thread: the
    // copy of every path is on the way to the first frame. Both only read the library list.
    constexpr size_t HalvedFrom = 8192;
    const size_t count = LibraryTrackList.size();
    TrackList tail;
    platform::Thread helper;
    auto middle = LibraryTrackList.cend();
    if (count >= HalvedFrom) {
        middle = std::next(LibraryTrackList.cbegin(), static_cast<ptrdiff_t>(count / 2));
        if (!helper.Start([&tail, middle] { tail.insert(tail.end(), middle, LibraryTrackList.cend()); }))
            middle = LibraryTrackList.cend();
    }
    DisplayList.insert(DisplayList.end(), LibraryTrackList.cbegin(), middle);
    if (middle != LibraryTrackList.cend()) {
        helper.Join();
        DisplayList.splice(DisplayList.end(), tail);
    }
    RowCache.size = std::max(0, std::min({16, ALmaximum, LibraryTrackCount}));
    RowCache.firstRow = 0;
    RowCache.filled = false;
}

void ClearDisplayList() {
    DisplayList.clear();
    RowCache.size = 0;
    RowCache.firstRow = 0;
    RowCache.filled = false;
}

void BuildPlayQueue() {
    FillPlayQueue();
    PlayQueueCount = LibraryTrackCount;
    BuildAlbumTable();
}

void ReleaseAlbumTable() {
    // The cover worker's pass must have ended before its records go away.
    HoldCoverWorkerPasses();
    AlbumTable.reset();
    AlbumTableSize = 0;
    AlbumTableAlbums = 0;
    AlbumTableBuilt = false;
    ReleaseCoverWorkerPasses();
}

void BuildAlbumTable() {
    // No pass may run between the release of the old table and the end of the new one's set-up.
    HoldCoverWorkerPasses();
    if (AlbumTableBuilt) ReleaseAlbumTable();
    int32_t albums = std::max(0, AlbumCount);
    int32_t size = std::max(MinAlbumTableSize, albums + 1);
    AlbumTable = std::make_unique<AlbumEntry[]>(static_cast<size_t>(size));
    AlbumTableSize = size;
    FillRecordZero(AlbumTable[0]);
    graphics::ReleaseSurface(AlbumTable[0].view, false);
    for (int32_t i = 0; i < size; ++i) AlbumTable[i].state.store(AlbumNotLoaded);
    int32_t record = 1;
    for (const std::u16string& folder : AlbumFolderList) {
        if (record > albums) break;
        CopyField(AlbumTable[record].folder, folder);
        ++record;
    }
    AlbumTableAlbums = record - 1;
    AlbumTableBuilt = true;
    ReleaseCoverWorkerPasses();
}

void FindCurrentAlbumIndex() {
    if (!CurrentQueueEntry || !AlbumTable) return;
    std::u16string folder = FolderOfPath(CurrentQueueEntry->path);
    for (int32_t i = 1; i <= AlbumTableAlbums; ++i) {
        if (SameTextIgnoringCase(folder, AlbumTable[i].folder)) {
            CurrentAlbumIndex = i - 1;
            return;
        }
    }
}

void RestoreLastTrack() {
    const std::u16string& last = config::LastMusic;
    config::DebugLog(u"Reload %s %d %d", last, CurrentTrackIndex, LibraryTrackCount);
    if (LibraryTrackCount == 0) return;
    bool exists = platform::File::Open(last, platform::File::Mode::Read).IsOpen();
    config::DebugLog(u"%s %d", last, exists ? 1 : 0);
    if (!exists) return;

    CurrentTrackIndex = -1;
    FillPlayQueue();
    int32_t index = 0;
    for (const std::u16string& path : LibraryTrackList) {
        if (SameTextIgnoringCase(path, last)) CurrentTrackIndex = index;
        ++index;
    }
    if (CurrentTrackIndex < 0) return;

    PlayQueueCount = LibraryTrackCount;
    BuildAlbumTable();
    auto entry = PlayQueue.begin();
    std::advance(entry, CurrentTrackIndex);
    CurrentQueueEntry = &*entry;
    CountStart(*CurrentQueueEntry);
    PlayQueueRoot = MusicRoot;
    if (RestoreEvents) RestoreEvents->LastTrackRestored();
}

bool LastTrackRestorable() {
    const std::u16string& last = config::LastMusic;
    if (LibraryTrackCount == 0 || last.empty()) return false;
    if (!platform::File::Open(last, platform::File::Mode::Read).IsOpen()) return false;
    for (const std::u16string& path : LibraryTrackList)
        if (SameTextIgnoringCase(path, last)) return true;
    return false;
}

}  // namespace qmv::library
