// The library's lists: the track lists that the folder scan fills, the display list, the
// play queue with its play counts, and the album table, one record per album folder.
//
// Everything here belongs to the UI thread, except the album table's records, which the
// cover worker fills as well (the state byte of each record says who has filled it).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "graphics/surface.h"

namespace qmv::library {

// An ordered list of owned paths, doubly linked: appended at the end, walked both ways,
// cleared as a whole; size() is its length.
using TrackList = std::list<std::u16string>;

inline TrackList AlbumFolderList;   // album folder paths, in path order
inline TrackList LibraryTrackList;  // every track under MusicRoot: albums in order, tracks in order within each
inline TrackList BrowseList;        // BrowseFolder, then one "\name" row per visible subfolder
inline TrackList DisplayList;       // the music list's copy of LibraryTrackList
inline TrackList AlbumTrackList;    // the tracks of the current track's folder
inline TrackList FlipTrackList;     // the tracks of the album the album-flip view shows

// One track of the play queue. PlayCount goes up by one, wrapping from 255 to 0, each time
// the entry is started.
struct PlayQueueEntry {
    std::u16string path;
    uint8_t PlayCount = 0;
};
using PlayQueueList = std::list<PlayQueueEntry>;
inline PlayQueueList PlayQueue;

// Counts one more start of the entry.
inline void CountStart(PlayQueueEntry& entry) { entry.PlayCount = static_cast<uint8_t>(entry.PlayCount + 1); }

// Results of the last full scan.
inline int32_t AlbumCount = 0;
inline int32_t LibraryTrackCount = 0;
// Entries of PlayQueue; LibraryTrackCount whenever the queue is built.
inline int32_t PlayQueueCount = 0;
// The queue entry playing or loaded, and its position in the queue (-1 none). Both move
// together; the play queue's cursor moves them, the restore at start-up sets them first.
inline PlayQueueEntry* CurrentQueueEntry = nullptr;
inline int32_t CurrentTrackIndex = -1;
// The MusicRoot for which PlayQueue and AlbumTable were last built; compared exactly.
inline std::u16string PlayQueueRoot;
// 0-based album of the current track's folder; album i is AlbumTable record i + 1.
inline int32_t CurrentAlbumIndex = 0;

// How many rows of the music list fit on the longer side of the screen, less two; start-up
// sets it from the screen size.
inline int ALmaximum = 0;

// The music list's cache of rendered rows: its ring size (the smallest of 16, ALmaximum
// and LibraryTrackCount), the index of its first row, and whether it has been filled.
struct MusicRowCache {
    int32_t size = 0;
    int32_t firstRow = 0;
    bool filled = false;
};
inline MusicRowCache RowCache;

// The fixed text fields of a record: the text up to the terminator, and a copy cut to the
// capacity and terminated.
template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    return std::u16string_view(field, std::find(field, field + N, u'\0') - field);
}
template <size_t N>
void CopyToField(char16_t (&field)[N], std::u16string_view text) {
    size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = u'\0';
}

// Record states: who has loaded the record's cover.
inline constexpr uint8_t AlbumNotLoaded = 0;
inline constexpr uint8_t AlbumLoadedByWorker = 1;
inline constexpr uint8_t AlbumLoadedOnUiThread = 2;

// One album of the album table. The text fields are zero-terminated within their capacity.
struct AlbumEntry {
    char16_t folder[260] = {};  // the album folder path
    char16_t album[255] = {};   // title from the tags, else the folder's own name
    char16_t artist[255] = {};
    int32_t x = 0;  // where the album-flip view put the prepared cover
    int32_t y = 0;
    // Written by the cover worker and the UI thread; the only coordination between them.
    std::atomic<uint8_t> state{AlbumNotLoaded};
    graphics::Surface cover;  // the picture, scaled to fit a CoverSize square
    graphics::Surface view;   // the cover as the album-flip view prepared it
    uint8_t viewFlag = 0;
    float widthRatio = 0.0f;   // OpenGL mode: picture width / CoverSize
    float heightRatio = 0.0f;  // OpenGL mode: picture height / CoverSize
};

// Record 0 holds no album, only the default cover; records 1..AlbumCount the albums in
// AlbumFolderList order; never fewer than six records.
inline std::unique_ptr<AlbumEntry[]> AlbumTable;
inline int32_t AlbumTableSize = 0;  // records allocated; 0 before the first build
inline bool AlbumTableBuilt = false;
inline constexpr int32_t MinAlbumTableSize = 6;

// What record 0 of the album table is made from, handed over by the skin and the renderer
// at start-up (the library cannot reach up to them): the DefaultCoverPicture as the skin
// loaded it, CoverSize, and whether the OpenGL renderer draws the album-flip view. Without a
// picture here, record 0 is loaded from the skin file itself. UI thread only.
struct DefaultCoverSource {
    const graphics::Surface* picture = nullptr;
    int32_t coverSize = 0;
    bool openGl = false;
};
inline DefaultCoverSource AlbumTableCover;

// The skin file of the default cover, below the program folder.
inline constexpr std::u16string_view DefaultCoverFile = u"\\gfx\\pmusic.png";

// Fills a record's cover with the default cover: `coverSize` wide with the picture's
// proportions kept, or, for the OpenGL renderer, a coverSize square with the ratios set (1.0
// for the longer side, short / long for the other). False, the cover left empty, when there
// is no picture or no size.
bool FillDefaultCover(AlbumEntry& record, const graphics::Surface& picture, int32_t coverSize, bool openGl);

// The folder part of a path ("\" for "\x.mp3" and for "\"), at most 259 code units.
std::u16string FolderOfPath(std::u16string_view path);
// The part after the last backslash that is not the leading one; empty after a trailing
// backslash; everything after the first character when no later backslash exists.
std::u16string NameOfPath(std::u16string_view path);

// DisplayList = a copy of LibraryTrackList; the row cache is marked as not filled.
void BuildDisplayList();
// DisplayList emptied, after a scan that found no track.
void ClearDisplayList();
// PlayQueue = one entry per LibraryTrackList path, PlayCount 0; PlayQueueCount set; the
// album table rebuilt.
void BuildPlayQueue();
// A fresh album table from AlbumFolderList and AlbumCount.
void BuildAlbumTable();
// Releases the album table and its records' surfaces.
void ReleaseAlbumTable();
// CurrentAlbumIndex from the current queue entry's folder; unchanged when no album matches.
void FindCurrentAlbumIndex();
// What the library reports when it has made the last exit's track current again; app
// hands one in at start-up. Without one the track stays current, unplayed.
class RestoreListener {
public:
    virtual ~RestoreListener() = default;
    // CurrentQueueEntry and CurrentTrackIndex are the restored track, queue and album table
    // built: the track is to be loaded.
    virtual void LastTrackRestored() = 0;
};
inline RestoreListener* RestoreEvents = nullptr;

// Timer 1041 after the first show: makes the track that was current at the last exit
// current again and reports it.
void RestoreLastTrack();
// Whether RestoreLastTrack will find the last track: a library with tracks, the file still
// there and in the library. Changes nothing.
bool LastTrackRestorable();

}  // namespace qmv::library
