#include "playback/player_host.h"

#include "config/log.h"
#include "playback/media_library_files.h"
#include "playback/transport.h"

namespace qmv::playback {

namespace {

// The player's event connection: the sink, the cookie the player gave for it.
EventSink* ConnectedSink = nullptr;
uint32_t SinkCookie = 0;

// Posts command `id` to the main window, found by its class; nowhere when there is none.
// Runs on the player's thread: it only posts, so the reaction comes later on the UI thread.
void PostPlayerCommand(uint32_t id) {
    platform::WindowHandle window = platform::FindWindow(u"QMV", {});
    if (window) platform::PostMessage(window, platform::msg::Command, id & 0xFFFF, 0);
}

}  // namespace

void PlayerEventsFace::PlayStateChange(int32_t newState) {
    PostPlayerCommand(static_cast<uint32_t>(newState));
    if (newState == 1) {
        PostPlayerCommand(204);
    } else if (newState == 3) {
        if (PlayingReportCounter != 0) {
            --PlayingReportCounter;
        } else {
            PostPlayerCommand(201);
            PlayingReportCounter = 1;
        }
    }
}

void PlayerEventsFace::MediaError() { PostPlayerCommand(8); }

void PlayerEventsFace::MediaChange() { PostPlayerCommand(MediaChangeCommand); }

int32_t DispatchEventsFace::Invoke(int32_t dispatchId, const DispatchParameters* parameters) {
    if (!parameters) return hr::InvalidPointer;
    if (parameters->namedArgumentCount != 0) return hr::NoNamedArguments;
    if (dispatchId == PlayStateChangeDispatchId) {
        owner_.events.PlayStateChange(parameters->arguments.empty() ? 0 : parameters->arguments[0]);
    } else if (dispatchId == MediaErrorDispatchId) {
        owner_.events.MediaError();
    }
    return hr::MemberNotFound;
}

EventSink* EventSink::Create() { return new EventSink(); }

uint32_t EventSink::AddRef() { return ++references_; }

uint32_t EventSink::Release() {
    uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

int32_t EventSink::QueryInterface(const Guid& id, void** face) {
    if (!face) return hr::InvalidPointer;
    if (id == DispatchEventsId || id == StandardDispatchId || id == UnknownId) *face = &dispatch;
    else if (id == PlayerEventsId) *face = &events;
    else {
        *face = nullptr;
        return hr::NoInterface;
    }
    AddRef();
    return hr::Ok;
}

int StartPlayerControl(platform::WindowHandle) {
    HideMediaLibrary();
    config::DebugLog(u"Init WMP");
    // The control's class identifier and its host window have no counterpart here: the
    // player is made directly and needs no window.
    config::DebugLog(u"Init WMP 0");
    Player = PlayerFactory ? PlayerFactory() : nullptr;
    if (!Player) return -1;
    config::DebugLog(u"Init WMP 1");
    config::DebugLog(u"Init WMP 2");
    config::DebugLog(u"Init WMP 3");

    EventSink* sink = EventSink::Create();
    sink->AddRef();  // the creation reference
    config::LogLine(u"WMP %s", Player->VersionInfo());
    config::DebugLog(u"Init WMP 4");
    config::DebugLog(u"Init WMP 5");

    void* face = nullptr;
    bool connected = false;
    const bool faceTaken = sink->QueryInterface(PlayerEventsId, &face) == hr::Ok;
    // From here the face's reference alone keeps the sink: the creation reference goes before
    // the player sees the sink, so each path below drops at most one reference and nothing
    // reads the sink after the last one.
    sink->Release();
    if (faceTaken) {
        auto* events = static_cast<PlayerEventsFace*>(face);
        SinkCookie = Player->Advise([events](const platform::PlayerEvent& event) {
            if (event.kind == platform::PlayerEvent::Kind::MediaError) {
                // The track is skipped like any media error; the log says why, whether or
                // not debug logging is on, since nothing on screen does.
                config::LogLine(u"MediaError %s: %s", event.item, event.reason);
                events->MediaError();
            } else if (event.kind == platform::PlayerEvent::Kind::DurationChange) {
                events->MediaChange();
            } else {
                events->PlayStateChange(static_cast<int32_t>(event.state));
            }
        });
        connected = SinkCookie != 0;
        if (connected) ConnectedSink = sink;  // keeps the face's reference
        else sink->Release();
    }
    if (!connected) {
        Player->Close();
        Player.reset();
        return -1;
    }
    PlayingReportCounter = 1;
    config::DebugLog(u"Init WMP 7");
    config::DebugLog(u"Init WMP Finish");
    return 0;
}

bool QueryPlayerControls() { return Player != nullptr; }

bool PlayerAvailable() { return Player && Player->Available(); }

void PreparePlayer(int volume) {
    // The seek target starts at the position saved at the last exit.
    SeekTargetSeconds = config::LastDuration;
    if (!Player) return;
    Player->BeginPreparing();  // the display is open by now
    Player->SetVolume(volume);
    Player->SetAutoStart(false);
    Player->SetErrorDialogs(false);
}

void SetPlayerVolume(int volume) {
    if (Player) Player->SetVolume(volume);
}

void PlayerPlay() {
    if (Player) Player->Play();
}

void StopPlayer() {
    if (Player) Player->Stop();
}

void DisconnectPlayerEvents() {
    if (!ConnectedSink) return;
    if (Player) Player->Unadvise(SinkCookie);
    SinkCookie = 0;
    ConnectedSink->Release();
    ConnectedSink = nullptr;
}

void ClosePlayerControl() {
    if (!Player) return;
    Player->Close();
    Player.reset();
}

}  // namespace qmv::playback
