/*
 * Answers a plug-in's calls with fixed results and turns its transport calls into posted messages.
 * DummyCore hands out pointers to its own controls and playlist, which live only as long as the
 * core because nothing is counted. The transport methods all go through PostCoreCommand. The
 * getters accept a null output pointer, while QueryInterface and the two type-information calls
 * refuse one.
 */
#include "playback/dummy_core.h"

#include "platform/window.h"

namespace qmv::playback {

const std::vector<InterfaceEntry>& DummyCoreInterfaces() {
    static const std::vector<InterfaceEntry> table = {{ConnectionPointContainerId, "connection points"},
                                                      {CoreInterfaceId, "core"}};
    return table;
}

// Made on the first call and shared by all cores; it is a different object from the one a
// playlist's get_Item hands out.
DummyMedia& ProgramMediaItem() {
    static DummyMedia media;
    return media;
}

void PostCoreCommand(uint32_t id) {
    // The window is looked up anew for each post. Without one the command is dropped and the
    // caller is not told.
    if (platform::WindowHandle window = platform::FindWindow(u"QMV", u"QMV"))
        platform::PostMessage(window, platform::msg::Command, id, 0);
}

int32_t DummyPlaylist::get_Item(int32_t, DummyMedia** item) {
    if (item) *item = &media_;
    return hr::Ok;
}

int32_t DummyControls::play() {
    PostCoreCommand(core_command::PlayPause);
    return hr::Ok;
}

// Posts the same 101 as play and pause, so the receiver cannot tell from the message which of the
// three was called.
int32_t DummyControls::stop() {
    PostCoreCommand(core_command::PlayPause);
    return hr::Ok;
}

int32_t DummyControls::pause() {
    PostCoreCommand(core_command::PlayPause);
    return hr::Ok;
}

int32_t DummyControls::fastForward() {
    PostCoreCommand(core_command::Random);
    return hr::Ok;
}

int32_t DummyControls::fastReverse() {
    PostCoreCommand(core_command::FastReverse);
    return hr::Ok;
}

int32_t DummyControls::next() {
    PostCoreCommand(core_command::Next);
    return hr::Ok;
}

int32_t DummyControls::previous() {
    PostCoreCommand(core_command::Previous);
    return hr::Ok;
}

int32_t DummyControls::get_currentItem(DummyMedia** item) {
    if (item) *item = &ProgramMediaItem();
    return hr::Ok;
}

int32_t DummyControls::get_currentMarker(int32_t* marker) {
    if (marker) *marker = 0;
    return hr::Ok;
}

int32_t DummyCore::QueryInterface(const Guid& id, void** face) {
    if (!face) return hr::InvalidPointer;
    for (const InterfaceEntry& entry : DummyCoreInterfaces()) {
        // Both rows of the table lead to the same pointer, the core itself.
        if (entry.id == id) {
            *face = this;
            return hr::Ok;
        }
    }
    *face = nullptr;
    return hr::NoInterface;
}

int32_t DummyCore::GetTypeInfoCount(uint32_t* count) {
    if (!count) return hr::InvalidPointer;
    *count = 1;
    return hr::Ok;
}

int32_t DummyCore::GetTypeInfo(uint32_t index, const DispatchName** names) {
    if (!names) return hr::InvalidPointer;
    // There is one description, so index 0 is the only valid one. The caller gets the constant
    // array itself and must not free it.
    if (index != 0) return hr::MemberNotFound;
    *names = DummyCoreDispatchNames;
    return hr::Ok;
}

int32_t DummyCore::Invoke(int32_t dispatchId, void** result) {
    switch (dispatchId) {
        case 1:
            return close();
        case 2: {
            DummyControls* controls = nullptr;
            int32_t status = get_controls(&controls);
            // The status is returned even when the caller passes no place for the face. Dispatch
            // id 1 leaves `result` untouched.
            if (result) *result = controls;
            return status;
        }
        case 3: {
            DummyPlaylist* playlist = nullptr;
            int32_t status = get_currentPlaylist(&playlist);
            if (result) *result = playlist;
            return status;
        }
        default:
            return hr::MemberNotFound;
    }
}

int32_t DummyCore::get_controls(DummyControls** controls) {
    if (controls) *controls = &controls_;
    return hr::Ok;
}

int32_t DummyCore::get_currentMedia(DummyMedia** media) {
    if (media) *media = &ProgramMediaItem();
    return hr::Ok;
}

int32_t DummyCore::get_currentPlaylist(DummyPlaylist** playlist) {
    if (playlist) *playlist = &playlist_;
    return hr::Ok;
}

}  // namespace qmv::playback
