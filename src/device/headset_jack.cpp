// The wired headset's jack as one more source of the status bridge: the kernel's jack
// switches become the "Headset" state value and the relayed message 32807. The switches are
// read by the UI thread's message loop, so the message reaches the window procedure after
// what is already queued, as a relayed one would.
#include <string>

#include "config/log.h"
#include "device/phone_status.h"
#include "platform/jack_switches.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/window.h"

namespace qmv::device {

namespace {

constexpr uint32_t HeadsetMessage = 32807;

void WriteHeadset(uint32_t plugged) {
    platform::RegistryKey key =
        platform::OpenRegistryKey(platform::Hive::LocalMachine, u"System\\State\\Hardware", true);
    if (!key) return;
    platform::SetRegistryValue(key, u"Headset", platform::regtype::Dword, &plugged, sizeof plugged);
    platform::CloseRegistryKey(key);
}

}  // namespace

void StartHeadsetJack() {
    platform::JackWatchEvents events;
    events.changed = [](uint32_t plugged) {
        WriteHeadset(plugged);
        platform::PostMessage(platform::MainWindow, HeadsetMessage, plugged);
    };
    events.unreadable = [](const std::string& path, const std::string& reason) {
        config::DebugLog(u"Headset jack: %s not readable (%s)", platform::FromUtf8(path), platform::FromUtf8(reason));
    };
    const uint32_t plugged = HeadsetJackFolder.empty() ? platform::StartJackWatch(std::move(events))
                                                       : platform::StartJackWatch(std::move(events), HeadsetJackFolder);
    // The value left by an earlier run must not stand for a headset that is gone.
    WriteHeadset(plugged);
}

void StopHeadsetJack() { platform::StopJackWatch(); }

}  // namespace qmv::device
