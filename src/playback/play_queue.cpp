/*
 * Moves the play position through the queue and starts the track it lands on. The cursor is
 * CurrentTrackIndex with CurrentQueueEntry, while AlbumTrackIndex and AlbumTrackCount place it
 * within the current track's folder. A step moves the cursor, calls PlayCurrentEntry and then
 * brings the cover up to date; when it may have left the album, the folder list and the album view
 * are refreshed too. config::RepeatAlbum steers the choices: 0 pauses when the queue runs out, 1
 * wraps the queue, 2 stays in the album and 3 restarts the track.
 */
#include "playback/play_queue.h"

#include <cstdlib>
#include <iterator>

#include "config/log.h"
#include "config/settings.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/cover_worker.h"
#include "library/storage.h"
#include "platform/clock.h"
#include "platform/folder_enumeration.h"
#include "playback/transport.h"

namespace qmv::playback {

namespace {

using library::CurrentQueueEntry;

bool HaveCurrentEntry() { return CurrentQueueEntry != nullptr && !library::PlayQueue.empty(); }

// Puts the cursor on queue entry `index`; out of the queue it stays where it is.
void SetCursor(int32_t index) {
    // Index and entry change together or not at all, so they keep naming the same track.
    if (index < 0 || static_cast<size_t>(index) >= library::PlayQueue.size()) return;
    CurrentTrackIndex = index;
    CurrentQueueEntry = &*std::next(library::PlayQueue.begin(), index);
}

// Moves the cursor by `delta` entries; the album index moves with it.
void MoveCursor(int32_t delta) {
    int32_t before = CurrentTrackIndex;
    SetCursor(CurrentTrackIndex + delta);
    // Adds the distance really moved, not delta: if SetCursor refuses a step outside the queue,
    // the album index stays put as well.
    AlbumTrackIndex += CurrentTrackIndex - before;
}

bool SamePathIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (platform::LowerCaseUnit(a[i]) != platform::LowerCaseUnit(b[i])) return false;
    return true;
}

void ReloadCover() {
    if (CurrentQueueEntry) library::LoadNowPlayingPicture(library::FolderOfPath(CurrentQueueEntry->path));
}

// For steps inside one album, where the folder stays the same. Moves that may change the folder
// call ReloadCover directly.
void ReloadCoverIfAlways() {
    if (config::AlwaysLoadEmbedAlbumPic) ReloadCover();
}

// The album-flip view, when on screen, turns to the current track's album.
void AlbumSync() {
    library::FindCurrentAlbumIndex();
    if (QueueEvents) QueueEvents->CurrentAlbumChanged();
}

// The common end of every track change.
void EndTrackChange() {
    if (QueueEvents) QueueEvents->TrackChanged();
}

// The next draw of the run-time generator below `count`, never `excluded` when another
// value exists. With a single candidate (or none) that candidate (or 0) is the answer, so
// the draw never repeats forever.
int32_t DrawIndex(int32_t count, int32_t excluded) {
    if (count <= 1) return 0;
    for (;;) {
        int32_t r = static_cast<int32_t>(std::rand() % count);
        if (r != excluded) return r;
    }
}

void AlbumShuffle(uint8_t mark) {
    int32_t r = DrawIndex(AlbumTrackCount, AlbumTrackIndex);
    // After the rewind the album index is 0, so moving by r lands on album position r.
    RewindToAlbumStart();
    MoveCursor(r);
    // The mark is the play count of the track being left. A drawn track that already has it has
    // had its turn, so the loop walks on to the next one that differs.
    if (CurrentQueueEntry->PlayCount == mark) {
        bool found = false;
        for (int32_t i = 0; i < AlbumTrackCount; ++i) {
            // Wraps inside the album: in an album of 5, position 4 moves back by 4 to position 0.
            if (AlbumTrackIndex >= AlbumTrackCount - 1) MoveCursor(-AlbumTrackIndex);  // wrap to the first
            else MoveCursor(1);
            if (CurrentQueueEntry->PlayCount != mark) {
                found = true;
                break;
            }
        }
        // A full circle found every track at the mark, so the drawn one is played after all.
        if (!found) MoveCursor(r - AlbumTrackIndex);
    }
    PlayCurrentEntry();
    ReloadCoverIfAlways();
}

void QueueShuffle(uint8_t mark) {
    int32_t count = static_cast<int32_t>(library::PlayQueue.size());
    // The smaller of the two counts, so that a drawn index is valid for both.
    if (library::PlayQueueCount < count) count = library::PlayQueueCount;
    if (count <= 0) return;
    int32_t r = DrawIndex(count, CurrentTrackIndex);
    config::DebugLog(u"RandomR %d(%d)", r, library::PlayQueueCount);
    SetCursor(r);
    bool cycleOver = false;
    if (CurrentQueueEntry->PlayCount == mark) {
        bool found = false;
        auto entry = std::next(library::PlayQueue.begin(), r);
        // Starts at the drawn entry and goes round once: with 5 entries and r = 3 it visits 3, 4,
        // 0, 1, 2. Index and iterator advance together, so the index can be given to SetCursor.
        for (int32_t i = 0, index = r; i < count; ++i) {
            if (entry->PlayCount < mark) {
                SetCursor(index);
                found = true;
                break;
            }
            if (++index >= count) {
                index = 0;
                entry = library::PlayQueue.begin();
            } else {
                ++entry;
            }
        }
        if (!found) {
            SetCursor(r);
            cycleOver = true;
        }
    }
    config::DebugLog(u"Random %d(%d)", CurrentTrackIndex, library::PlayQueueCount);
    // Comes before PlayCurrentEntry because that hands PlaybackPaused on to PlayTrack. NextTrack
    // keeps the same order when the queue runs out.
    if (cycleOver && config::RepeatAlbum == 0) TogglePause();  // every track has played
    PlayCurrentEntry();
    ReloadCover();
    RefreshAlbumTrackList(false);
    AlbumSync();
}

}  // namespace

std::u16string CurrentTrackPath() { return CurrentQueueEntry ? CurrentQueueEntry->path : std::u16string(); }

void PlayCurrentEntry() {
    if (!CurrentQueueEntry) return;
    library::CountStart(*CurrentQueueEntry);
    // Passes the pause state along, so stepping while paused does not by itself start playback.
    PlayTrack(CurrentQueueEntry->path, 0, PlaybackPaused);
}

int32_t RewindToAlbumStart() {
    // An index of -1, meaning the track was not found in its folder list, counts as no distance.
    // At queue index 12 and album index 3 the cursor goes to 9 and the result is 3.
    int32_t moved = AlbumTrackIndex > 0 ? AlbumTrackIndex : 0;
    int32_t before = CurrentTrackIndex;
    SetCursor(CurrentTrackIndex - moved);
    AlbumTrackIndex = 0;
    return before - CurrentTrackIndex;
}

void RefreshAlbumTrackList(bool forceFirst) {
    library::AlbumTrackList.clear();
    if (CurrentQueueEntry) {
        library::ListFolderTracks(library::FolderOfPath(CurrentQueueEntry->path), library::AlbumTrackList);
        library::SortPaths(library::AlbumTrackList);
    }
    AlbumTrackCount = static_cast<int32_t>(library::AlbumTrackList.size());
    if (QueueEvents) QueueEvents->AlbumTrackListRead(AlbumTrackCount);

    // Stays -1 if the current track is not in the list; the counter then reads "0 of 10", while
    // index 2 reads "3 of 10".
    AlbumTrackIndex = -1;
    if (CurrentQueueEntry) {
        int32_t index = 0;
        for (const std::u16string& path : library::AlbumTrackList) {
            if (SamePathIgnoringCase(path, CurrentQueueEntry->path)) AlbumTrackIndex = index;
            ++index;
        }
    }
    // For PreviousAlbum, which calls this with the cursor on the album's last track and moves it
    // to the first afterwards.
    if (forceFirst) AlbumTrackIndex = 0;

    AlbumCounterText = platform::FormatText(u"%d of %d", {AlbumTrackIndex + 1, AlbumTrackCount});
    if (QueueEvents) QueueEvents->AlbumTrackListRefreshed(AlbumCounterText);
}

void AdvanceTrack() {
    SeekPending = false;
    // Repeating one track takes precedence over shuffle, as NextTrack is what restarts it.
    if (config::PlayShuffle && config::RepeatAlbum != 3) RandomTrack();
    else NextTrack();
}

void NextTrack() {
    SeekPending = false;
    if (!HaveCurrentEntry()) return;
    if (config::RepeatAlbum == 3) {
        RestartTrack();
    } else if (CurrentTrackIndex >= library::PlayQueueCount - 1) {
        // The last queue entry also ends its album, so album repeat goes back to the album's start
        // instead of the queue's.
        if (config::RepeatAlbum == 2) {
            RewindToAlbumStart();
            PlayCurrentEntry();
            ReloadCoverIfAlways();
        } else {
            SetCursor(0);
            if (config::RepeatAlbum == 0) TogglePause();  // the queue has run out
            PlayCurrentEntry();
            ReloadCover();
            RefreshAlbumTrackList(false);
            AlbumSync();
        }
    } else {
        MoveCursor(1);
        // MoveCursor has already raised the album index. In an album of 10, going from 9 to 10
        // means the cursor is on the next album's first track, and album repeat rewinds those 10
        // entries.
        if (AlbumTrackIndex == AlbumTrackCount) {  // the step left the album
            if (config::RepeatAlbum == 2) {
                RewindToAlbumStart();
                PlayCurrentEntry();
                ReloadCoverIfAlways();
            } else {
                PlayCurrentEntry();
                ReloadCover();
                RefreshAlbumTrackList(false);
                AlbumSync();
            }
        } else {
            PlayCurrentEntry();
            ReloadCoverIfAlways();
        }
    }
    EndTrackChange();
}

void PreviousTrack() {
    SeekPending = false;
    PositionSeconds = ReadPositionSeconds();
    config::DebugLog(u"Prev %d", PositionSeconds);
    if (!HaveCurrentEntry()) return;
    // The cast turns a negative position into a very large number, so that restarts the track too,
    // like any position beyond 2 seconds.
    if (static_cast<uint32_t>(PositionSeconds) > 2 || config::RepeatAlbum == 3) {
        RestartTrack();
    } else if (config::PlayShuffle) {
        RandomTrack();
        // RandomTrack has already reported the change; falling through would report it twice.
        return;
    } else if (AlbumTrackIndex == 0 && config::RepeatAlbum == 2) {
        // First track of the album while repeating it: its last track. The queue's first
        // album wraps the same way as every other.
        MoveCursor(AlbumTrackCount - 1);
        AlbumTrackIndex = AlbumTrackCount - 1;
        PlayCurrentEntry();
    } else if (CurrentTrackIndex != 0) {
        MoveCursor(-1);
        PlayCurrentEntry();
        if (AlbumTrackIndex < 0) {  // the step entered the previous album
            ReloadCover();
            RefreshAlbumTrackList(false);
            AlbumSync();
        } else {
            ReloadCoverIfAlways();
        }
    } else if (config::RepeatAlbum == 1) {
        SetCursor(library::PlayQueueCount - 1);
        PlayCurrentEntry();
        ReloadCover();
        RefreshAlbumTrackList(false);
        AlbumSync();
    }
    EndTrackChange();
}

void RandomTrack() {
    if (!HaveCurrentEntry()) return;
    // Counted before the mark is read, so the mark includes this start. QueueShuffle then looks
    // for entries below it, those still due in this round.
    library::CountStart(*CurrentQueueEntry);
    uint8_t mark = CurrentQueueEntry->PlayCount;
    std::srand(platform::GetTickCount());
    if (config::RepeatAlbum == 2) AlbumShuffle(mark);
    else QueueShuffle(mark);
    EndTrackChange();
}

void NextAlbum() {
    if (!HaveCurrentEntry()) return;
    if (AlbumTrackIndex + 1 < AlbumTrackCount) {
        // Goes to the album's last track so that NextTrack steps out of it: at index 3 of 10 the
        // cursor moves by 6.
        MoveCursor(AlbumTrackCount - AlbumTrackIndex - 1);
        AlbumTrackIndex = AlbumTrackCount - 1;
    }
    bool wasPlaying = !PlaybackPaused;
    uint8_t repeat = config::RepeatAlbum;
    // Switched off for the one call, because NextTrack would otherwise restart the track or loop
    // the album. With 0 it pauses when it wraps the queue, which is undone below if music was
    // playing and some repeat mode was on.
    config::RepeatAlbum = 0;
    NextTrack();
    config::RepeatAlbum = repeat;
    if (wasPlaying && repeat != 0 && PlaybackPaused) TogglePause();  // the wrap paused it
}

void PreviousAlbum() {
    SeekPending = false;
    if (!HaveCurrentEntry()) return;
    RewindToAlbumStart();
    if (CurrentTrackIndex == 0) {
        // Before the first album comes the last one: the refresh finds the last entry's place in
        // its folder, and the rewind goes to that album's start.
        SetCursor(library::PlayQueueCount - 1);
        RefreshAlbumTrackList(false);
        RewindToAlbumStart();
    } else {
        SetCursor(CurrentTrackIndex - 1);
        RefreshAlbumTrackList(true);
        // The cursor is on the previous album's last track and the album index is already forced
        // to 0, so only the cursor moves. From 20 it stepped to 19, and with 8 tracks it goes to
        // 12.
        SetCursor(CurrentTrackIndex - (AlbumTrackCount - 1));
    }
    library::CountStart(*CurrentQueueEntry);
    PlayTrack(CurrentQueueEntry->path, 0, PlaybackPaused);
    ReloadCover();
    AlbumSync();
    EndTrackChange();
}

void StartQueueAt(int32_t row) {
    // Rebuilt before the range check, since the row has to be valid in the queue that will be
    // played.
    if (library::PlayQueueRoot != library::MusicRoot) library::BuildPlayQueue();
    if (row < 0 || static_cast<size_t>(row) >= library::PlayQueue.size()) return;
    SetCursor(row);
    if (QueueEvents) QueueEvents->TrackChanged();
    // Cleared before PlayCurrentEntry, which passes it on; a track picked from the list plays even
    // if the player was paused.
    PlaybackPaused = false;
    SeekPending = false;
    PlayCurrentEntry();
    ReloadCover();
    config::DebugLog(u"loaded album");
    if (QueueEvents) QueueEvents->QueueStartedFromList();
    RefreshAlbumTrackList(false);
    config::DebugLog(u"loaded album list");
    library::PlayQueueRoot = library::MusicRoot;
}

void JumpToAlbumTrack(int32_t row) {
    if (!HaveCurrentEntry() || row < 0 || row >= AlbumTrackCount) return;
    // The row is a place in the album, so the cursor moves by the difference: from 2 to row 5 is 3
    // entries forward.
    MoveCursor(row - AlbumTrackIndex);
    AlbumTrackIndex = row;
    SeekPending = false;
    PlaybackPaused = false;
    PlayCurrentEntry();
    ReloadCoverIfAlways();
}

void PlayQueueEntryAt(int32_t index) {
    // An index outside the queue leaves the cursor, the pause state and the playing track as they
    // are.
    if (index < 0 || static_cast<size_t>(index) >= library::PlayQueue.size()) return;
    SetCursor(index);
    SeekPending = false;
    PlaybackPaused = false;
    PlayCurrentEntry();
    ReloadCover();
    RefreshAlbumTrackList(false);
    AlbumSync();
}

}  // namespace qmv::playback
