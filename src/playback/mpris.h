// The player's face on the session bus: the dummy core's transport, and what it plays, as
// the MediaPlayer2 and MediaPlayer2.Player interfaces of "org.mpris.MediaPlayer2.qmv". Headset
// buttons (through BlueZ), desktop media keys, panel widgets and lock screens drive the
// program through it.
//
// Threads: the bus calls arrive on the bus connection's thread. Each request is queued there
// and announced to the main window with one posted MprisRequestMessage; the UI thread carries
// it out in arrival order beside all its other messages. The UI thread publishes what the
// bus reports (PublishMprisState after each message) into a snapshot under a mutex, which the
// bus thread reads; the signals are sent from the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace qmv::playback {

inline constexpr std::string_view MprisBusName = "org.mpris.MediaPlayer2.qmv";
inline constexpr std::string_view MprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr std::string_view MprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr std::string_view MprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr std::string_view NoTrackId = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Posted to the main window once for each request the bus side queued.
constexpr uint32_t MprisRequestMessage = 0xB0E1;

// What the bus reports, made from the playback state on the UI thread. The position is kept
// apart: it moves on its own and is never announced.
struct MprisState {
    bool trackLoaded = false;  // some track has been handed to the player
    bool paused = false;
    std::string trackId = std::string(NoTrackId);
    std::string title, artist, album;
    std::string artUrl;  // file URL of the picture the cover on screen came from; empty: none
    std::string url;     // file URL of the track
    int64_t lengthUs = 0;
    int32_t volume = 0;  // MusicVolume
    uint8_t repeat = 0;  // RepeatAlbum
    bool shuffle = false;
    bool canGoNext = false, canGoPrevious = false, canSeek = false;
    bool operator==(const MprisState&) const = default;
};

// The state from the playback, queue and settings variables. UI thread.
MprisState CurrentMprisState();

// "Playing", "Paused", or "Stopped" before any track was loaded.
std::string_view PlaybackStatusOf(const MprisState& state);
// Repeat modes as loop states: 0 "None", 1 "Playlist", 3 "Track". Repeating the album has no
// loop state of its own; the album is the list that loops, so it reads "Playlist" too.
std::string_view LoopStatusOf(uint8_t repeat);
// The repeat mode a loop state sets: "None" 0, "Track" 3, "Playlist" 1, except that
// "Playlist" keeps album repeat when that is on (it already reads "Playlist"). -1 when the
// text is no loop state.
int RepeatForLoopStatus(std::string_view status, uint8_t current);
// "file://" and the host path with every byte outside the unreserved set and "/" escaped.
std::string FileUrl(std::string_view hostPath);

// What the bus asked for, queued for the UI thread.
struct MprisRequest {
    enum class Kind { Play, Pause, PlayPause, Stop, Next, Previous, Seek, SetPosition, Volume, Loop, Shuffle, Raise, Quit };
    Kind kind = Kind::Play;
    int64_t value = 0;  // microseconds (Seek, SetPosition), 0..100 (Volume), a repeat mode (Loop), 0/1 (Shuffle)
    std::string trackId = {};  // SetPosition
};

// Start-up: opens the session bus, exports the two interfaces and asks for the name. A bus
// that cannot be reached is one log line, and the program runs on without it.
// Next and Previous go to the core's transport straight from the bus thread (it only posts);
// the others need the playback state and are carried out on the UI thread.
class DummyCore;
bool StartMpris(platform::WindowHandle mainWindow, DummyCore* core);
// Shutdown: gives the name back and closes the connection.
void StopMpris();
bool MprisRunning();

// After each message of the main window: when what the bus reports changed, the snapshot
// is replaced and PropertiesChanged sent with the changed properties; a jump of the
// position that playing does not explain is announced as Seeked. UI thread.
void PublishMprisState();

// MprisRequestMessage: carries out the oldest queued request. Returns the command (101, 102,
// 103) the main window is to run for it, or 0 when it was done here or had no effect.
uint32_t TakeMprisRequest();
// One request, as TakeMprisRequest carries it out. UI thread.
uint32_t CarryOutMprisRequest(const MprisRequest& request);

}  // namespace qmv::playback
