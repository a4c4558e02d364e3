/*
 * Turns ModemManager's signals into numbered call states and decides from them when playback
 * pauses and resumes. StartTelephony looks for voice modems, subscribes and reads the calls
 * already there; the signal handlers end in Report, which drops repeats and posts to the main
 * window. OnCallState takes the posted number and state and moves the call flags and the two call
 * slots. StopTelephony clears what a start has built up, so it has to run before another start.
 */
#include "device/telephony.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/log.h"
#include "config/settings.h"
#include "device/device_services.h"
#include "device/power.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace qmv::device {

namespace {

constexpr const char* Service = "org.freedesktop.ModemManager1";
constexpr const char* ModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* VoiceInterface = "org.freedesktop.ModemManager1.Modem.Voice";
constexpr const char* CallInterface = "org.freedesktop.ModemManager1.Call";
constexpr const char* BearerInterface = "org.freedesktop.ModemManager1.Bearer";

constexpr uint32_t GrantedVersion = 0x20000;
constexpr uint32_t NoService = 0x80000043;
constexpr uint32_t NoDevices = 0x80000042;
constexpr uint32_t VoiceMediaMode = 4;
constexpr uint32_t DataMediaMode = 0x10;

// ModemManager's MMCallState.
enum : int32_t { Dialing = 1, RingingOut = 2, RingingIn = 3, Active = 4, Held = 5, Waiting = 6, Terminated = 7 };

// The calls the bus thread has seen. Written by the bus thread, read by IsVoiceCall on
// the UI thread; the mutex keeps them apart.
struct CallRecord {
    uint32_t number = 0;
    bool voice = true;
    uint32_t lastState = 0;  // the last line state posted, so a repeated state is not posted twice
};
std::mutex CallsMutex;
std::map<std::string, CallRecord> Calls;  // by object path
// StopTelephony leaves this running, so numbers are not reused after a restart and a message still
// queued cannot name a newer call. The first number is 1, since 0 marks an empty call slot.
uint32_t LastCallNumber = 0;
// The UI thread receives only a number, not an object path, so the voice flag is kept a second
// time by number. Entries outlive their calls, because IsVoiceCall is asked after a call has
// ended.
std::map<uint32_t, bool> VoiceByNumber;

platform::BusConnection* Bus = nullptr;  // while telephony runs
std::vector<platform::BusSubscription> Subscriptions;

// On the bus thread: the call's new line state, posted when it changed.
void Report(const std::string& path, bool voice, uint32_t state) {
    if (state == 0) return;
    uint32_t number = 0;
    {
        std::lock_guard lock(CallsMutex);
        auto [it, added] = Calls.try_emplace(path);
        CallRecord& call = it->second;
        if (added) {
            call.number = ++LastCallNumber;
            call.voice = voice;
            VoiceByNumber[call.number] = voice;
        }
        // One change can arrive twice, as StateChanged and as PropertiesChanged: the first Active
        // stores 256 and posts it, the second finds 256 and stops here.
        if (call.lastState == state) return;
        // A call that has ended once is over; a late property change does not revive it.
        if (call.lastState == linestate::Disconnected) return;
        call.lastState = state;
        number = call.number;
    }
    platform::PostMessage(platform::MainWindow, devmsg::CallState, number, static_cast<platform::LParam>(state));
}

void ReportCallState(const std::string& path, int32_t state) { Report(path, true, LineStateOfCall(state)); }

void ReadCallState(const std::string& path) {
    if (!Bus) return;
    platform::BusValue state = Bus->GetProperty(Service, path, CallInterface, "State");
    if (!state.Empty()) ReportCallState(path, static_cast<int32_t>(state.AsInt()));
}

// PropertiesChanged is one signal shared by the interfaces of an object; it carries the
// interface's name as its first argument, which the last field here selects.
platform::BusSignalMatch PropertiesOf(const char* interface) {
    return {Service, {}, "org.freedesktop.DBus.Properties", "PropertiesChanged", interface};
}

void Subscribe(platform::BusConnection& bus) {
    Subscriptions.push_back(bus.Subscribe({Service, {}, VoiceInterface, "CallAdded", {}},
                                          [](const platform::BusSignal& signal) {
                                              if (!signal.arguments.empty())
                                                  ReadCallState(signal.arguments[0].AsString());
                                          }));
    Subscriptions.push_back(bus.Subscribe({Service, {}, VoiceInterface, "CallDeleted", {}},
                                          [](const platform::BusSignal& signal) {
                                              if (!signal.arguments.empty())
                                                  Report(signal.arguments[0].AsString(), true, linestate::Disconnected);
                                          }));
    // A call's State changes: its StateChanged signal and its PropertiesChanged.
    Subscriptions.push_back(bus.Subscribe({Service, {}, CallInterface, "StateChanged", {}},
                                          [](const platform::BusSignal& signal) {
                                              // The arguments are the old state, the new state and
                                              // a reason; index 1 is the new state.
                                              if (signal.arguments.size() >= 2)
                                                  ReportCallState(signal.path,
                                                                  static_cast<int32_t>(signal.arguments[1].AsInt()));
                                          }));
    Subscriptions.push_back(bus.Subscribe(PropertiesOf(CallInterface), [](const platform::BusSignal& signal) {
        if (signal.arguments.size() < 2) return;
        if (const platform::BusValue* state = signal.arguments[1].Find("State"))
            ReportCallState(signal.path, static_cast<int32_t>(state->AsInt()));
    }));
    // A data connection: a bearer that connects and disconnects.
    Subscriptions.push_back(bus.Subscribe(PropertiesOf(BearerInterface), [](const platform::BusSignal& signal) {
        if (signal.arguments.size() < 2) return;
        if (const platform::BusValue* connected = signal.arguments[1].Find("Connected"))
            Report(signal.path, false, connected->AsBool() ? linestate::Connected : linestate::Disconnected);
    }));
}

}  // namespace

// Held has no line state, so holding and resuming a call goes unseen: 4 gives 256, 5 gives 0 and
// is dropped, and the next 4 gives 256 again, which Report takes for a repeat.
uint32_t LineStateOfCall(int32_t state) {
    switch (state) {
        case RingingIn:
        case Waiting: return linestate::Offering;
        case Dialing:
        case RingingOut: return linestate::Dialling;
        case Active: return linestate::Connected;
        case Terminated: return linestate::Disconnected;
        default: return 0;
    }
}

// Sleeps between tries, so the calling thread is held up while the service starts. Bus is set only
// once a voice modem is found, so after either error OnModemManagerChanged can start again.
uint32_t StartTelephony(std::u16string_view) {
    platform::BusConnection* bus = SystemBus();
    const uint32_t start = platform::GetTickCount();
    platform::BusValue objects;
    while (bus) {
        platform::BusReply reply =
            bus->Call(Service, "/org/freedesktop/ModemManager1", "org.freedesktop.DBus.ObjectManager",
                      "GetManagedObjects", {}, 2000);
        if (reply.ok) {
            objects = reply.First();
            break;
        }
        // A service that is still starting answers with other errors than "unknown";
        // it gets up to 5 s.
        const bool starting = reply.errorName != "org.freedesktop.DBus.Error.ServiceUnknown" &&
                              reply.errorName != "org.freedesktop.DBus.Error.NameHasNoOwner";
        // The unsigned difference holds when the tick count wraps: from 0xFFFFFF00 to 0x100 gives
        // 0x200, 512 ms. The limit is tested between calls, so the whole wait can run past it.
        if (!starting || platform::GetTickCount() - start > 5000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (objects.Empty()) {
        ModemPresent = false;
        ReportMissingService(u"ModemManager");
        config::DebugLog(u"TAPI: Initialize Fails 0x%0X", NoService);
        return NoService;
    }
    std::vector<std::string> voiceModems;
    bool anyModem = false;
    for (const platform::BusValue& entry : objects.Items()) {
        if (entry.Items().size() != 2) continue;
        const platform::BusValue& interfaces = entry.Items()[1];
        if (interfaces.Find(ModemInterface)) anyModem = true;
        if (interfaces.Find(VoiceInterface)) voiceModems.push_back(entry.Items()[0].AsString());
    }
    // A modem without voice still counts here, although the start then ends with NoDevices.
    ModemPresent = anyModem;
    if (voiceModems.empty()) {
        config::DebugLog(u"TAPI: There are no devices available");
        return NoDevices;
    }
    config::DebugLog(u"TAPI: Initialized version 0x%0X", GrantedVersion);
    // Set before subscribing, because a CallAdded handler may run at once on the bus thread and
    // ReadCallState does nothing while Bus is null.
    Bus = bus;
    Subscribe(*bus);
    // Calls already there when telephony starts.
    for (const std::string& modem : voiceModems) {
        // Read after subscribing, so a call that begins in between is not missed; one seen both
        // ways is posted once, because Report drops the repeat.
        platform::BusValue calls = bus->GetProperty(Service, modem, VoiceInterface, "Calls");
        for (const platform::BusValue& call : calls.Items()) ReadCallState(call.AsString());
    }
    return 0;
}

// Works without running telephony too: Bus is null then and only the clearing is done.
// PausedForCall keeps its value, and no resume is scheduled.
void StopTelephony() {
    if (Bus) {
        for (platform::BusSubscription id : Subscriptions) Bus->Cancel(id);
    }
    Subscriptions.clear();
    Bus = nullptr;
    {
        std::lock_guard lock(CallsMutex);
        Calls.clear();
        VoiceByNumber.clear();
    }
    FirstCallHandle = SecondCallHandle = 0;
    CallConnected = IncomingCall = OutgoingCall = false;
}

void OnModemManagerChanged(bool present) {
    if (present && Bus) return;  // lines open already: their signals cover a new modem too
    StopTelephony();
    if (present) StartTelephony(u"QMV");
    else ModemPresent = false;
}

bool IsVoiceCall(uint32_t call) {
    bool voice = false;
    {
        std::lock_guard lock(CallsMutex);
        auto it = VoiceByNumber.find(call);
        voice = it != VoiceByNumber.end() && it->second;
    }
    config::DebugLog(u"TAPI: IsVoiceCall=0x%0X MediaMode=0x%0X", voice ? 1 : 0, voice ? VoiceMediaMode : DataMediaMode);
    return voice;
}

// PausedForCall tells whether the music was playing when the call came. Run again while the music
// is already paused, this would set it to false and no resume would follow, so OnCallState skips
// it for a ringing call while another is connected.
void PauseForCall() {
    if (DeviceEvents) DeviceEvents->CallStarting();
    if (!PlaybackPausedNow()) {
        PausedForCall = true;
        if (DeviceEvents) DeviceEvents->PlayPauseWanted();
    } else {
        PausedForCall = false;
    }
}

void ScheduleResumeAfterCall() {
    if (config::ResumeAfterCall && PausedForCall)
        platform::SetTimer(platform::MainWindow, ResumeAfterCallTimer, ResumeAfterCallMs);
}

// Runs a call through its states: Offering and Dialling pause playback, Connected puts the call
// into a slot, Disconnected empties it and may schedule the resume.
void OnCallState(uint32_t call, uint32_t state) {
    switch (state) {
        case linestate::Offering:
            RequestSystemPowerState(0x00010000);
            IncomingCall = true;
            if (!CallConnected) PauseForCall();
            config::DebugLog(u"prev play %d", PausedForCall ? 1 : 0);
            break;
        case linestate::Dialling:
            if (IsVoiceCall(call)) {
                PauseForCall();
                OutgoingCall = true;
                CallConnected = false;
            }
            break;
        case linestate::Connected:
            config::DebugLog(u"Connected 0x%0X (0x%0X, 0x%0X)", call, FirstCallHandle, SecondCallHandle);
            if (IsVoiceCall(call)) {
                // Call 3 connecting with both slots empty goes into the first; call 4 then goes
                // into the second. A call that already holds a slot keeps it.
                if (call != FirstCallHandle && call != SecondCallHandle) {
                    if (FirstCallHandle == 0) FirstCallHandle = call;
                    else SecondCallHandle = call;
                }
                CallConnected = true;
                IncomingCall = false;
                OutgoingCall = false;
            }
            break;
        case linestate::Disconnected:
            if (!IsVoiceCall(call)) {
                platform::SetTimer(platform::MainWindow, TelephonyRestartTimer, 0);
                break;
            }
            // Connected clears OutgoingCall, so a dialled call that ends unanswered is found by
            // the flag; it has no slot.
            if (OutgoingCall) {
                OutgoingCall = false;
                ScheduleResumeAfterCall();
            } else if (call == FirstCallHandle) {
                FirstCallHandle = 0;
                // With calls 3 and 4 in the slots, the end of 3 leaves CallConnected true and the
                // music paused; the end of 4 empties both and schedules the resume.
                if (SecondCallHandle == 0) {
                    CallConnected = false;
                    ScheduleResumeAfterCall();
                }
            } else if (call == SecondCallHandle) {
                SecondCallHandle = 0;
                if (FirstCallHandle == 0) {
                    CallConnected = false;
                    ScheduleResumeAfterCall();
                }
            } else if (IncomingCall) {
                // A ringing call that ends unanswered holds no slot either; the music waits while
                // another call is connected.
                IncomingCall = false;
                if (FirstCallHandle == 0 && SecondCallHandle == 0) ScheduleResumeAfterCall();
            }
            break;
        default:
            break;
    }
}

}  // namespace qmv::device
