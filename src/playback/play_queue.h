// Which track plays next: the queue cursor, shuffle and repeat. UI thread only.
//
// The queue itself (PlayQueue, PlayQueueCount, CurrentQueueEntry) and AlbumTrackList are
// the library's lists; the cursor's indices are kept here. Every move updates the entry,
// CurrentTrackIndex and AlbumTrackIndex together.
#pragma once

#include <cstdint>
#include <string>

namespace qmv::playback {

inline int32_t CurrentTrackIndex = -1;  // position in the play queue; -1 none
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
