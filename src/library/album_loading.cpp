/*
 * Loads album records and readies them for display, through one routine that either thread runs
 * once it has won a record. That routine looks for a folder picture first, takes the tags from the
 * cache file or else from the first track, and then loads the cover, with the default cover as
 * fallback. Each thread brings its own scratch surface and picture file, so loads of different
 * records can overlap; only the tag queries take turns, on the service's lock. The state byte gets
 * its final value last, because readers trust the other fields on the strength of it.
 */
#include "library/album_loading.h"

#include <algorithm>

#include "config/log.h"
#include "config/settings.h"
#include "graphics/display.h"
#include "graphics/image_loading.h"
#include "graphics/scale.h"
#include "graphics/screen_size.h"
#include "library/album_art.h"
#include "library/storage.h"
#include "library/tag_cache.h"
#include "platform/files.h"
#include "platform/folder_enumeration.h"

namespace qmv::library {

namespace {

// Scratch pictures of the OpenGL mode's cover loading, one per thread.
graphics::Surface UiScratch;
graphics::Surface WorkerScratch;

// Tags of one track through the service, the whole open-query-close sequence under its
// object lock so that the other thread's sequence never runs in between.
void ReadTagsThroughService(std::u16string_view trackPath, AlbumEntry& entry, std::u16string_view pictureFile) {
    TagInfo info;
    if (MediaInfoService* service = MediaInfo) {
        platform::LockGuard lock(service->ObjectLock());
        service->OpenTrack(trackPath);
        service->GetTrackTags(info, config::FastAlbumPic != 0, pictureFile);
        service->CloseTrack();
    }
    // Without a service, info is still empty here, so both fields are cleared rather than left
    // with old text.
    CopyToField(entry.album, info.album);
    CopyToField(entry.artist, info.artist);
}

// Steps shared by both threads; the caller holds the record's claim. `pictureFile` is the
// thread's own file for an embedded picture.
void LoadClaimedRecord(AlbumEntry& entry, const std::u16string& pictureFile, bool uiThread) {
    std::u16string folder(FieldText(entry.folder));
    std::u16string picture;
    bool embedded = !FindFolderPicture(folder, picture);
    // With no picture in the folder, the cover is looked for in the thread's own file, which the
    // tag reading below may fill.
    if (embedded) picture = pictureFile;
    if (uiThread) config::DebugLog(u"AF Pic: %s", picture);

    std::u16string cache = JoinPath(folder, AlbumTagCacheName);
    bool cached = platform::File::Open(cache, platform::File::Mode::Read).IsOpen();
    config::DebugLog(u"%s %d", cache, cached ? 1 : 0);
    if (cached) {
        // The tags, and the picture with them, were taken before: nothing is extracted again.
        if (embedded) platform::DeleteFile(pictureFile);
        // A cache file that opens but does not read properly counts as missing: the tags are then
        // read from the track and the file is written anew.
        cached = ReadAlbumTagCache(cache, entry) == 1;
    }
    if (!cached) {
        std::u16string name, track;
        if (FindFirstTrack(folder, name)) track = JoinPath(folder, name);
        if (embedded) ReadAlbumTagsWithPicture(track, entry, pictureFile);
        else ReadAlbumTags(track, entry);
        // Covers a track without an album tag as well as a folder without a music file, where
        // track stayed empty. It comes before the cache is written, so the cached title is the
        // folder name too.
        if (entry.album[0] == u'\0') CopyToField(entry.album, NameOfPath(folder));
        WriteAlbumTagCache(cache, entry);
    }

    graphics::Surface& scratch = uiThread ? UiScratch : WorkerScratch;
    // LoadAlbumCover returns false when it falls back to the default cover, so the default is
    // never copied into an album's folder.
    if (LoadAlbumCover(entry, picture, scratch) && embedded) CopyToFolderPicture(pictureFile, folder);
}

}  // namespace

int ReadAlbumTags(std::u16string_view trackPath, AlbumEntry& entry) {
    config::DebugLog(u"GetAFNPInfo: %s", trackPath);
    ReadTagsThroughService(trackPath, entry, u"");
    return 1;
}

int ReadAlbumTagsWithPicture(std::u16string_view trackPath, AlbumEntry& entry, std::u16string_view pictureFile) {
    config::DebugLog(u"GetAFInfo: %s", trackPath);
    // The same file serves one record after another; a picture left from an earlier album would
    // otherwise be taken for this track's cover.
    platform::DeleteFile(pictureFile);
    ReadTagsThroughService(trackPath, entry, pictureFile);
    return 1;
}

// Takes the first match in enumeration order, without sorting; name is left untouched when 0 is
// returned.
int FindFirstTrack(std::u16string_view folder, std::u16string& name) {
    platform::FolderEnumeration enumeration(folder);
    platform::FolderEntry entry;
    while (enumeration.Next(entry)) {
        if (entry.isFolder || !IsMusicFileName(entry.name)) continue;
        name = entry.name;
        return 1;
    }
    return 0;
}

int GetTrackTitle(MediaInfoService* service, std::u16string_view trackPath) {
    TrackTitle.clear();
    if (!service) return 0;
    TagInfo info;
    service->GetTrackTags(info, config::FastAlbumPic != 0, u"");
    TrackTitle = info.title;
    if (TrackTitle.empty()) {
        std::u16string name = NameOfPath(trackPath);
        // "01.mp3" has 6 characters and gives "01"; a name shorter than 4 gives an empty title
        // instead of wrapping the unsigned length.
        TrackTitle = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
    }
    return 1;
}

bool LoadAlbumCover(AlbumEntry& entry, std::u16string_view picturePath, graphics::Surface& scratch) {
    const int32_t size = AlbumTableCover.coverSize;
    const bool openGl = AlbumTableCover.openGl;
    bool loaded = false;
    if (!openGl) {
        loaded = graphics::LoadPicture(entry.cover, graphics::MainScreen, picturePath, graphics::FitInsideBox, size, size);
    } else if (graphics::LoadPicture(scratch, graphics::MainScreen, picturePath, graphics::FitInsideBox, size, size) &&
               graphics::ScaleSurface(entry.cover, scratch, size, size, false)) {
        // The ratios come from the fitted scratch picture, since the stretched cover has lost its
        // proportions. With size 300, a picture fitted to 300 x 200 gives 1.0 and about 0.67.
        entry.widthRatio = static_cast<float>(scratch.width) / static_cast<float>(size);
        entry.heightRatio = static_cast<float>(scratch.height) / static_cast<float>(size);
        loaded = true;
    }
    if (loaded) return true;

    // Record 0 holds the default cover; the worker reads it while no rebuild can run.
    const AlbumEntry* defaults = AlbumTable ? &AlbumTable[0] : nullptr;
    // Record 0 may itself be the entry being loaded: it is neither copied onto itself nor
    // released. Another record without a usable default loses its cover, so no earlier picture
    // stays in it.
    if (defaults && defaults != &entry && graphics::HasPixels(defaults->cover))
        graphics::CopyRegion(entry.cover, defaults->cover, 0, 0, 0, 0, 0);
    else if (defaults != &entry)
        graphics::ReleaseSurface(entry.cover, false);
    if (openGl && defaults) {
        entry.widthRatio = defaults->widthRatio;
        entry.heightRatio = defaults->heightRatio;
    }
    return false;
}

bool LoadAlbumEntry(AlbumEntry& entry) {
    uint8_t expected = AlbumNotLoaded;
    // On failure the exchange puts the state it found into expected, which decides below between
    // waiting and returning at once.
    if (entry.state.compare_exchange_strong(expected, AlbumClaimedOnUiThread, std::memory_order_acq_rel)) {
        LoadClaimedRecord(entry, AlbumFlipPictureFile(), true);
        entry.state.store(AlbumLoadedOnUiThread, std::memory_order_release);
        entry.state.notify_all();
        return true;
    }
    // The worker's load of this record is short (one tag read, one picture): its end is
    // waited for, so that the record is shown fully loaded.
    while (expected == AlbumClaimedByWorker) {
        entry.state.wait(AlbumClaimedByWorker, std::memory_order_acquire);
        expected = entry.state.load(std::memory_order_acquire);
    }
    return false;
}

bool LoadAlbumEntryInWorker(AlbumEntry& entry) {
    uint8_t expected = AlbumNotLoaded;
    if (!entry.state.compare_exchange_strong(expected, AlbumClaimedByWorker, std::memory_order_acq_rel)) return false;
    LoadClaimedRecord(entry, CoverWorkerPictureFile(), false);
    entry.state.store(AlbumLoadedByWorker, std::memory_order_release);
    // Wakes a UI thread sleeping in LoadAlbumEntry; it must follow the store, or the waiter could
    // find the claim value still there and sleep on.
    entry.state.notify_all();
    return true;
}

void PrepareAlbumEntry(int32_t index) {
    if (!AlbumTable || index < 0 || index >= AlbumTableSize) return;
    AlbumEntry& entry = AlbumTable[index];
    // Record 0 holds no album: only its default cover is readied.
    if (index > 0 && entry.folder[0] != u'\0' && !AlbumEntryLoaded(entry)) {
        LoadAlbumEntry(entry);
        // Runs whether this thread loaded the record or waited for the worker, as the title and
        // artist are new to the view in both cases.
        if (AlbumFlipCallbacks.renderShownLabel) AlbumFlipCallbacks.renderShownLabel();
    }
    // Cleared before the hook runs, so that a value the hook sets is kept.
    entry.viewFlag = 0;
    if (!AlbumFlipCallbacks.buildView || !AlbumFlipCallbacks.buildView(entry)) {
        if (graphics::HasPixels(entry.cover)) graphics::CopyRegion(entry.view, entry.cover, 0, 0, 0, 0, 0);
        else graphics::ReleaseSurface(entry.view, false);
    }
    int32_t baseline = AlbumFlipCallbacks.baseline ? AlbumFlipCallbacks.baseline() : graphics::ScreenHeight;
    entry.x = (graphics::ScreenWidth - entry.view.width) / 2;
    // The cover's height counts here, not the view's, so the cover's bottom edge meets the
    // baseline even if the view is taller. With baseline 400 and a cover 300 high, y is 100.
    entry.y = baseline - entry.cover.height;
}

}  // namespace qmv::library
