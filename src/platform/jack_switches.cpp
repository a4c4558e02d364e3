/*
 * Keeps one set of plug bits for the jack-switch devices of a folder, on the UI thread and without
 * locks. StartJackWatch opens the devices and hands their descriptors, and one for the folder, to
 * the message loop, which runs ReadEvents or ReadFolderChanges. ReadEvents passes raw events
 * through the device's JackSwitchReports, and both readers end in Announce, which joins the
 * devices' bits and calls the owner if the result differs from the last. The shared state is in
 * Watch, which must exist before the internal helpers run.
 */
#include "platform/jack_switches.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/window.h"

namespace qmv::platform {

uint32_t JackBitOfSwitch(uint16_t code) {
    switch (code) {
        case SW_HEADPHONE_INSERT: return jack::Headphone;
        case SW_MICROPHONE_INSERT: return jack::Microphone;
        case SW_LINEOUT_INSERT: return jack::LineOut;
        default: return 0;
    }
}

JackSwitchReports::Outcome JackSwitchReports::Feed(uint16_t type, uint16_t code, int32_t value) {
    if (type == EV_SYN && code == SYN_DROPPED) {
        dropped_ = true;
        return Outcome::Nothing;
    }
    if (type == EV_SYN && code == SYN_REPORT) {
        if (dropped_) {
            dropped_ = false;
            return Outcome::ReadAgain;
        }
        if (pending_ == plugged_) return Outcome::Nothing;
        plugged_ = pending_;
        return Outcome::Changed;
    }
    if (type != EV_SW || dropped_) return Outcome::Nothing;
    // The value sets or clears a bit in pending_ alone. With both at 0x03, headphone 0 gives
    // pending_ 0x02, microphone 0 gives 0x00, and the closing SYN_REPORT moves plugged_ from 0x03
    // to 0 in one step.
    if (const uint32_t bit = JackBitOfSwitch(code)) pending_ = value ? (pending_ | bit) : (pending_ & ~bit);
    return Outcome::Nothing;
}

void JackSwitchReports::Reset(uint32_t plugged) {
    plugged_ = pending_ = plugged;
    dropped_ = false;
}

namespace {

// SW_MAX is itself a valid code, so SW_MAX + 1 bits are needed, rounded up to whole words; adding
// BitsPerWord before the division does both.
constexpr unsigned BitsPerWord = sizeof(unsigned long) * 8;
using SwitchBits = unsigned long[(SW_MAX + BitsPerWord) / BitsPerWord];

bool HasBit(const unsigned long* bits, unsigned bit) { return (bits[bit / BitsPerWord] >> (bit % BitsPerWord)) & 1; }

uint32_t JackBitsOf(const unsigned long* bits) {
    uint32_t jacks = 0;
    for (unsigned code : {SW_HEADPHONE_INSERT, SW_MICROPHONE_INSERT, SW_LINEOUT_INSERT})
        if (HasBit(bits, code)) jacks |= JackBitOfSwitch(static_cast<uint16_t>(code));
    return jacks;
}

// The jack switches a device has; 0 for a device without any (or a file that is no device).
uint32_t JackSwitchesOf(int fd) {
    unsigned long types[(EV_MAX + BitsPerWord) / BitsPerWord] = {};
    SwitchBits switches = {};
    // This query fails on a file that is no input device, which therefore counts as having no
    // jacks.
    if (ioctl(fd, EVIOCGBIT(0, sizeof types), types) < 0 || !HasBit(types, EV_SW)) return 0;
    if (ioctl(fd, EVIOCGBIT(EV_SW, sizeof switches), switches) < 0) return 0;
    return JackBitsOf(switches);
}

// The jacks plugged in now, of those the device has.
uint32_t PluggedNow(int fd, uint32_t has) {
    SwitchBits state = {};
    // A failed read counts as nothing plugged in.
    if (ioctl(fd, EVIOCGSW(sizeof state), state) < 0) return 0;
    return JackBitsOf(state) & has;
}

struct JackDevice {
    std::string path;
    int fd = -1;
    uint32_t has = 0;
    JackSwitchReports reports;
};

struct JackWatch {
    JackWatchEvents events;
    std::string folder;
    int inotifyFd = -1;
    std::vector<std::unique_ptr<JackDevice>> devices;
    std::set<std::string> saidUnreadable;
    uint32_t plugged = 0;  // as last told
};
// Null while no watch runs.
std::unique_ptr<JackWatch> Watch;  // UI thread

uint32_t PluggedOnAll() {
    uint32_t plugged = 0;
    // A jack counts as in while at least one device reports it.
    for (const auto& device : Watch->devices) plugged |= device->reports.Plugged();
    return plugged;
}

// Tells the owner when the plugs on all devices together changed.
void Announce() {
    const uint32_t plugged = PluggedOnAll();
    if (plugged == Watch->plugged) return;
    // Stored before the callback, so an Announce reached from inside it compares with the new
    // value.
    Watch->plugged = plugged;
    if (Watch->events.changed) Watch->events.changed(plugged);
}

// Destroys the device, so the caller's pointer is dead afterwards. The wait source goes before the
// close, while the descriptor number still belongs to this device.
void Forget(JackDevice* device) {
    RemoveLoopWaitSource(device->fd);
    close(device->fd);
    std::erase_if(Watch->devices, [&](const auto& d) { return d.get() == device; });
}

void ReadEvents(JackDevice* device) {
    input_event events[32];
    for (;;) {
        const ssize_t got = read(device->fd, events, sizeof events);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {  // unplugged (ENODEV) or no longer readable
            Forget(device);
            Announce();
            return;
        }
        // The kernel hands out whole events only.
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; ++i) {
            const input_event& e = events[i];
            // Changed needs no action here, as Announce compares the totals after the loop. Events
            // left in the buffer are applied over the state just read.
            if (device->reports.Feed(e.type, e.code, e.value) == JackSwitchReports::Outcome::ReadAgain)
                device->reports.Reset(PluggedNow(device->fd, device->has));
        }
        // A read that did not fill the buffer has emptied the queue, which saves a further call.
        if (static_cast<size_t>(got) < sizeof events) break;
    }
    // Told once for the whole batch: a plug pulled and put back within it leaves the total equal
    // and calls nobody.
    Announce();
}

void Add(const std::string& path, int fd, uint32_t has, uint32_t plugged) {
    auto device = std::make_unique<JackDevice>();
    device->path = path;
    device->fd = fd;
    device->has = has;
    device->reports.Reset(plugged);
    // The loop's callback keeps this raw pointer. It stays valid when the vector grows because the
    // device is held by unique_ptr, and the wait source is removed before the device is destroyed.
    JackDevice* reading = device.get();
    Watch->devices.push_back(std::move(device));
    AddLoopWaitSource(fd, [reading] { ReadEvents(reading); });
}

bool Followed(const std::string& path) {
    return std::any_of(Watch->devices.begin(), Watch->devices.end(),
                       [&](const auto& d) { return d->path == path; });
}

// appeared: a device that came after the start, whose permissions may not be set yet.
void Follow(const std::string& path, bool appeared) {
    // A new node can raise both a create and an attribute change; without this check it would be
    // opened and counted twice.
    if (Followed(path)) return;
    // ReadEvents reads until nothing is left, so a blocking descriptor could stall the UI thread.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Made by the kernel for root alone, then given to its group: the change of its
        // attributes tries it again.
        if (appeared && (error == EACCES || error == EPERM)) return;
        const std::string reason = std::strerror(error);
        if (Watch->saidUnreadable.insert(path).second && Watch->events.unreadable)
            Watch->events.unreadable(path, reason);
        return;
    }
    const uint32_t has = JackSwitchesOf(fd);
    if (has == 0) {
        close(fd);
        return;
    }
    Add(path, fd, has, PluggedNow(fd, has));
}

bool IsEventDeviceName(std::string_view name) { return name.rfind("event", 0) == 0; }

// A device's path as the start and the folder's changes both name it.
std::string PathInFolder(std::string_view name) { return (std::filesystem::path(Watch->folder) / name).string(); }

// Devices created, renamed into or removed from the folder; a node made before its
// permissions were set is tried again when they change.
void ReadFolderChanges() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(Watch->inotifyFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* change = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advanced before the checks below, so that continue still moves on. Records vary in
            // length: a 16-byte header with a len of 16 puts the next one 32 bytes further.
            at += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
            // A change to the folder itself carries no name.
            if (change->len == 0 || !IsEventDeviceName(change->name)) continue;
            const std::string path = PathInFolder(change->name);
            if (change->mask & (IN_DELETE | IN_MOVED_FROM)) {
                for (const auto& device : Watch->devices)
                    if (device->path == path) {
                        // Forget erases from the vector being walked, so the loop must end here.
                        Forget(device.get());
                        break;
                    }
            } else {
                Follow(path, true);  // an attribute change may be the permissions that make it readable
            }
        }
    }
    Announce();
}

}  // namespace

uint32_t StartJackWatch(JackWatchEvents events, const std::string& folder) {
    StopJackWatch();
    Watch = std::make_unique<JackWatch>();
    Watch->events = std::move(events);
    Watch->folder = folder;
    // Watched before the folder is read, so a device plugged in between is not missed.
    Watch->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t changes = IN_CREATE | IN_ATTRIB | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;
    // Without a folder watch the devices present now are still followed; later ones go unnoticed.
    if (Watch->inotifyFd >= 0 && inotify_add_watch(Watch->inotifyFd, folder.c_str(), changes) < 0) {
        close(Watch->inotifyFd);
        Watch->inotifyFd = -1;
    }
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (IsEventDeviceName(name)) paths.push_back(PathInFolder(name));
    }
    // Directory order is unspecified. This is text order, so event10 comes before event2.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) Follow(path, false);
    if (Watch->inotifyFd >= 0) AddLoopWaitSource(Watch->inotifyFd, [] { ReadFolderChanges(); });
    // Set directly rather than through Announce, so the starting state is returned and not also
    // sent to changed.
    Watch->plugged = PluggedOnAll();
    return Watch->plugged;
}

void StopJackWatch() {
    if (!Watch) return;
    // Closed here rather than through Forget, which would erase from the vector during the walk.
    // The owner is not told of plugs that vanish this way.
    for (const auto& device : Watch->devices) {
        RemoveLoopWaitSource(device->fd);
        close(device->fd);
    }
    if (Watch->inotifyFd >= 0) {
        RemoveLoopWaitSource(Watch->inotifyFd);
        close(Watch->inotifyFd);
    }
    Watch.reset();
}

bool FollowJackEventStream(int fd, uint32_t has, uint32_t plugged) {
    if (!Watch || fd < 0) return false;
    // The made-up path, such as "fd:7", does not begin with the folder, so folder changes do not
    // match it. On false the descriptor stays with the caller.
    Add("fd:" + std::to_string(fd), fd, has, plugged);
    Announce();
    return true;
}

int JackDevicesFollowed() { return Watch ? static_cast<int>(Watch->devices.size()) : 0; }

}  // namespace qmv::platform
