// Loading one album record of the album table: title and artist from "qmv1.tag" or from
// the first track's tags, and the cover from the folder's picture or the embedded one.
//
// The UI thread loads the record it is about to show (PrepareAlbumEntry) and its
// neighbours (LoadAlbumEntry); the cover worker loads the rest (LoadAlbumEntryInWorker).
// Each load first claims the record by moving its state byte from 0 to a claim value with
// a compare-exchange, so that no record is ever loaded by both threads. The worker skips a
// record the UI thread has claimed or loaded; the UI thread, finding a record the worker
// is loading, waits for that one load to end. A record is therefore seen by the UI thread
// either untouched (state 0, and it claims it) or fully loaded (1 or 2): the loader's
// final store of the state releases every field it wrote.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/album_list.h"
#include "library/media_info.h"

namespace qmv::library {

// A load in progress; never seen outside a load.
inline constexpr uint8_t AlbumClaimedByWorker = 3;
inline constexpr uint8_t AlbumClaimedOnUiThread = 4;

// State 1 or 2: every field of the record is filled and stays as it is until the table is
// rebuilt. Anything else must be drawn as the default cover.
inline bool AlbumEntryLoaded(const AlbumEntry& entry) {
    uint8_t state = entry.state.load(std::memory_order_acquire);
    return state == AlbumLoadedByWorker || state == AlbumLoadedOnUiThread;
}

// What the album-flip view hands over (the library cannot reach up to it). UI thread only;
// a missing hook leaves its step out (the view is then a copy of the cover, the baseline
// the screen height).
struct AlbumFlipHooks {
    void (*renderShownLabel)() = nullptr;              // the shown album's label, again
    bool (*buildView)(AlbumEntry& entry) = nullptr;    // the view surface from the cover
    int32_t (*baseline)() = nullptr;                   // H - TopPanelHeight
};
inline AlbumFlipHooks AlbumFlipCallbacks;

// Set by the cover worker when it has loaded the record the view shows (OpenGL mode), for
// the UI thread to render that album's label again; the worker never renders it itself.
inline std::atomic<bool> ShownAlbumLabelStale{false};

// The shared title buffer of GetTrackTitle. UI thread only.
inline std::u16string TrackTitle;

// Album and artist of a track's tags into the entry (empty when the tags give none);
// logged "GetAFNPInfo: %s". Always 1.
int ReadAlbumTags(std::u16string_view trackPath, AlbumEntry& entry);
// The same, and the track's embedded cover into `pictureFile`, which exists afterwards
// exactly when the track held a picture; logged "GetAFInfo: %s". Always 1.
int ReadAlbumTagsWithPicture(std::u16string_view trackPath, AlbumEntry& entry, std::u16string_view pictureFile);
// 1 and the name of the first music file the folder enumerates; 0 when there is none.
int FindFirstTrack(std::u16string_view folder, std::u16string& name);
// TrackTitle = the title of the track open in the service, else its file name without the
// last four characters; 0 (and TrackTitle empty) without a service.
int GetTrackTitle(MediaInfoService* service, std::u16string_view trackPath);

// Loads the cover into the entry for the album-flip view: fitted into a CoverSize square,
// or, for the OpenGL renderer, stretched over the whole square with the fitted size kept
// as the two ratios. False when the picture does not load; the entry then has the default
// cover (record 0's, with its ratios).
bool LoadAlbumCover(AlbumEntry& entry, std::u16string_view picturePath, graphics::Surface& scratch);

// UI thread: loads the record (state 2), or waits for the worker's load of it to end.
// False when the record was loaded already, or by the worker.
bool LoadAlbumEntry(AlbumEntry& entry);
// Cover worker: loads the record (state 1) unless the UI thread has claimed or loaded
// it; false then.
bool LoadAlbumEntryInWorker(AlbumEntry& entry);
// UI thread: record `index` (0 .. AlbumCount) loaded if needed and readied for the
// album-flip view: view surface built, x centred, y on the baseline.
void PrepareAlbumEntry(int32_t index);

}  // namespace qmv::library
