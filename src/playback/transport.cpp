/*
 * Loads tracks into the player and keeps the state shown beside them: position, length, texts,
 * pause flag and pending seek. PlayTrack resets that state for a new track, the position timer
 * then refreshes it, and RefreshInfoFromPlayer fills in what the tags did not give. A seek has two
 * stages: a target is stored in SeekTargetSeconds and SeekPending raised, then ApplyPendingSeek
 * carries it to the player. Screens learn of changes through TransportEvents, which may be null,
 * as may Player.
 */
#include "playback/transport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/log.h"
#include "config/settings.h"
#include "device/power.h"
#include "graphics/display.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "library/media_info.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"

namespace qmv::playback {

namespace {

bool OlderGeneration();

// Follows each change of PlaybackPaused in PlayTrack and TogglePause, so the stored value keeps
// step with the flag: 1 paused, 0 playing.
void WriteStatus() { config::SaveNumberSetting(u"Status", PlaybackPaused ? 1 : 0); }

// The index counts from 0 and the text from 1: index 2 of 12 tracks reads "3 of 12", and an index
// of -1 (not found) reads "0 of 12".
void RenderAlbumCounter() {
    AlbumCounterText = platform::FormatText(u"%d of %d", {AlbumTrackIndex + 1, AlbumTrackCount});
    if (TransportEvents) TransportEvents->AlbumCounterChanged(AlbumCounterText);
}

}  // namespace

// Returns 1 when the player took the path, otherwise -1; after a failure the position timer is
// stopped but the previous track's texts and flags stand. The timer is not started again here.
int PlayTrack(std::u16string_view path, int32_t startSeconds, bool startPaused) {
    config::DebugLog(u"Play:%s %d", path, startSeconds);
    StopPositionTimer();
    if (!Player || path.empty() || path.size() >= platform::MaxPath || !Player->SetUrl(path)) return -1;
    TrackStarted = true;

    if (!startPaused) {
        Player->Play();
        PlaybackPaused = false;
    } else {
        PlaybackPaused = true;  // automatic start is off: the track waits, loaded
    }
    WriteStatus();

    // The start position is only noted here; ApplyPendingSeek performs the seek later. It goes to
    // SeekTargetSeconds, not to `startSeconds`, so a caller must have both agree, as
    // StartRestoredTrack does by passing that very variable.
    if (startSeconds != 0) {
        PositionSeconds = startSeconds;
        SeekPending = true;
    } else {
        PositionSeconds = 0;
    }

    library::TagInfo tags;
    int known = 0;
    if (library::MediaInfoService* service = library::MediaInfo) {
        // One whole open-query-close sequence, so that the cover worker's never runs between.
        platform::LockGuard lock(service->ObjectLock());
        bool opened = service->OpenTrack(path);
        TrackDurationSeconds = opened ? static_cast<int32_t>(service->GetDurationMs() / 1000) : 0;
        known = library::GetNowPlayingTags(service, path, tags);
        service->CloseTrack();
    } else {
        TrackDurationSeconds = 0;
        known = library::GetNowPlayingTags(nullptr, path, tags);
    }
    TitleText = tags.title;
    if (known == 0) {
        ArtistText.clear();
        AlbumText.clear();
        // Lets RefreshInfoFromPlayer ask the player for the texts the file did not supply.
        NoTagInfo = true;
    } else {
        ArtistText = tags.artist;
        AlbumText = tags.album;
        NoTagInfo = false;
    }
    if (TransportEvents) TransportEvents->TrackTextsChanged(TitleText, ArtistText, AlbumText);

    // Must come after the length is set, because the remaining time is computed from it.
    UpdateTimeTexts(PositionSeconds);
    RenderAlbumCounter();

    config::SaveStringSetting(u"CurrentTitle", TitleText);
    // The tick and the flag are what StopMeansTrackEnded uses to tell a stop caused by loading
    // from the end of the track.
    TrackStartTick = platform::GetTickCount();
    JustStarted = true;
    return 1;
}

void TogglePause() {
    if (PlaybackPaused) {
        if (!AudioPowerHeld) {
            config::DebugLog(u"PowerUp WAV");
            // The result is kept, so a requirement that was not granted is asked for again at the
            // next unpause and is not released at the next pause.
            AudioPowerHeld = device::TakeAudioPowerRequirement();
        }
        StartPositionTimer();
        if (Player) Player->Play();
        PlaybackPaused = false;
        WriteStatus();
        config::DebugLog(u"unpaused");
    } else {
        if (AudioPowerHeld) {
            config::DebugLog(u"Restore WAV");
            device::ReleaseAudioPowerRequirement();
            AudioPowerHeld = false;
        }
        StopPositionTimer();
        if (Player) Player->Pause();
        PlaybackPaused = true;
        WriteStatus();
        config::DebugLog(u"paused");
    }
}

void RestartTrack() {
    if (Player) {
        Player->Stop();
        // A paused track stays stopped at its beginning until it is unpaused.
        if (!PlaybackPaused) Player->Play();
    }
    PositionSeconds = 0;
    UpdateTimeTexts(0);
}

void ApplyPendingSeek() {
    if (!SeekPending) return;
    if (PlaybackPaused) {
        SeekTo(SeekTargetSeconds);  // stays pending: the next report applies it again
        return;
    }
    // While playing, the seek is wrapped in a pause and a play. Where OsMinorVersion is 1 the play
    // is left out and the seek stays pending, so a later call applies it again.
    if (Player) Player->Pause();
    SeekTo(SeekTargetSeconds);
    if (!OlderGeneration()) {
        if (Player) Player->Play();
        SeekPending = false;
    }
}

void SeekTo(int32_t seconds) {
    if (!Player) return;
    if (config::DebugOn) config::DebugLog(u"playState %d %d", static_cast<int32_t>(Player->State()), seconds);
    Player->SetPosition(seconds);
}

int32_t ReadPositionSeconds() {
    if (!Player) return 0;
    double seconds = Player->Position();
    // NaN, infinity and values beyond 32 bits read as 0, since converting them to an integer would
    // be undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 2147483647.0) return 0;
    return static_cast<int32_t>(seconds);  // toward zero
}

// The sign is written separately because whole minutes lose it: -5 has 0 minutes and gives
// "-0:05", while 125 gives "2:05". Widening before taking the magnitude keeps the lowest 32-bit
// value valid.
std::u16string FormatMinutesSeconds(int32_t seconds) {
    int64_t magnitude = std::llabs(static_cast<int64_t>(seconds));
    int64_t minutes = magnitude / 60, rest = magnitude % 60;
    if (seconds < 0) return platform::FormatText(rest >= 10 ? u"-%d:%d" : u"-%d:0%d", {minutes, rest});
    return platform::FormatText(rest >= 10 ? u"%d:%d" : u"%d:0%d", {minutes, rest});
}

void UpdateTimeTexts(int32_t elapsedSeconds) {
    // Negative while time is left, hence the minus sign in the text. Truncation drops the 0.9
    // again: 30 of 200 seconds gives -170.9, then -170, shown as "-2:50".
    double remaining = static_cast<double>(elapsedSeconds) - TrackDurationSeconds - 0.9;
    ElapsedText = FormatMinutesSeconds(elapsedSeconds);
    RemainingText = FormatMinutesSeconds(static_cast<int32_t>(std::trunc(remaining)));
    if (TransportEvents) TransportEvents->TimeTextsChanged(ElapsedText, RemainingText);
}

void RefreshInfoFromPlayer() {
    if (!Player) return;
    config::DebugLog(u"PlayList: %d %d", Player->PlaylistCount(), SeekPending ? 1 : 0);
    if (Player->PlaylistCount() < 1) return;
    double duration = Player->ItemDuration();
    // A player that does not know the length yet says 0; the length already known stays.
    if (std::isfinite(duration) && duration >= 1 && duration < 2147483647.0)
        TrackDurationSeconds = static_cast<int32_t>(duration);
    // The length is refreshed on every call, the texts only once per track without tags. An empty
    // answer leaves the present text alone.
    if (!NoTagInfo) return;
    bool changed = false;
    if (std::u16string title = Player->ItemInfo(u"Title"); !title.empty()) TitleText = title, changed = true;
    if (std::u16string album = Player->ItemInfo(u"Album"); !album.empty()) AlbumText = album, changed = true;
    if (std::u16string artist = Player->ItemInfo(u"Artist"); !artist.empty()) ArtistText = artist, changed = true;
    if (changed && TransportEvents) TransportEvents->TrackTextsChanged(TitleText, ArtistText, AlbumText);
    NoTagInfo = false;
}

void SaveLastTrack() {
    if (!config::SaveLastMusic) return;
    // Before any track has started an empty path is saved, not the queue's current entry.
    std::u16string path = TrackStarted ? CurrentTrackPath() : std::u16string();
    config::SaveLastTrackState(path, PlaybackPaused, PositionSeconds);
}

void StartPositionTimer() { platform::SetTimer(platform::MainWindow, timer::Position, 1000); }

void StopPositionTimer() { platform::KillTimer(platform::MainWindow, timer::Position); }

void OnPositionTimer() {
    PositionSeconds = ReadPositionSeconds();
    // During a key seek the screens are not told, so the display stays on the seek target;
    // PositionSeconds still follows the player.
    if (!graphics::MainScreen.suspended && !SeekInProgress && TransportEvents)
        TransportEvents->PositionRead(PositionSeconds);
}

void SeekKeyDown(bool forward, int32_t keyDownsBefore) {
    SeekInProgress = true;
    // Steps grow with each repeat and are measured from PositionSeconds, not from the last target:
    // at 60 seconds, two earlier key-downs give a step of 15 and a target of 75. The player itself
    // does not move until FinishSeek.
    int64_t step = 5LL * keyDownsBefore + 5;
    int64_t target = forward ? std::min<int64_t>(PositionSeconds + step, TrackDurationSeconds)
                             : std::max<int64_t>(PositionSeconds - step, 0);
    SeekTargetSeconds = static_cast<int32_t>(target);
    if (TransportEvents) TransportEvents->SeekTargetMoved(SeekTargetSeconds);
    UpdateTimeTexts(SeekTargetSeconds);
}

void FinishSeek() {
    if (!SeekInProgress) return;
    PositionSeconds = SeekTargetSeconds;
    SeekInProgress = false;
    // Raised before the call, because ApplyPendingSeek returns at once without it.
    SeekPending = true;
    ApplyPendingSeek();
}

void SeekToSecond(int32_t seconds) {
    if (!TrackStarted) return;
    if (seconds < 0) seconds = 0;
    // A length of 0 means unknown, so no upper limit applies then; with a length of 300, a request
    // for 500 becomes 300.
    if (TrackDurationSeconds > 0 && seconds > TrackDurationSeconds) seconds = TrackDurationSeconds;
    SeekTargetSeconds = seconds;
    if (TransportEvents) TransportEvents->SeekTargetMoved(seconds);
    UpdateTimeTexts(seconds);
    PositionSeconds = seconds;
    // Ends a key seek in progress, so that a following FinishSeek does nothing.
    SeekInProgress = false;
    SeekPending = true;
    ApplyPendingSeek();
}

// The first stop after PlayTrack is used up by the flag and does not count. Later ones count only
// past 1500 ms: a stop at 900 ms gives false, one at 2000 ms true.
bool StopMeansTrackEnded() {
    if (JustStarted) {
        JustStarted = false;
        return false;
    }
    return TrackStarted && platform::GetTickCount() - TrackStartTick > 1500;
}

// PreparePlayer has to run first, as it puts the saved position into SeekTargetSeconds.
void StartRestoredTrack() {
    if (!library::CurrentQueueEntry) return;
    PlayTrack(library::CurrentQueueEntry->path, SeekTargetSeconds, config::LastPaused != 0);
    library::LoadNowPlayingPicture(library::FolderOfPath(library::CurrentQueueEntry->path));
    if (TransportEvents) TransportEvents->RestoredTrackLoaded();
    RefreshAlbumTrackList(false);
}

namespace {
bool OlderGeneration() { return OsMinorVersion == 1; }
}  // namespace

}  // namespace qmv::playback
