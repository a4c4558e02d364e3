// The substitute player core handed to the remote controls: a core, transport, playlist and
// media-item face answered just far enough for a plug-in, whose transport only posts the
// program's command messages to the window "QMV". It plays nothing and holds no playback
// state: every call answers the same way at all times. Its transport is what the bus face
// of playback/mpris.h offers to other programs.
//
// Threads: the objects are made and released on the UI thread; the transport may be called
// from any thread, as it only finds the window and posts to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "playback/player_host.h"

namespace qmv::playback {

// The success code that means false.
namespace hr {
constexpr int32_t False = 1;
}  // namespace hr

inline constexpr std::u16string_view DummyCoreClassName = u"CDummyWMPCore";
inline constexpr std::u16string_view DummyCoreProgramId = u"dummy.WMPCore";
inline constexpr Guid DummyCoreClassId{0xB6A993E4, 0xBFAA, 0x452C, {0x99, 0x8F, 0xBB, 0x4F, 0x6D, 0x6E, 0x07, 0x25}};
inline constexpr Guid CoreInterfaceId{0xD84CCA99, 0xCCE2, 0x11D2, {0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59, 0x81}};
inline constexpr Guid ConnectionPointContainerId{0xB196B284, 0xBAB4, 0x101A,
                                                  {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid PluginUiInterfaceId{0x4C5E8F9F, 0xAD3E, 0x4BF9, {0x97, 0x53, 0xFC, 0xD3, 0x0D, 0x6D, 0x38, 0xDD}};

// The commands the transport posts (message 273, the id as first parameter, 0 as second).
namespace core_command {
constexpr uint32_t PlayPause = 101;
constexpr uint32_t Next = 102;
constexpr uint32_t Previous = 103;
constexpr uint32_t Random = 105;
constexpr uint32_t FastReverse = 106;  // no command of the main window answers it
}  // namespace core_command

// One row of the core's interface table: an interface it answers and the face that does.
struct InterfaceEntry {
    Guid id;
    const char* face;
};
// The core's interface table: the connection-point container and the core interface.
const std::vector<InterfaceEntry>& DummyCoreInterfaces();

// The automation face's methods by name and dispatch id.
struct DispatchName {
    std::u16string_view name;
    int32_t dispatchId;
};
inline constexpr DispatchName DummyCoreDispatchNames[] = {{u"close", 1}, {u"get_controls", 2},
                                                          {u"get_currentPlaylist", 3}};

// The media item: every method succeeds and produces nothing, its outputs left as the caller
// passed them.
class DummyMedia {
public:
    int32_t QueryInterface(const Guid&, void**) { return hr::Ok; }
    uint32_t AddRef() { return 0; }
    uint32_t Release() { return 0; }
    int32_t get_isIdentical(DummyMedia*, int16_t*) { return hr::Ok; }
    int32_t get_sourceURL(std::u16string*) { return hr::Ok; }
    int32_t get_name(std::u16string*) { return hr::Ok; }
    int32_t put_name(std::u16string_view) { return hr::Ok; }
    int32_t get_imageSourceWidth(int32_t*) { return hr::Ok; }
    int32_t get_imageSourceHeight(int32_t*) { return hr::Ok; }
    int32_t get_markerCount(int32_t*) { return hr::Ok; }
    int32_t getMarkerTime(int32_t, double*) { return hr::Ok; }
    int32_t getMarkerName(int32_t, std::u16string*) { return hr::Ok; }
    int32_t get_duration(double*) { return hr::Ok; }
    int32_t get_durationString(std::u16string*) { return hr::Ok; }
    int32_t get_attributeCount(int32_t*) { return hr::Ok; }
    int32_t getAttributeName(int32_t, std::u16string*) { return hr::Ok; }
    int32_t getItemInfo(std::u16string_view, std::u16string*) { return hr::Ok; }
    int32_t setItemInfo(std::u16string_view, std::u16string_view) { return hr::Ok; }
    int32_t getItemInfoByAtom(int32_t, std::u16string*) { return hr::Ok; }
    int32_t isMemberOf(void*, int16_t*) { return hr::Ok; }
    int32_t isReadOnlyItem(std::u16string_view, int16_t*) { return hr::Ok; }
};

// The playlist: get_Item hands out the playlist's own media item for any index; every
// other method succeeds and produces nothing (so get_count leaves its output untouched).
class DummyPlaylist {
public:
    int32_t QueryInterface(const Guid&, void**) { return hr::Ok; }
    uint32_t AddRef() { return 0; }
    uint32_t Release() { return 0; }
    int32_t get_count(int32_t*) { return hr::Ok; }
    int32_t get_name(std::u16string*) { return hr::Ok; }
    int32_t put_name(std::u16string_view) { return hr::Ok; }
    int32_t get_attributeCount(int32_t*) { return hr::Ok; }
    int32_t get_attributeName(int32_t, std::u16string*) { return hr::Ok; }
    int32_t get_Item(int32_t index, DummyMedia** item);
    int32_t getItemInfo(std::u16string_view, std::u16string*) { return hr::Ok; }
    int32_t setItemInfo(std::u16string_view, std::u16string_view) { return hr::Ok; }
    int32_t get_isIdentical(DummyPlaylist*, int16_t*) { return hr::Ok; }
    int32_t clear() { return hr::Ok; }
    int32_t insertItem(int32_t, DummyMedia*) { return hr::Ok; }
    int32_t appendItem(DummyMedia*) { return hr::Ok; }
    int32_t removeItem(DummyMedia*) { return hr::Ok; }
    int32_t moveItem(int32_t, int32_t) { return hr::Ok; }

private:
    DummyMedia media_;
};

// The transport: each request finds the window whose class and title are both "QMV" and
// posts it a command; it succeeds whether or not the window was found.
class DummyControls {
public:
    int32_t QueryInterface(const Guid&, void**) { return hr::Ok; }
    uint32_t AddRef() { return 0; }
    uint32_t Release() { return 0; }
    int32_t GetTypeInfoCount(uint32_t*) { return hr::Ok; }
    int32_t GetTypeInfo(uint32_t, void**) { return hr::Ok; }
    int32_t GetIDsOfNames(const std::u16string_view*, uint32_t, int32_t*) { return hr::Ok; }
    int32_t Invoke(int32_t, const DispatchParameters*) { return hr::Ok; }
    int32_t get_isAvailable(std::u16string_view, int16_t*) { return hr::Ok; }
    int32_t play();
    int32_t stop();
    int32_t pause();
    int32_t fastForward();
    int32_t fastReverse();
    int32_t get_currentPosition(double*) { return hr::Ok; }
    int32_t put_currentPosition(double) { return hr::Ok; }
    int32_t get_currentPositionString(std::u16string*) { return hr::Ok; }
    int32_t next();
    int32_t previous();
    // Hands out the program-wide media item; no post.
    int32_t get_currentItem(DummyMedia** item);
    int32_t put_currentItem(DummyMedia*) { return hr::Ok; }
    // Yields 0; no post.
    int32_t get_currentMarker(int32_t* marker);
    int32_t put_currentMarker(int32_t) { return hr::Ok; }
    int32_t playItem(DummyMedia*) { return hr::Ok; }
};

// The core. Its reference count does nothing: its owner (the remote controls) makes and
// destroys it. Destroying it destroys its controls and its playlist, and the playlist its
// media item.
class DummyCore {
public:
    // Only the faces of the interface table are handed out (with nothing counted); any
    // other identifier is refused.
    int32_t QueryInterface(const Guid& id, void** face);
    uint32_t AddRef() { return 0; }
    uint32_t Release() { return 0; }
    // The automation support: one description of the three named methods.
    int32_t GetTypeInfoCount(uint32_t* count);
    int32_t GetTypeInfo(uint32_t index, const DispatchName** names);
    // Succeeds without filling anything.
    int32_t GetIDsOfNames(const std::u16string_view*, uint32_t, int32_t*) { return hr::Ok; }
    // The automation face: dispatch ids 1 to 3 call close, get_controls and
    // get_currentPlaylist; the face they hand out comes back in `result`.
    int32_t Invoke(int32_t dispatchId, void** result);

    int32_t close() { return hr::Ok; }
    int32_t get_URL(std::u16string*) { return hr::Ok; }
    int32_t put_URL(std::u16string_view) { return hr::Ok; }
    int32_t get_openState(int32_t*) { return hr::Ok; }
    int32_t get_playState(int32_t*) { return hr::Ok; }
    int32_t get_controls(DummyControls** controls);
    int32_t get_settings(void**) { return hr::False; }
    int32_t get_currentMedia(DummyMedia** media);
    int32_t put_currentMedia(DummyMedia*) { return hr::False; }
    int32_t get_mediaCollection(void**) { return hr::False; }
    int32_t get_playlistCollection(void**) { return hr::False; }
    int32_t get_versionInfo(std::u16string*) { return hr::Ok; }
    int32_t launchURL(std::u16string_view) { return hr::Ok; }
    int32_t get_network(void**) { return hr::False; }
    int32_t get_currentPlaylist(DummyPlaylist** playlist);
    int32_t put_currentPlaylist(DummyPlaylist*) { return hr::False; }
    int32_t get_cdromCollection(void**) { return hr::False; }
    int32_t get_closedCaption(void**) { return hr::False; }
    int32_t get_isOnline(int16_t*) { return hr::False; }
    int32_t get_error(void**) { return hr::False; }
    int32_t get_status(std::u16string*) { return hr::Ok; }

private:
    DummyControls controls_;
    DummyPlaylist playlist_;
};

// The media item that get_currentMedia and get_currentItem hand out: one for the whole
// program, made when it starts and gone when it ends.
DummyMedia& ProgramMediaItem();

// The transport's post: command `id` to the window of class and title "QMV", when there is
// one. Also what the bus face uses for its transport requests.
void PostCoreCommand(uint32_t id);

// The words "RegServer" and "UnregServer": the session bus's activation file for the
// player's bus name and the desktop entry, written into or removed from the user's data
// folder. True when done; false, with a line on standard error, when they could not be.
bool RegisterDummyCore();
bool UnregisterDummyCore();

}  // namespace qmv::playback
