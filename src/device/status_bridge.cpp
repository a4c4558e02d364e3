// The status bridge: the phone state values from the system's services into the local
// machine's registry, and the relayed state messages to the main window. Runs on the
// system bus's thread; the registry is safe from any thread and the messages reach the
// UI thread through the window's queue.
#include <mutex>
#include <string>
#include <vector>

#include "config/log.h"
#include "device/device_services.h"
#include "device/phone_status.h"
#include "platform/bus.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace qmv::device {

namespace {

constexpr std::u16string_view PhoneKey = u"System\\State\\Phone";
constexpr std::u16string_view HardwareKey = u"System\\State\\Hardware";
constexpr std::u16string_view ConnectionsKey = u"System\\State\\Connections";

constexpr const char* NetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* NetworkManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* BlueZ = "org.bluez";
constexpr const char* ModemManager = "org.freedesktop.ModemManager1";
constexpr const char* ModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* Modem3gppInterface = "org.freedesktop.ModemManager1.Modem.Modem3gpp";
constexpr const char* VoiceInterface = "org.freedesktop.ModemManager1.Modem.Voice";

// NetworkManager's NM_STATE_CONNECTED_LOCAL and up.
constexpr int64_t NetworkConnectedLocal = 50;
// BlueZ service classes of audio devices: headset, hands-free, audio sink.
constexpr const char* AudioServiceClasses[] = {"00001108", "0000111e", "0000110b", "0000111f", "00001203"};

// What the bridge last wrote and posted; bus thread (and start-up) under the mutex.
struct Snapshot {
    bool known = false;
    uint32_t bluetooth = 0;   // 0x01 powered, 0x04 an audio device connected
    uint32_t wifi = 0;        // 0x02 powered
    uint32_t connections = 0;
    uint32_t phoneStatus = 0;  // 0x10 radio off
    std::u16string operatorName;  // empty: no service
    uint32_t signalRaw = 0;
    uint8_t cellCode = 0;
    bool modem = false;
};
std::mutex BridgeMutex;
Snapshot Last;
std::vector<platform::BusSubscription> BridgeSubscriptions;
bool BridgeRunning = false;
// Whether ModemManager is on the bus, as the bridge last knew it. Set on the UI thread before
// the name is watched, then only on the bus thread.
bool ModemManagerThere = false;

void WriteNumber(std::u16string_view keyPath, std::u16string_view name, uint32_t value) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, keyPath, true);
    if (!key) return;
    platform::SetRegistryValue(key, name, platform::regtype::Dword, &value, sizeof value);
    platform::CloseRegistryKey(key);
}

void WriteOperatorName(std::u16string_view name) {
    platform::RegistryKey key = platform::OpenRegistryKey(platform::Hive::LocalMachine, PhoneKey, true);
    if (!key) return;
    if (name.empty()) platform::DeleteRegistryValue(key, u"Current Operator Name");
    else platform::SetRegistryString(key, u"Current Operator Name", name);
    platform::CloseRegistryKey(key);
}

bool HasAudioServiceClass(const platform::BusValue* uuids) {
    if (!uuids) return false;
    for (const platform::BusValue& uuid : uuids->Items())
        for (const char* audio : AudioServiceClasses)
            if (uuid.AsString().rfind(audio, 0) == 0) return true;
    return false;
}

void ReadBlueZ(platform::BusConnection& bus, Snapshot& now) {
    platform::BusReply reply = bus.Call(BlueZ, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, 2000);
    if (!reply.ok) return;
    for (const platform::BusValue& object : reply.First().Items()) {
        if (object.Items().size() != 2) continue;
        const platform::BusValue& interfaces = object.Items()[1];
        if (const platform::BusValue* adapter = interfaces.Find("org.bluez.Adapter1")) {
            if (const platform::BusValue* powered = adapter->Find("Powered"); powered && powered->AsBool())
                now.bluetooth |= 0x01;
        }
        if (const platform::BusValue* device = interfaces.Find("org.bluez.Device1")) {
            const platform::BusValue* connected = device->Find("Connected");
            if (connected && connected->AsBool() && HasAudioServiceClass(device->Find("UUIDs"))) now.bluetooth |= 0x04;
        }
    }
}

void ReadNetworkManager(platform::BusConnection& bus, Snapshot& now) {
    platform::BusValue all = bus.GetAllProperties(NetworkManager, NetworkManagerPath, NetworkManager);
    if (all.Empty()) return;
    if (const platform::BusValue* wireless = all.Find("WirelessEnabled"); wireless && wireless->AsBool())
        now.wifi = 0x02;
    if (const platform::BusValue* state = all.Find("State"); state && state->AsInt() >= NetworkConnectedLocal)
        now.connections = 1;
}

void ReadModemManager(platform::BusConnection& bus, Snapshot& now) {
    platform::BusReply reply = bus.Call(ModemManager, "/org/freedesktop/ModemManager1",
                                        "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {}, 2000);
    if (!reply.ok) return;
    for (const platform::BusValue& object : reply.First().Items()) {
        if (object.Items().size() != 2) continue;
        const platform::BusValue& interfaces = object.Items()[1];
        const platform::BusValue* modem = interfaces.Find(ModemInterface);
        if (!modem) continue;
        now.modem = true;
        // MMModemPowerState: 1 off, 2 low (flight mode), 3 on.
        if (const platform::BusValue* power = modem->Find("PowerState"); power && power->AsInt() != 0 && power->AsInt() < 3)
            now.phoneStatus |= 0x10;
        if (const platform::BusValue* quality = modem->Find("SignalQuality"); quality && !quality->Items().empty())
            now.signalRaw = static_cast<uint32_t>(std::min<int64_t>(quality->Items()[0].AsInt(), 100) * 255 / 100);
        if (const platform::BusValue* access = modem->Find("AccessTechnologies"))
            now.cellCode = CellSystemCodeOf(static_cast<uint32_t>(access->AsInt()));
        if (const platform::BusValue* gpp = interfaces.Find(Modem3gppInterface)) {
            // MMModem3gppRegistrationState: 1 home, 5 roaming, 6 and 7 their SMS-only forms.
            const platform::BusValue* registration = gpp->Find("RegistrationState");
            const int64_t r = registration ? registration->AsInt() : 0;
            const bool registered = r == 1 || r == 5 || r == 6 || r == 7;
            if (const platform::BusValue* name = gpp->Find("OperatorName"); registered && name)
                now.operatorName = platform::FromUtf8(name->AsString());
        }
        if (now.operatorName.empty()) now.cellCode = 0;
        break;  // the first modem is the phone's
    }
}

void Post(uint32_t message, uintptr_t parameter) { platform::PostMessage(platform::MainWindow, message, parameter); }

// Reads every source, writes what changed and, after the first reading, posts its message.
void Refresh() {
    platform::BusConnection* bus = SystemBus();
    if (!bus) return;
    Snapshot now;
    now.known = true;
    ReadBlueZ(*bus, now);
    ReadNetworkManager(*bus, now);
    ReadModemManager(*bus, now);

    std::lock_guard lock(BridgeMutex);
    const Snapshot before = Last;
    Last = now;
    const bool post = before.known;
    NoModem = !now.modem;
    if (!before.known || before.bluetooth != now.bluetooth) WriteNumber(HardwareKey, u"Bluetooth", now.bluetooth);
    if (!before.known || before.wifi != now.wifi) WriteNumber(HardwareKey, u"Wifi", now.wifi);
    if (!before.known || before.connections != now.connections)
        WriteNumber(ConnectionsKey, u"Count", now.connections);
    if (!before.known || before.phoneStatus != now.phoneStatus) WriteNumber(PhoneKey, u"Status", now.phoneStatus);
    if (!before.known || before.operatorName != now.operatorName) WriteOperatorName(now.operatorName);
    if (!before.known || before.signalRaw != now.signalRaw) WriteNumber(PhoneKey, u"Signal Strength Raw", now.signalRaw);
    if (!before.known || before.cellCode != now.cellCode)
        WriteNumber(PhoneKey, u"Cellular System Connected", now.cellCode ? 1u << (now.cellCode - 1) : 0u);
    if (!post) return;

    if ((before.bluetooth & 0x01) != (now.bluetooth & 0x01)) Post(32799, now.bluetooth);
    if ((before.bluetooth & 0x04) != (now.bluetooth & 0x04)) Post(32820, now.bluetooth);
    if (before.wifi != now.wifi) Post(32800, now.wifi);
    if (before.connections != now.connections) Post(32812, now.connections);
    if (before.signalRaw != now.signalRaw) Post(32778, now.signalRaw);
    if (before.cellCode != now.cellCode) Post(32834, now.cellCode);
    if (before.operatorName != now.operatorName || before.phoneStatus != now.phoneStatus || before.modem != now.modem)
        Post(32787, 0);
}

// ModemManager came or went after the start: the status follows at once, and telephony
// starts or stops on the UI thread.
void OnModemManagerName(bool present) {
    if (present == ModemManagerThere) return;
    ModemManagerThere = present;
    Refresh();
    Post(devmsg::ModemManagerChanged, present ? 1 : 0);
}

// ModemManager exports a modem some time after it took its name, and adds interfaces to it
// as the modem comes up: a voice modem appearing is a line telephony may open.
void OnModemInterfacesAdded(const platform::BusSignal& signal) {
    Refresh();
    if (signal.arguments.size() >= 2 && signal.arguments[1].Find(VoiceInterface))
        Post(devmsg::ModemManagerChanged, 1);
}

void Subscribe(platform::BusConnection& bus, const char* sender, const char* interface) {
    BridgeSubscriptions.push_back(
        bus.Subscribe({sender, {}, "org.freedesktop.DBus.Properties", "PropertiesChanged", interface},
                      [](const platform::BusSignal&) { Refresh(); }));
}

}  // namespace

uint8_t CellSystemCodeOf(uint32_t access) {
    // MMModemAccessTechnology bits, the fastest first.
    struct Step { uint32_t bits; uint8_t code; };
    constexpr Step steps[] = {
        {0x8000, 7},                  // 5G NR
        {0x4000, 6},                  // LTE
        {0x0200, 5},                  // HSPA+
        {0x0040 | 0x0080 | 0x0100, 4},  // HSDPA, HSUPA, HSPA
        {0x0020, 3},                  // UMTS
        {0x0010, 2},                  // EDGE
        {0x0008 | 0x0002 | 0x0004, 1},  // GPRS, GSM
    };
    for (const Step& step : steps)
        if (access & step.bits) return step.code;
    return 0;
}

void StartStatusBridge() {
    StartHeadsetJack();
    platform::BusConnection* bus = SystemBus();
    if (!bus) {
        NoModem = true;
        return;
    }
    for (auto [name, text] : {std::pair{NetworkManager, u"NetworkManager"}, std::pair{BlueZ, u"BlueZ"},
                              std::pair{ModemManager, u"ModemManager"}})
        if (!bus->NameHasOwner(name)) ReportMissingService(text);
    ModemManagerThere = bus->NameHasOwner(ModemManager);
    {
        std::lock_guard lock(BridgeMutex);
        Last = {};
    }
    Refresh();
    {
        // The skin was loaded before the bridge wrote the strength; the bars start from it here.
        std::lock_guard lock(BridgeMutex);
        SignalBars = static_cast<uint8_t>((Last.signalRaw & 255) / 17);
    }
    Subscribe(*bus, NetworkManager, NetworkManager);
    Subscribe(*bus, BlueZ, "org.bluez.Adapter1");
    Subscribe(*bus, BlueZ, "org.bluez.Device1");
    Subscribe(*bus, ModemManager, ModemInterface);
    Subscribe(*bus, ModemManager, Modem3gppInterface);
    // Objects that come and go: a device paired, a modem plugged in.
    for (const char* member : {"InterfacesAdded", "InterfacesRemoved"})
        BridgeSubscriptions.push_back(bus->Subscribe({BlueZ, {}, "org.freedesktop.DBus.ObjectManager", member, {}},
                                                     [](const platform::BusSignal&) { Refresh(); }));
    BridgeSubscriptions.push_back(bus->Subscribe({ModemManager, {}, "org.freedesktop.DBus.ObjectManager",
                                                  "InterfacesAdded", {}},
                                                 OnModemInterfacesAdded));
    BridgeSubscriptions.push_back(bus->Subscribe({ModemManager, {}, "org.freedesktop.DBus.ObjectManager",
                                                  "InterfacesRemoved", {}},
                                                 [](const platform::BusSignal&) { Refresh(); }));
    BridgeSubscriptions.push_back(bus->WatchName(ModemManager, OnModemManagerName));
    BridgeRunning = true;
}

void StopStatusBridge() {
    if (BridgeRunning)
        if (platform::BusConnection* bus = SystemBus())
            for (platform::BusSubscription id : BridgeSubscriptions) bus->Cancel(id);
    BridgeSubscriptions.clear();
    BridgeRunning = false;
    StopHeadsetJack();
}

void RefreshStatusBridge() { Refresh(); }

}  // namespace qmv::device
