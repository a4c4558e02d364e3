// Playing and pausing the current track, its position and its times. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmv::playback {

// What the transport reports to whoever draws it; app hands one in at start-up. Without one
// the transport plays on and nothing is drawn.
class TransportListener {
public:
    virtual ~TransportListener() = default;
    // The current track's title, artist and album texts changed.
    virtual void TrackTextsChanged(std::u16string_view title, std::u16string_view artist,
                                   std::u16string_view album) = 0;
    // The elapsed and remaining times were formatted anew.
    virtual void TimeTextsChanged(std::u16string_view elapsed, std::u16string_view remaining) = 0;
    // The "n of m" text of the track within its album changed.
    virtual void AlbumCounterChanged(std::u16string_view counter) = 0;
    // Key seeking moved the seek target.
    virtual void SeekTargetMoved(int32_t seconds) = 0;
    // The one-second timer read the position while the display is on and no seek is chosen.
    virtual void PositionRead(int32_t seconds) = 0;
    // The track restored at start-up is loaded: the now-playing screen is the one to show.
    virtual void RestoredTrackLoaded() = 0;
};
inline TransportListener* TransportEvents = nullptr;

// The one-second position timer of the main window.
namespace timer {
constexpr uint32_t Position = 1034;
}  // namespace timer

// The platform generation's minor version, read at start-up: 1 is the older generation,
// whose player reports stops and seeks differently.
inline uint32_t OsMinorVersion = 2;

inline bool PlaybackPaused = false;      // paused, or a track loaded without playing
inline bool TrackStarted = false;        // some track has been handed to the player
inline int32_t PositionSeconds = 0;      // last position read from the player
inline bool SeekPending = false;         // a seek to SeekTargetSeconds waits for the player
inline int32_t SeekTargetSeconds = 0;    // where the next seek goes; LastDuration at start-up
inline bool SeekInProgress = false;      // the user is choosing a seek target
inline int32_t TrackDurationSeconds = 0; // 0 when unknown
inline bool JustStarted = false;         // suppresses one automatic advance after a stop
inline uint32_t TrackStartTick = 0;      // tick count at the end of the last PlayTrack
inline bool NoTagInfo = false;           // the current track's own tags could not be read
inline bool AudioPowerHeld = false;      // the audio device is held at full power

// The texts last handed to the now-playing screen.
inline std::u16string TitleText, ArtistText, AlbumText;
inline std::u16string ElapsedText, RemainingText;
inline std::u16string AlbumCounterText;

// 1 on success, -1 when the player refused the path (nothing else changes then).
int PlayTrack(std::u16string_view path, int32_t startSeconds, bool startPaused);
void TogglePause();
// The current track from its beginning.
void RestartTrack();
void ApplyPendingSeek();
void SeekTo(int32_t seconds);
// The player's position, truncated toward zero.
int32_t ReadPositionSeconds();
// "m:ss", with a leading "-" for negative values.
std::u16string FormatMinutesSeconds(int32_t seconds);
void UpdateTimeTexts(int32_t elapsedSeconds);
// The duration, and any texts the track's own tags lacked, from the player.
void RefreshInfoFromPlayer();
// Shutdown, when SaveLastMusic is set: LastMusic, LastPaused, LastDuration.
void SaveLastTrack();

// Arms the one-second position timer 1034.
void StartPositionTimer();
void StopPositionTimer();
// Tick of 1034: reads the position and redraws the time texts.
void OnPositionTimer();

// Key seeking on the now-playing screen: a key-down of Right (forward) or Left, with the
// number of key-downs already seen in this press, and the release that seeks there.
void SeekKeyDown(bool forward, int32_t keyDownsBefore);
void FinishSeek();
// A seek asked for from outside (a remote control): the same road as the keys' seek, to
// `seconds` limited to the track, with the knob and the times following.
void SeekToSecond(int32_t seconds);

// Older platform generation, command 204 after the player stopped: true when the stop is
// the end of the track (more than 1500 ms after its start) and not the stop that loading
// a new track causes. Clears JustStarted when it was set.
bool StopMeansTrackEnded();

// After the library has made the last track current (timer 1041): loads it with the saved
// position and pause state and rebuilds its album's track list.
void StartRestoredTrack();

}  // namespace qmv::playback
