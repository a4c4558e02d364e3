// Which track plays next: the queue cursor, shuffle and repeat. UI thread only.
//
// The queue itself (PlayQueue, PlayQueueCount, CurrentQueueEntry and its CurrentTrackIndex)
// and AlbumTrackList are the library's lists; the cursor moves them and keeps the album's
// index here. Every move updates the entry, CurrentTrackIndex and AlbumTrackIndex together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/album_list.h"

namespace qmv::playback {

// What the queue reports to the screens that follow it; app hands one in at start-up.
class QueueListener {
public:
    virtual ~QueueListener() = default;
    // The cursor moved to another track (a finger's fling over the old one has no meaning).
    virtual void TrackChanged() = 0;
    // The current album may have changed: a view showing the albums turns to it.
    virtual void CurrentAlbumChanged() = 0;
    // AlbumTrackList was read again with `trackCount` tracks; the track list starts at its top.
    virtual void AlbumTrackListRead(int32_t trackCount) = 0;
    // AlbumTrackIndex is found in the new AlbumTrackList; `counter` is its "n of m" text.
    virtual void AlbumTrackListRefreshed(std::u16string_view counter) = 0;
    // A music-list row started the queue: the now-playing screen takes over.
    virtual void QueueStartedFromList() = 0;
};
inline QueueListener* QueueEvents = nullptr;

using library::CurrentTrackIndex;       // position in the play queue; -1 none
inline int32_t AlbumTrackCount = 0;     // entries of AlbumTrackList
inline int32_t AlbumTrackIndex = -1;    // position of the current track in its album; -1 not found

void PlayCurrentEntry();
void AdvanceTrack();
void NextTrack();
void PreviousTrack();
void RandomTrack();
void NextAlbum();
void PreviousAlbum();
// The cursor back to the album's first track; the number of entries moved.
int32_t RewindToAlbumStart();
// AlbumTrackList from the current track's folder; with `forceFirst` the index is 0.
void RefreshAlbumTrackList(bool forceFirst);
// A row of the music list: playback starts there (the queue is built first when the music
// root changed).
void StartQueueAt(int32_t row);
// A row of the now-playing track list: that track of the current album.
void JumpToAlbumTrack(int32_t row);
// Queue entry `index` plays (a track the album-flip view's panel picked from another album).
void PlayQueueEntryAt(int32_t index);

// Path of the current track; empty when there is none.
std::u16string CurrentTrackPath();

}  // namespace qmv::playback
