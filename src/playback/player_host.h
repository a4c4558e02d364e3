// The hosted media player: created at start-up, its events posted to the main window as
// commands, released at shutdown.
//
// The player needs no host window: it draws nothing and is driven only through its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/media_player.h"
#include "platform/window.h"

namespace qmv::playback {

// The player and its controls (one object here), from StartPlayerControl to
// ClosePlayerControl; null outside that time. UI thread only.
inline std::unique_ptr<platform::MediaPlayer> Player;
// How StartPlayerControl makes the player; tests put a double in its place.
inline std::function<std::unique_ptr<platform::MediaPlayer>()> PlayerFactory = platform::OpenGStreamerPlayer;

// An interface identifier.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};
inline constexpr Guid DispatchEventsId{0x6BF52A51, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
inline constexpr Guid PlayerEventsId{0x19A6627B, 0xDA9E, 0x47C1, {0xBB, 0x23, 0x00, 0xB5, 0xE6, 0x68, 0x23, 0x6A}};
inline constexpr Guid StandardDispatchId{0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid UnknownId{0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Result codes of the sink's calls.
namespace hr {
constexpr int32_t Ok = 0;
constexpr int32_t NotImplemented = static_cast<int32_t>(0x80004001);
constexpr int32_t NoInterface = static_cast<int32_t>(0x80004002);
constexpr int32_t InvalidPointer = static_cast<int32_t>(0x80004003);
constexpr int32_t MemberNotFound = static_cast<int32_t>(0x80020003);
constexpr int32_t NoNamedArguments = static_cast<int32_t>(0x80020007);
}  // namespace hr

// The command posted when the current item's properties change; not a play state.
constexpr uint32_t MediaChangeCommand = 210;

// Dispatch ids of the two events acted on.
constexpr int32_t PlayStateChangeDispatchId = 5101;
constexpr int32_t MediaErrorDispatchId = 5821;
// The event interface's methods, in its published order; only PlayStateChange and
// MediaError do anything.
constexpr int32_t PlayerEventMethodCount = 45;

// The argument block of a dispatch call: positional 32-bit values, and how many named ones.
struct DispatchParameters {
    std::vector<int32_t> arguments;
    uint32_t namedArgumentCount = 0;
};

class EventSink;

// The event face.
class PlayerEventsFace {
public:
    explicit PlayerEventsFace(EventSink& owner) : owner_(owner) {}
    void PlayStateChange(int32_t newState);
    void MediaError();
    // The current item's properties changed (the player learned its length).
    void MediaChange();
    // Any of the other event methods (by its place in the published order): nothing.
    void OtherEvent(int32_t) {}
    EventSink& Owner() { return owner_; }

private:
    EventSink& owner_;
};

// The dispatch face.
class DispatchEventsFace {
public:
    explicit DispatchEventsFace(EventSink& owner) : owner_(owner) {}
    int32_t GetTypeInfoCount() { return hr::NotImplemented; }
    int32_t GetTypeInfo() { return hr::NotImplemented; }
    int32_t GetIDsOfNames() { return hr::NotImplemented; }
    // Handles 5101 and 5821; the result is "member not found" even then.
    int32_t Invoke(int32_t dispatchId, const DispatchParameters* parameters);
    EventSink& Owner() { return owner_; }

private:
    EventSink& owner_;
};

// While any sink exists the module counts as locked.
inline int32_t ModuleLockCount = 0;

// The player's event sink: one reference-counted object with two faces. The count is not
// interlocked: the player calls the sink from its one thread only, and the UI thread only
// creates and releases it.
class EventSink {
public:
    // Reference count 0; the creator's AddRef makes it 1.
    static EventSink* Create();
    uint32_t AddRef();
    // Deletes the object when the count drops to 0.
    uint32_t Release();
    // The face for an interface id, with a reference taken; NoInterface and null otherwise.
    int32_t QueryInterface(const Guid& id, void** face);

    PlayerEventsFace events{*this};
    DispatchEventsFace dispatch{*this};

private:
    EventSink() { ++ModuleLockCount; }
    ~EventSink() { --ModuleLockCount; }
    uint32_t references_ = 0;
};

// Read and written by the player's thread only (the sink's calls): 1 at start, so that
// every second Playing report also posts 201.
inline uint8_t PlayingReportCounter = 1;

// 0 on success, -1 on failure.
int StartPlayerControl(platform::WindowHandle mainWindow);
// Asks the player for its controls; false when it has none.
// Whether the player could be made at all; it is made in the background, and this waits
// for it.
bool PlayerAvailable();
bool QueryPlayerControls();
// Start-up: the volume, automatic start off, error dialogs off.
void PreparePlayer(int volume);
void SetPlayerVolume(int volume);
// Tells the player to play the loaded track.
void PlayerPlay();
void StopPlayer();
// Shutdown: the event connection, then the player itself.
void DisconnectPlayerEvents();
void ClosePlayerControl();

}  // namespace qmv::playback
