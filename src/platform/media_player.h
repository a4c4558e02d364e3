// The media player: one loaded track at a time, driven through calls shaped like the
// hosted player control's (URL, play, pause, stop, position in seconds, play state, volume,
// the current item's duration and tags). The Linux implementation is a GStreamer playbin.
//
// Threads: the calls come from the UI thread. The player watches its pipeline on a thread
// of its own and hands its reports to the advised sinks there, in the order it made them;
// a sink must only post them on (it must not call back into the player).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qmv::platform {

// The control's published play-state numbers; the player reports these five.
enum class PlayState : int32_t { Undefined = 0, Stopped = 1, Paused = 2, Playing = 3, Buffering = 6, MediaEnded = 8 };

struct PlayerEvent {
    // DurationChange: the stream learned a (better) length of the loaded track, which
    // ItemDuration now gives.
    enum class Kind { PlayStateChange, MediaError, DurationChange };
    Kind kind = Kind::PlayStateChange;
    PlayState state = PlayState::Undefined;  // PlayStateChange only
    // MediaError only: the track as it was loaded (a device path) and the player's own
    // words for what went wrong, on one line.
    std::u16string item;
    std::u16string reason;
};

// Called on the player's own thread.
using PlayerEventSink = std::function<void(const PlayerEvent&)>;

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // Loads a track by device path and stops whatever played before (reported as Stopped).
    // False when the path cannot be handed to the player at all; a file that is missing
    // or cannot be decoded is reported later as a media error. With automatic start off
    // the track waits, paused, for Play.
    virtual bool SetUrl(std::u16string_view devicePath) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Back to the start of the track, not playing; always reported as Stopped.
    virtual void Stop() = 0;

    // Seconds; a position set before the track is ready is applied once it is.
    virtual double Position() const = 0;
    virtual void SetPosition(double seconds) = 0;
    // The last state reported.
    virtual PlayState State() const = 0;

    virtual int32_t Volume() const = 0;  // 0..100
    virtual void SetVolume(int32_t volume) = 0;
    virtual void SetAutoStart(bool on) = 0;
    // This player never shows dialogs; kept for the control's calling sequence.
    virtual void SetErrorDialogs(bool on) = 0;

    // The current playlist: one item (the loaded track) or none.
    virtual int32_t PlaylistCount() const = 0;
    // Item 0: duration in seconds (0 when not yet known) and "Title", "Album", "Artist"
    // from the stream's tags (empty when the stream has none).
    virtual double ItemDuration() const = 0;
    virtual std::u16string ItemInfo(std::u16string_view attribute) const = 0;

    virtual std::u16string VersionInfo() const = 0;

    // The event connection: a cookie (never 0), or 0 when refused.
    virtual uint32_t Advise(PlayerEventSink sink) = 0;
    virtual bool Unadvise(uint32_t cookie) = 0;

    // Releases the pipeline and the player's thread; the other calls do nothing after it.
    virtual void Close() = 0;

    // Whether the player could be made. A player made in the background waits for it here.
    virtual bool Available() const { return true; }
    // A player made in the background begins now (else at its first call that needs it).
    virtual void BeginPreparing() {}
};

// A playbin with audio only. QMV_AUDIO_SINK, when set, is a sink description (such as
// "fakesink sync=true") that replaces the audio output. GStreamer is started and the
// playbin made on the player's own thread, so this returns at once; Available says, once
// that is done, whether GStreamer and playbin were there.
//
// Its reports follow the platform generation (GetOsVersion). The newer: Stopped on every
// load, Buffering as the track opens, Paused and Playing as the pipeline settles, and
// MediaEnded at the end. The older (minor version 1), whose program follows stops rather
// than ends: the same, but MediaEnded is followed by Stopped, Playing comes twice as
// playback begins, and Paused only after a call to Pause (not for a track loaded paused).
std::unique_ptr<MediaPlayer> OpenGStreamerPlayer();

}  // namespace qmv::platform
