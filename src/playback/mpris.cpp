/*
 * Puts the player on the session bus so that desktop media controls can read and drive it.
 * PublishMprisState gathers the playback variables through CurrentMprisState and copies them into
 * Shared, where OnGet reads them on the bus thread. In the other direction OnCall and OnSet check
 * what a client sent and queue an MprisRequest; TakeMprisRequest pops it on the UI thread, and
 * CarryOutMprisRequest either acts at once or returns a command for the main window. Next and
 * Previous bypass the queue when the core's transport is known. Until StartMpris has succeeded,
 * publishing and taking requests do nothing.
 */
#include "playback/mpris.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "library/album_art.h"
#include "library/album_list.h"
#include "platform/bus.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "playback/dummy_core.h"
#include "playback/play_queue.h"
#include "playback/player_host.h"
#include "playback/transport.h"

namespace qmv::playback {

namespace {

using platform::BusReply;
using platform::BusValue;
using platform::BusValues;
using Clock = std::chrono::steady_clock;

// The names here have to agree with the strings compared in OnCall, OnSet, PlayerProperty and
// RootProperty; a property listed here but not matched there would be answered with an empty
// value. Position is marked as sending no change signal, which is why ChangedProperties leaves it
// out.
constexpr std::string_view Introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="Fullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read">
      <annotation name="org.freedesktop.DBus.Property.EmitsChangedSignal" value="false"/>
    </property>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// Followed by the queue index, so entry 4 becomes "/org/qmv/track/4". Object paths on the bus
// allow only letters, digits and underscores between slashes, so a file path could not serve as
// the id.
constexpr std::string_view TrackIdPrefix = "/org/qmv/track/";
// A position that differs from what playing explains by more than this was a seek.
constexpr int64_t SeekJumpUs = 1500000;

// Shared by the UI thread (which writes the state and the position, and takes requests) and
// the bus thread (which reads them and queues requests); the mutex keeps them apart.
struct Shared {
    // Guards the state, the position pair and the requests. The window and controls are filled in
    // by StartMpris before the handlers are exported and stay unchanged afterwards, so OnCall may
    // read controls without the lock.
    std::mutex mutex;
    MprisState state;
    // Belongs with positionTime: PositionNow adds the time elapsed since that moment, so the two
    // have to be written together under one lock.
    int64_t positionUs = 0;
    Clock::time_point positionTime = Clock::now();
    // Oldest request at the front. Queue keeps one entry for each message it managed to post.
    std::deque<MprisRequest> requests;
    platform::WindowHandle window = 0;
    DummyControls* controls = nullptr;  // the core's transport; lives longer than the face
};

// UI thread only, from StartMpris to StopMpris.
struct Face {
    // Both subscriptions below are cancelled through this connection, so it has to outlive them.
    std::unique_ptr<platform::BusConnection> bus;
    platform::BusSubscription object = 0;
    platform::BusSubscription name = 0;
    // The bus handlers hold their own references to it, so the data stays valid for as long as a
    // handler exists, even once the Face is gone.
    std::shared_ptr<Shared> shared;
    // The UI thread's own copy of the last snapshot, with its position and reading time below.
    // Comparing against it needs no lock.
    MprisState published;
    int64_t publishedPositionUs = 0;
    Clock::time_point publishedTime = Clock::now();
    // The cover file last turned into a URL, and the URL (empty when it did not exist); the
    // track likewise. Made again only when the path changes: finding a host path may read
    // folders, and the state is made after every message.
    std::u16string coverPath;
    std::string coverUrl;
    std::u16string trackPath;
    std::string trackUrl;
};
// Set only at the end of a successful StartMpris, so a null pointer doubles as the "not on the
// bus" test.
std::unique_ptr<Face> Running;

// The same test that NextTrack and PreviousTrack make before they act, used both for CanGoNext and
// CanGoPrevious and to drop requests that would have no effect.
bool HaveQueueEntry() { return library::CurrentQueueEntry != nullptr && !library::PlayQueue.empty(); }

int64_t PlayerPositionUs() {
    if (!Player) return 0;
    double seconds = Player->Position();
    // Checked before the cast, because converting NaN or an out-of-range double to an integer is
    // undefined. The upper bound of 1e9 seconds gives 1e15 microseconds, which fits easily; a
    // reading outside the range counts as 0.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return 0;
    return static_cast<int64_t>(seconds * 1e6);
}

// Where the position stands now, from where it was read and whether it plays since.
int64_t PositionNow(const MprisState& state, int64_t positionUs, Clock::time_point readAt) {
    int64_t position = positionUs;
    // A position read at 10 s and asked for 2.5 s later is reported as 12.5 s while playing, and
    // still as 10 s when paused.
    if (state.trackLoaded && !state.paused)
        position += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - readAt).count();
    // The estimate runs on the clock alone and could pass the end of the track, so it stops at the
    // length. A length of 0 means it is not known, and then there is no cap.
    if (state.lengthUs > 0 && position > state.lengthUs) position = state.lengthUs;
    return position < 0 ? 0 : position;
}

BusValue MetadataOf(const MprisState& state) {
    std::vector<std::pair<std::string, BusValue>> entries;
    // The one entry present in every case; without a track it holds NoTrackId, since
    // CurrentMprisState leaves the default in place.
    entries.emplace_back("mpris:trackid", BusValue::ObjectPath(state.trackId));
    if (state.trackLoaded) {
        // Unknown or empty fields are left out rather than sent as 0 or an empty string. The title
        // alone is sent even when empty.
        if (state.lengthUs > 0) entries.emplace_back("mpris:length", BusValue::Int64(state.lengthUs));
        entries.emplace_back("xesam:title", BusValue::String(state.title));
        if (!state.artist.empty())
            entries.emplace_back("xesam:artist", BusValue::Array("s", {BusValue::String(state.artist)}));
        if (!state.album.empty()) entries.emplace_back("xesam:album", BusValue::String(state.album));
        if (!state.artUrl.empty()) entries.emplace_back("mpris:artUrl", BusValue::String(state.artUrl));
        if (!state.url.empty()) entries.emplace_back("xesam:url", BusValue::String(state.url));
    }
    return BusValue::StringVariantMap(std::move(entries));
}

// Used both to answer a read and to build the change signal, so the two cannot disagree about a
// value. Only Position uses positionUs; callers that compare or announce other properties pass 0.
// An unknown name gives an empty value.
BusValue PlayerProperty(const MprisState& state, std::string_view name, int64_t positionUs) {
    if (name == "PlaybackStatus") return BusValue::String(std::string(PlaybackStatusOf(state)));
    if (name == "LoopStatus") return BusValue::String(std::string(LoopStatusOf(state.repeat)));
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return BusValue::Double(1.0);
    if (name == "Shuffle") return BusValue::Boolean(state.shuffle);
    if (name == "Metadata") return MetadataOf(state);
    if (name == "Volume") {
        // Settings hold 0 to 100 and the bus uses 0.0 to 1.0, so 70 is reported as 0.7. Values
        // outside the range are clamped first.
        int32_t volume = state.volume < 0 ? 0 : state.volume > 100 ? 100 : state.volume;
        return BusValue::Double(volume / 100.0);
    }
    if (name == "Position") return BusValue::Int64(positionUs);
    if (name == "CanGoNext") return BusValue::Boolean(state.canGoNext);
    if (name == "CanGoPrevious") return BusValue::Boolean(state.canGoPrevious);
    if (name == "CanPlay" || name == "CanPause") return BusValue::Boolean(state.trackLoaded);
    if (name == "CanSeek") return BusValue::Boolean(state.canSeek);
    if (name == "CanControl") return BusValue::Boolean(true);
    return {};
}

// These answers are constants, so OnGet calls this without taking the lock.
BusValue RootProperty(std::string_view name) {
    if (name == "CanQuit" || name == "CanRaise") return BusValue::Boolean(true);
    if (name == "CanSetFullscreen" || name == "Fullscreen" || name == "HasTrackList") return BusValue::Boolean(false);
    if (name == "Identity") return BusValue::String("QMV");
    if (name == "DesktopEntry") return BusValue::String("qmv");
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return BusValue::Array("s", {});
    return {};
}

// The announced properties whose values differ between two states.
std::vector<std::string> ChangedProperties(const MprisState& a, const MprisState& b) {
    std::vector<std::string> names;
    for (const char* name : {"PlaybackStatus", "LoopStatus", "Shuffle", "Metadata", "Volume", "CanGoNext",
                             "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) {
        // Values are compared in their text form, which lets one test cover strings, numbers and
        // the metadata map alike. Metadata counts as a single property: a new title means the
        // whole map is announced again.
        if (PlayerProperty(a, name, 0).Text() != PlayerProperty(b, name, 0).Text()) names.emplace_back(name);
    }
    return names;
}

// Bus thread: queues a request and announces it to the main window.
void Queue(Shared& shared, MprisRequest request) {
    // Held across both the push and the post. Otherwise the UI thread could take the request, or
    // another could be added behind it, before a failed post is undone, and pop_back would remove
    // the wrong one. A request whose message cannot be posted is dropped.
    std::lock_guard lock(shared.mutex);
    shared.requests.push_back(std::move(request));
    if (!platform::PostMessage(shared.window, MprisRequestMessage)) shared.requests.pop_back();
}

// An empty reply means the request was accepted, not that it has been carried out. Every interface
// other than the root one is handled as the player interface.
BusReply OnCall(Shared& shared, const std::string& interface, const std::string& method, const BusValues& arguments) {
    using Kind = MprisRequest::Kind;
    MprisRequest request;
    if (interface == MprisRootInterface) {
        if (method == "Raise") request.kind = Kind::Raise;
        else if (method == "Quit") request.kind = Kind::Quit;
        else return BusReply::Error("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    } else if (method == "Play") {
        request.kind = Kind::Play;
    } else if (method == "Pause") {
        request.kind = Kind::Pause;
    } else if (method == "PlayPause") {
        request.kind = Kind::PlayPause;
    } else if (method == "Stop") {
        request.kind = Kind::Stop;
    } else if (method == "Next" || method == "Previous") {
        // With a transport the call goes straight to it from this thread. Without one the step is
        // queued like the other requests, and CarryOutMprisRequest then checks for a queue entry.
        if (shared.controls) {
            if (method == "Next") shared.controls->next();
            else shared.controls->previous();
            return BusReply::Values({});
        }
        request.kind = method == "Next" ? Kind::Next : Kind::Previous;
    } else if (method == "Seek" && arguments.size() == 1) {
        // The value is an offset from the current position, not a target. A call with the wrong
        // number of arguments fails the condition above and ends in the UnknownMethod reply.
        request.kind = Kind::Seek;
        request.value = arguments[0].AsInt();
    } else if (method == "SetPosition" && arguments.size() == 2) {
        request.kind = Kind::SetPosition;
        // The id is only carried along here; whether it still names the current track is decided
        // on the UI thread when the request is taken.
        request.trackId = arguments[0].AsString();
        request.value = arguments[1].AsInt();
    } else if (method == "OpenUri") {
        return BusReply::Error("org.freedesktop.DBus.Error.NotSupported", "QMV plays its own library only");
    } else {
        return BusReply::Error("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
    Queue(shared, std::move(request));
    return BusReply::Values({});
}

BusValue OnGet(Shared& shared, const std::string& interface, const std::string& property) {
    if (interface == MprisRootInterface) return RootProperty(property);
    // Held while the answer is built, so state and position come from the same snapshot. The
    // position is carried forward to the moment of the question.
    std::lock_guard lock(shared.mutex);
    return PlayerProperty(shared.state, property, PositionNow(shared.state, shared.positionUs, shared.positionTime));
}

// Returns true once the value is accepted. A client reading the property back sees the new value
// only after the UI thread has carried out the request and published again.
bool OnSet(Shared& shared, const std::string& interface, const std::string& property, const BusValue& value) {
    using Kind = MprisRequest::Kind;
    if (interface != MprisPlayerInterface) return false;
    // A property write carries its value inside a variant, so the type tests below have to look at
    // what the variant holds.
    const BusValue& v = value.Unboxed();
    MprisRequest request;
    if (property == "LoopStatus" && v.Type() == "s") {
        uint8_t current = 0;
        {
            // The inner scope releases the lock before Queue takes the same mutex; std::mutex is
            // not recursive, so holding it here would block this thread for good.
            std::lock_guard lock(shared.mutex);
            current = shared.state.repeat;
        }
        int repeat = RepeatForLoopStatus(v.AsString(), current);
        if (repeat < 0) return false;
        request.kind = Kind::Loop;
        request.value = repeat;
    } else if (property == "Shuffle" && v.Type() == "b") {
        request.kind = Kind::Shuffle;
        request.value = v.AsBool() ? 1 : 0;
    } else if (property == "Volume" && v.Type() == "d") {
        double volume = v.AsDouble();
        // NaN would pass through both comparisons of the clamp below and reach lround, so it is
        // refused first.
        if (!std::isfinite(volume)) return false;
        volume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
        request.kind = Kind::Volume;
        // Rounded to the nearest percent: 0.456 becomes 46, and 1.7 is first clamped to 1 and
        // becomes 100.
        request.value = std::lround(volume * 100);
    } else if (property == "Rate" && v.Type() == "d") {
        // Writing 1.0 succeeds without queuing anything, as there is nothing to change; other
        // rates are refused.
        return v.AsDouble() == 1.0;  // the only rate there is
    } else {
        return false;
    }
    Queue(shared, std::move(request));
    return true;
}

// The URL of the file the cover on screen came from: the album's picture or the extracted
// one, or the default cover when the album has none. Only a file that exists has one.
std::string CoverUrl(Face* face) {
    std::u16string path = library::CoverFound ? library::NowPlayingPicturePath
                                              : platform::ProgramFolder() + std::u16string(library::DefaultCoverFile);
    if (face && face->coverPath == path && !path.empty()) return face->coverUrl;
    std::string url;
    if (!path.empty() && platform::FileExists(path)) url = FileUrl(platform::HostPath(path));
    if (face) {
        face->coverPath = path;
        face->coverUrl = url;
    }
    return url;
}

// Works like CoverUrl but does not check that the file exists. An empty path needs no special
// case, because a new Face remembers an empty path with an empty URL.
std::string TrackUrl(Face* face) {
    std::u16string path = CurrentTrackPath();
    if (face && face->trackPath == path) return face->trackUrl;
    std::string url = path.empty() ? std::string() : FileUrl(platform::HostPath(path));
    if (face) {
        face->trackPath = path;
        face->trackUrl = url;
    }
    return url;
}

// The UI thread's seek: through the transport, then announced.
void SeekAndAnnounce(int64_t targetUs) {
    // The transport seeks in whole seconds, so the remainder is cut off: 12,700,000 microseconds
    // becomes second 12.
    SeekToSecond(static_cast<int32_t>(targetUs / 1000000));
    if (!Running) return;
    // Clients are told the transport's own target after the call, not the microseconds they asked
    // for.
    int64_t position = static_cast<int64_t>(SeekTargetSeconds) * 1000000;
    {
        std::lock_guard lock(Running->shared->mutex);
        Running->shared->positionUs = position;
        Running->shared->positionTime = Clock::now();
    }
    // Moves the reference for the next PublishMprisState to the new position, so that the same
    // jump is not measured against the old one and announced a second time.
    Running->publishedPositionUs = position;
    Running->publishedTime = Clock::now();
    Running->bus->EmitSignal(MprisObjectPath, MprisPlayerInterface, "Seeked", {BusValue::Int64(position)});
}

}  // namespace

std::string_view PlaybackStatusOf(const MprisState& state) {
    if (!state.trackLoaded) return "Stopped";
    return state.paused ? "Paused" : "Playing";
}

std::string_view LoopStatusOf(uint8_t repeat) {
    switch (repeat) {
        case 1: case 2: return "Playlist";
        case 3: return "Track";
        // Covers 0 and also values outside the known modes.
        default: return "None";
    }
}

int RepeatForLoopStatus(std::string_view status, uint8_t current) {
    if (status == "None") return 0;
    if (status == "Track") return 3;
    if (status == "Playlist") return current == 2 ? 2 : 1;
    return -1;
}

std::string FileUrl(std::string_view hostPath) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : hostPath) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and index in
        // front of the hex table.
        const auto u = static_cast<unsigned char>(c);
        bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += hex[u >> 4];
            url += hex[u & 15];
        }
    }
    return url;
}

MprisState CurrentMprisState() {
    MprisState state;
    state.trackLoaded = TrackStarted;
    state.paused = PlaybackPaused;
    state.volume = config::MusicVolume;
    state.repeat = config::RepeatAlbum;
    state.shuffle = config::PlayShuffle != 0;
    // The settings above are reported even with no track. The track fields keep their defaults,
    // which means NoTrackId, empty texts, length 0 and no stepping or seeking.
    if (!TrackStarted) return state;
    // The id names a place in the queue, not a file. A negative index leaves NoTrackId.
    if (CurrentTrackIndex >= 0) state.trackId = std::string(TrackIdPrefix) + std::to_string(CurrentTrackIndex);
    state.title = platform::ToUtf8(TitleText);
    state.artist = platform::ToUtf8(ArtistText);
    state.album = platform::ToUtf8(AlbumText);
    // Widened before multiplying: one hour is 3,600,000,000 microseconds, more than 32 bits of
    // signed integer can hold.
    state.lengthUs = static_cast<int64_t>(TrackDurationSeconds > 0 ? TrackDurationSeconds : 0) * 1000000;
    state.artUrl = CoverUrl(Running.get());
    state.url = TrackUrl(Running.get());
    state.canGoNext = HaveQueueEntry();
    state.canGoPrevious = HaveQueueEntry();
    state.canSeek = TrackDurationSeconds > 0;
    return state;
}

bool StartMpris(platform::WindowHandle mainWindow, DummyCore* core) {
    // A second call changes nothing, and its window and core are ignored.
    if (Running) return true;
    if (!platform::SessionBusAvailable()) {
        config::LogLine(u"MPRIS: no session bus; remote controls stay silent");
        return false;
    }
    std::string error;
    auto bus = platform::OpenBus(platform::BusKind::Session, &error);
    if (!bus) {
        config::LogLine(u"MPRIS: no session bus (%s); remote controls stay silent", platform::FromUtf8(error));
        return false;
    }
    auto face = std::make_unique<Face>();
    face->shared = std::make_shared<Shared>();
    face->shared->window = mainWindow;
    // Shared has to be complete before ExportObject below, since calls can arrive on the bus
    // thread from then on.
    if (core) core->get_controls(&face->shared->controls);
    face->published = CurrentMprisState();
    face->shared->state = face->published;
    // The handlers capture this pointer instead of the Face, which belongs to the UI thread alone.
    std::shared_ptr<Shared> shared = face->shared;
    platform::BusObjectHandler handler;
    handler.onCall = [shared](const std::string& interface, const std::string& method, const BusValues& arguments) {
        return OnCall(*shared, interface, method, arguments);
    };
    handler.onGet = [shared](const std::string& interface, const std::string& property) {
        return OnGet(*shared, interface, property);
    };
    handler.onSet = [shared](const std::string& interface, const std::string& property, const BusValue& value) {
        return OnSet(*shared, interface, property, value);
    };
    // When this fails, the return drops the local connection and face, and Running stays null.
    face->object = bus->ExportObject(std::string(MprisObjectPath), Introspection, std::move(handler), &error);
    if (!face->object) {
        config::LogLine(u"MPRIS: cannot export the player (%s)", platform::FromUtf8(error));
        return false;
    }
    // Requested after the export, so a client that sees the name appear finds the object already
    // there. Not getting the name is only logged; StartMpris still returns true and the object
    // stays exported.
    face->name = bus->OwnName(std::string(MprisBusName), [](bool acquired) {
        if (!acquired) config::DebugLog(u"MPRIS: the name %s is not ours", platform::FromUtf8(MprisBusName));
    });
    face->bus = std::move(bus);
    Running = std::move(face);
    config::DebugLog(u"MPRIS: %s on the session bus", platform::FromUtf8(MprisBusName));
    return true;
}

void StopMpris() {
    if (!Running) return;
    // Undoes StartMpris in reverse: name, object, connection, and the Face last. Both
    // cancellations need the connection still open.
    Running->bus->Cancel(Running->name);
    Running->bus->Cancel(Running->object);
    Running->bus.reset();
    Running.reset();
}

bool MprisRunning() { return Running != nullptr; }

void PublishMprisState() {
    if (!Running) return;
    Face& face = *Running;
    MprisState state = CurrentMprisState();
    int64_t position = PlayerPositionUs();
    Clock::time_point now = Clock::now();
    // A jump the playing since the last reading does not explain, within the same track.
    bool seeked = false;
    // Limited to one track, because a new track starting near 0 would otherwise look like a jump
    // backwards.
    if (state.trackId == face.published.trackId && state.trackLoaded) {
        int64_t expected = PositionNow(face.published, face.publishedPositionUs, face.publishedTime);
        // Published at 10 s and read 1 s later while playing, 11 s is expected. A reading of 12 s
        // is off by 1 s and passes as drift; a reading of 20 s is off by 9 s and is announced.
        seeked = std::llabs(position - expected) > SeekJumpUs;
    }
    std::vector<std::string> changed;
    // The cheap comparison comes first, as this runs after every message and building each
    // property's text is only worthwhile when something differs.
    if (!(state == face.published)) changed = ChangedProperties(face.published, state);
    {
        // The position is replaced on every call, even when no property changed. The lock ends
        // before the signals go out, and a client that reads back on receiving one already gets
        // the new values.
        std::lock_guard lock(face.shared->mutex);
        face.shared->state = state;
        face.shared->positionUs = position;
        face.shared->positionTime = now;
    }
    face.published = std::move(state);
    face.publishedPositionUs = position;
    face.publishedTime = now;
    if (!changed.empty()) {
        std::vector<std::pair<std::string, BusValue>> values;
        // Read from face.published because the local state has been moved from by now.
        for (const std::string& name : changed) values.emplace_back(name, PlayerProperty(face.published, name, 0));
        face.bus->EmitPropertiesChanged(MprisObjectPath, MprisPlayerInterface, std::move(values));
    }
    if (seeked) face.bus->EmitSignal(MprisObjectPath, MprisPlayerInterface, "Seeked", {BusValue::Int64(position)});
}

uint32_t TakeMprisRequest() {
    if (!Running) return 0;
    MprisRequest request;
    {
        std::lock_guard lock(Running->shared->mutex);
        if (Running->shared->requests.empty()) return 0;
        // Taken out under the lock but carried out after it is released: a seek ends in
        // SeekAndAnnounce, which locks the same mutex.
        request = std::move(Running->shared->requests.front());
        Running->shared->requests.pop_front();
    }
    return CarryOutMprisRequest(request);
}

uint32_t CarryOutMprisRequest(const MprisRequest& request) {
    using Kind = MprisRequest::Kind;
    switch (request.kind) {
        case Kind::Play:
            // The only command available is a toggle, so the current state is tested first.
            // Without that, Play on a playing track would pause it, and Pause on a paused one
            // would start it.
            return TrackStarted && PlaybackPaused ? core_command::PlayPause : 0;
        case Kind::Pause:
        case Kind::Stop:  // the track stays loaded where it is: stopping is pausing here
            return TrackStarted && !PlaybackPaused ? core_command::PlayPause : 0;
        case Kind::PlayPause:
            return TrackStarted ? core_command::PlayPause : 0;
        case Kind::Next:
            return HaveQueueEntry() ? core_command::Next : 0;
        case Kind::Previous:
            return HaveQueueEntry() ? core_command::Previous : 0;
        case Kind::Seek: {
            if (!TrackStarted || TrackDurationSeconds <= 0) return 0;
            // At 10 s an offset of -15 s gives -5 s and goes to 0. At 170 s of a 180 s track, +10
            // s reaches the end and becomes Next, or nothing if there is no queue entry.
            int64_t target = PlayerPositionUs() + request.value;
            if (target >= static_cast<int64_t>(TrackDurationSeconds) * 1000000)
                return HaveQueueEntry() ? core_command::Next : 0;  // past the end: the next track
            SeekAndAnnounce(target < 0 ? 0 : target);
            return 0;
        }
        case Kind::SetPosition: {
            if (!TrackStarted || TrackDurationSeconds <= 0) return 0;
            if (request.trackId != CurrentMprisState().trackId) return 0;  // meant for another track
            // An out-of-range position is ignored, not clamped as Seek does at the start. The
            // exact length is still accepted.
            if (request.value < 0 || request.value > static_cast<int64_t>(TrackDurationSeconds) * 1000000) return 0;
            SeekAndAnnounce(request.value);
            return 0;
        }
        case Kind::Volume: {
            // Clamped while still 64 bits wide, so that a huge value cannot wrap into the valid
            // range when narrowed.
            int32_t volume = static_cast<int32_t>(request.value < 0 ? 0 : request.value > 100 ? 100 : request.value);
            config::MusicVolume = volume;
            SetPlayerVolume(volume);
            config::SaveNumberSetting(u"MusicVolume", volume);
            return 0;
        }
        case Kind::Loop:
            // Tested before the narrowing cast, which would turn 256 into 0 and silently switch
            // repeating off.
            if (request.value < 0 || request.value > 3) return 0;
            config::RepeatAlbum = static_cast<uint8_t>(request.value);
            config::SaveByteSetting(u"RepeatAlbum", config::RepeatAlbum);
            return 0;
        case Kind::Shuffle:
            config::PlayShuffle = request.value != 0 ? 1 : 0;
            config::SaveByteSetting(u"PlayShuffle", config::PlayShuffle);
            return 0;
        case Kind::Raise:
            if (platform::MainWindow) {
                platform::ShowWindow(platform::MainWindow, true);
                platform::SetForegroundWindow(platform::MainWindow);
            }
            return 0;
        case Kind::Quit:
            // Posted rather than acted on here, so this request returns before the main window
            // handles its closing.
            if (platform::MainWindow) platform::PostMessage(platform::MainWindow, platform::msg::Close);
            return 0;
    }
    return 0;
}

}  // namespace qmv::playback
