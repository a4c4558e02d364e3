/*
 * Checks how calls reported by ModemManager pause the music and how it resumes after them. The
 * ModemManager class plays the service on the system bus: it adds a modem, calls and a data
 * bearer, changes their state and announces it as signals. StartTelephony subscribes to these, and
 * the tests pump messages until the device globals, the fixture's counters or the resume timer
 * show the result. Most tests go through StartWithModem, which needs the modem in place first;
 * others start telephony without a modem, without voice or without a bus to see which code it
 * returns.
 */
#include "device/telephony.h"

#include "graphics/display.h"
#include "graphics/surface.h"
#include "screens/layout.h"
#include "unit/device/device_fixture.h"

namespace qmv::test {
namespace {

using platform::BusValue;

constexpr const char* Root = "/org/freedesktop/ModemManager1";
constexpr const char* ModemPath = "/org/freedesktop/ModemManager1/Modem/0";
constexpr const char* ModemInterface = "org.freedesktop.ModemManager1.Modem";
constexpr const char* VoiceInterface = "org.freedesktop.ModemManager1.Modem.Voice";
constexpr const char* CallInterface = "org.freedesktop.ModemManager1.Call";
constexpr const char* GppInterface = "org.freedesktop.ModemManager1.Modem.Modem3gpp";

// MMCallState
enum : int32_t { Dialing = 1, RingingOut = 2, RingingIn = 3, Active = 4, Waiting = 6, Terminated = 7 };

// ModemManager as python-dbusmock serves it: the manager with its object manager, one modem
// with the Voice interface, and calls added and changed the way ModemManager does.
class ModemManager {
public:
    // Later puts the service's name on the bus with no modem behind it, as in the time between the
    // service's start and the modem being ready.
    enum class Modem { Exported, Later };

    explicit ModemManager(PrivateBus& bus, bool voice = true, Modem modem = Modem::Exported)
        : bus_(bus), mock_(bus, true, "org.freedesktop.ModemManager1", Root, "org.freedesktop.ModemManager1", true) {
        ok_ = mock_.Running();
        // AddModem is tried once the mock runs, and ok_ then covers both steps. With Later the
        // voice flag has no effect here, because AddModem gets its own when it is called.
        if (ok_ && modem == Modem::Exported) ok_ = AddModem(voice);
    }

    // The modem object, not yet announced.
    bool AddModem(bool voice = true) {
        // State 8 is ModemManager's value for a registered modem and power state 3 for full power.
        bool ok = mock_.Mock(Root, "AddObject",
                         {BusValue::String(ModemPath), BusValue::String(ModemInterface),
                          BusValue::StringVariantMap({{"State", BusValue::Int32(8)}, {"PowerState", BusValue::UInt32(3)}}),
                          BusValue::Array("(ssss)", {})})
                  .ok;
        // The Voice interface starts with an empty list of calls. Leaving it out gives a modem
        // that exists but cannot make calls, which is a different case from having no modem.
        if (voice)
            ok = ok && mock_.Mock(ModemPath, "AddProperties",
                                  {BusValue::String(VoiceInterface),
                                   BusValue::StringVariantMap({{"Calls", BusValue::Array("o", {})}})})
                           .ok;
        return ok;
    }

    // The modem registered on a network: its operator's name and signal quality.
    bool Register(const std::string& operatorName, uint32_t quality) {
        // Adds to the modem object, so AddModem has to come first. Nothing is announced here; a
        // listener finds the values when it next reads the modem.
        return mock_.Mock(ModemPath, "AddProperties",
                          {BusValue::String(ModemInterface),
                           BusValue::StringVariantMap(
                               {{"SignalQuality", BusValue::Struct({BusValue::UInt32(quality), BusValue::Boolean(true)})}})})
                   .ok &&
               mock_.Mock(ModemPath, "AddProperties",
                          {BusValue::String(GppInterface),
                           BusValue::StringVariantMap({{"RegistrationState", BusValue::UInt32(1)},
                                                       {"OperatorName", BusValue::String(operatorName)}})})
                   .ok;
    }

    // As ModemManager exports a modem it has brought up: InterfacesAdded with its interfaces.
    bool AnnounceModem() {
        std::vector<BusValue> interfaces;
        // The interfaces are announced with empty property maps. A listener that wants the name or
        // the signal quality has to read them from the object, so Register must come before this.
        for (const char* name : {ModemInterface, VoiceInterface, GppInterface})
            interfaces.push_back(BusValue::DictEntry(BusValue::String(name), BusValue::StringVariantMap({})));
        return mock_.Mock(Root, "EmitSignal",
                          {BusValue::String("org.freedesktop.DBus.ObjectManager"), BusValue::String("InterfacesAdded"),
                           BusValue::String("oa{sa{sv}}"),
                           BusValue::Array("v", {BusValue::Variant(BusValue::ObjectPath(ModemPath)),
                                                 BusValue::Variant(BusValue::Array("{sa{sv}}", std::move(interfaces)))})})
            .ok;
    }

    // A call as ModemManager adds it: listed in the modem's Calls, then announced.
    bool AddListedCall(int n, int32_t state) {
        // The list is set first, so a listener that reads Calls when the signal arrives finds the
        // call in it. The property is replaced as a whole, so the list then holds this one call
        // and no earlier ones.
        return bus_.Control().SetProperty("org.freedesktop.ModemManager1", ModemPath, VoiceInterface, "Calls",
                                          BusValue::Array("o", {BusValue::ObjectPath(CallPath(n))})) &&
               AddCall(n, state);
    }

    bool Ready() const { return ok_; }

    // Call 1, for example, is /org/freedesktop/ModemManager1/Call/1. A number must not be added
    // twice while its object still exists.
    static std::string CallPath(int n) { return std::string(Root) + "/Call/" + std::to_string(n); }

    bool AddCall(int n, int32_t state) {
        // The object comes before the signal, because a listener may read the call's state as soon
        // as it hears CallAdded. The modem's Calls list is left as it was.
        bool added = mock_.Mock(Root, "AddObject",
                                {BusValue::String(CallPath(n)), BusValue::String(CallInterface),
                                 BusValue::StringVariantMap({{"State", BusValue::Int32(state)},
                                                             {"Number", BusValue::String("+4912345")}}),
                                 BusValue::Array("(ssss)", {})})
                         .ok;
        return added && Emit(ModemPath, VoiceInterface, "CallAdded", BusValue::ObjectPath(CallPath(n)));
    }

    bool SetState(int n, int32_t state) {
        return mock_.SetAndAnnounce(CallPath(n), CallInterface, "State", BusValue::Int32(state));
    }

    bool Hangup(int n) {
        // Follows the order of a real hang-up: the state changes while the object still exists,
        // the deletion is announced, then the object goes. A step that fails stops the ones after
        // it.
        return SetState(n, Terminated) && Emit(ModemPath, VoiceInterface, "CallDeleted", BusValue::ObjectPath(CallPath(n))) &&
               mock_.Mock(Root, "RemoveObject", {BusValue::ObjectPath(CallPath(n))}).ok;
    }

    bool AddBearer(bool connected) {
        return mock_.Mock(Root, "AddObject",
                          {BusValue::String(std::string(Root) + "/Bearer/0"),
                           BusValue::String("org.freedesktop.ModemManager1.Bearer"),
                           BusValue::StringVariantMap({{"Connected", BusValue::Boolean(connected)}}),
                           BusValue::Array("(ssss)", {})})
            .ok;
    }

    bool SetBearer(bool connected) {
        // Needs the bearer from AddBearer. Going from connected to not connected stands for the
        // end of a data call.
        return mock_.SetAndAnnounce(std::string(Root) + "/Bearer/0", "org.freedesktop.ModemManager1.Bearer", "Connected",
                                    BusValue::Boolean(connected));
    }

private:
    bool Emit(const std::string& path, const char* interface, const char* member, BusValue argument) {
        // The signature is taken from the argument itself, so this can send signals with exactly
        // one argument of whatever type.
        return mock_.Mock(path, "EmitSignal",
                          {BusValue::String(interface), BusValue::String(member),
                           BusValue::String(argument.Type()), BusValue::Array("v", {BusValue::Variant(argument)})})
            .ok;
    }

    // Kept as a reference, so the bus has to outlive this object.
    PrivateBus& bus_;
    DbusMock mock_;
    bool ok_ = false;
};

class Telephony : public DeviceOnBus {
protected:
    void StartWithModem() {
        modem_ = std::make_unique<ModemManager>(system_);
        ASSERT_TRUE(modem_->Ready());
        // Returns 0 when a line was opened, which requires the modem with its Voice interface to
        // be on the bus by now.
        ASSERT_EQ(device::StartTelephony(u"QMV"), 0u);
    }
    // Held by pointer so that a test can create the service late or drop it to act out its
    // stopping. As a member of the derived class it is also destroyed before the bus in the base
    // class.
    std::unique_ptr<ModemManager> modem_;
};

TEST(LineStateOfCall, Table) {
    struct Case {
        int32_t state;
        uint32_t line;
    };
    // A waiting call counts as offering just like a ringing one. States without a line state give
    // 0: 0 is unknown, 5 is a call on hold, and 99 is no state of ModemManager at all.
    for (auto [state, line] : {Case{RingingIn, device::linestate::Offering}, {Waiting, device::linestate::Offering},
                               {Dialing, device::linestate::Dialling}, {RingingOut, device::linestate::Dialling},
                               {Active, device::linestate::Connected}, {Terminated, device::linestate::Disconnected},
                               {0, 0}, {5, 0}, {99, 0}})
        EXPECT_EQ(device::LineStateOfCall(state), line) << state;
}

TEST_F(Telephony, IncomingCallPausesAndResumesThreeSecondsAfterHangUp) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    EXPECT_TRUE(paused_);
    // Counted apart from the toggles, since a call also starts when the music is paused already.
    EXPECT_EQ(callStarts_, 1);
    EXPECT_TRUE(device::PausedForCall);
    EXPECT_TRUE(device::IncomingCall);

    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    EXPECT_NE(device::FirstCallHandle, 0u);
    EXPECT_FALSE(device::IncomingCall);

    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    // Taken when the test sees the timer armed, which is slightly after it was set. The check
    // below therefore asks for 2900 ms and not for the full 3000.
    const auto hungUp = std::chrono::steady_clock::now();
    EXPECT_FALSE(device::CallConnected);
    // Given 5 seconds because the wait itself takes 3.
    ASSERT_TRUE(PumpUntil([&] { return resumes_ == 1; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - hungUp, std::chrono::milliseconds(2900));
    EXPECT_FALSE(paused_) << "the music the call paused plays again";
    // One toggle paused the music for the call and the other resumed it.
    EXPECT_EQ(toggles_, 2);
}

TEST_F(Telephony, CallWhilePausedResumesNothing) {
    StartWithModem();
    // Paused before the call, so the call has nothing to pause and PausedForCall must stay false.
    // That flag is what separates this case from the test above.
    paused_ = true;
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return callStarts_ == 1; }));
    EXPECT_FALSE(device::PausedForCall);
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return !device::CallConnected; }));
    // CallConnected may fall before the end of the call is fully dealt with, so a timer armed by
    // mistake gets time to show up.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_EQ(toggles_, 0);
    EXPECT_TRUE(paused_);
}

TEST_F(Telephony, MissedCallResumesWhenNothingElseIsConnected) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    // The call goes from ringing straight to terminated without having been connected. The resume
    // must therefore not depend on a connected call coming to an end.
    ASSERT_TRUE(modem_->Hangup(1));  // never answered
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    EXPECT_FALSE(device::IncomingCall);
}

TEST_F(Telephony, OutgoingCallPausesOnceAndResumesAfterIt) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, Dialing));
    ASSERT_TRUE(PumpUntil([&] { return device::OutgoingCall; }));
    EXPECT_EQ(toggles_, 1);
    ASSERT_TRUE(modem_->SetState(1, RingingOut));  // still dialling: no second pause
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::CallConnected; }));
    // Dialling, ringing and connected are three stages of one call. Since pausing is a toggle,
    // acting on a later stage again would set the music playing in the middle of it.
    EXPECT_EQ(toggles_, 1);
    EXPECT_EQ(callStarts_, 1);
    EXPECT_TRUE(device::PausedForCall);
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
}

TEST_F(Telephony, WaitingCallDelaysTheResumeUntilBothEnded) {
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle != 0; }));
    // Remembered so that the second call can be shown to get a handle of its own.
    const uint32_t first = device::FirstCallHandle;
    ASSERT_TRUE(modem_->AddCall(2, Waiting));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    EXPECT_EQ(callStarts_, 1) << "a second call does not fade or pause again";
    ASSERT_TRUE(modem_->SetState(2, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::SecondCallHandle != 0; }));
    EXPECT_NE(device::SecondCallHandle, first);
    ASSERT_TRUE(modem_->Hangup(1));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle == 0; }));
    PumpFor(std::chrono::milliseconds(100));
    // The first call has ended but the second still runs, so the timer has to wait for that one
    // too.
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_TRUE(device::CallConnected);
    ASSERT_TRUE(modem_->Hangup(2));
    ASSERT_TRUE(PumpUntil([&] { return Armed(device::ResumeAfterCallTimer); }));
    EXPECT_FALSE(device::CallConnected);
    // Still the one pause from the first call; the resume is armed but has not run.
    EXPECT_EQ(toggles_, 1);
}

TEST_F(Telephony, ResumeAfterCallOffLeavesTheMusicPaused) {
    // Set before telephony starts, so it holds for the whole call.
    config::ResumeAfterCall = 0;
    StartWithModem();
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; }));
    ASSERT_TRUE(modem_->Hangup(1));
    // Waits for the ringing to end, as there is no timer to wait for here. The short pumping after
    // it would let one that was armed by mistake be seen.
    ASSERT_TRUE(PumpUntil([&] { return !device::IncomingCall; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(Armed(device::ResumeAfterCallTimer));
    EXPECT_TRUE(paused_);
}

TEST_F(Telephony, DataCallEndingRestartsTelephonyAndForgetsTheCalls) {
    StartWithModem();
    // The bearer has to be connected first, because the restart is set off by its change to not
    // connected.
    ASSERT_TRUE(modem_->AddBearer(true));
    ASSERT_TRUE(modem_->AddCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
    ASSERT_TRUE(modem_->SetState(1, Active));
    ASSERT_TRUE(PumpUntil([&] { return device::FirstCallHandle != 0; }));
    ASSERT_TRUE(modem_->SetBearer(false));
    ASSERT_TRUE(PumpUntil([&] { return restarts_ == 1; }));
    // The mock still has call 1 as active, but AddCall never entered it in the modem's Calls. The
    // handle must be forgotten and not carried over the restart.
    EXPECT_EQ(device::FirstCallHandle, 0u);
    EXPECT_FALSE(device::CallConnected);
    // The call had paused the music, and without this flag nothing would know after the restart
    // that it is to be resumed.
    EXPECT_TRUE(device::PausedForCall) << "kept through the restart";
    // Telephony runs again: a new call is followed.
    ASSERT_TRUE(modem_->AddCall(3, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return device::IncomingCall; }));
}

TEST_F(Telephony, WithoutModemManagerQmvRunsOnWithoutCalls) {
    // The same code is returned when there is no bus at all. A modem that lacks voice gives
    // 0x80000042 instead.
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000043u);
    EXPECT_FALSE(device::ModemPresent);
}

TEST_F(Telephony, ModemManagerStartedLaterIsFollowedAndItsGoingClearsTheStatus) {
    // This fixture opens no display by itself, and the operator's picture needs one. The end of
    // the test closes it again.
    ASSERT_TRUE(graphics::AllocateBackBuffer(graphics::MainScreen, 240, 320));
    device::StartStatusBridge();
    device::ReadPhoneStatus();
    device::ReadOperatorText();
    // The start fails because the service is missing, yet it must leave telephony listening for
    // the service to appear.
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000043u);
    ASSERT_TRUE(device::NoModem);
    ASSERT_TRUE(device::OperatorText.empty());

    // ModemManager takes its name first and exports the modem once it has brought it up.
    modem_ = std::make_unique<ModemManager>(system_, true, ModemManager::Modem::Later);
    ASSERT_TRUE(modem_->Ready());
    // Gives the device code time to notice the name while there is still no modem. It must not
    // settle on that state, or the modem announced below would be missed.
    PumpFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(modem_->AddModem());
    // Comes before the announcement, which carries no values of its own: the name and the quality
    // are read from the object afterwards.
    ASSERT_TRUE(modem_->Register("Telekom", 80));
    ASSERT_TRUE(modem_->AnnounceModem());
    ASSERT_TRUE(PumpUntil([&] { return device::OperatorText == u"Telekom"; }));
    EXPECT_EQ(device::OperatorTextX, screens::Units(22)) << "the signal bars stand before the name";
    EXPECT_GT(device::OperatorTextPicture.width, 0);
    // Worked through in whole numbers, 80 * 255 / 100 = 204 and 204 / 17 = 12 bars.
    EXPECT_TRUE(PumpUntil([&] { return device::SignalBars == 80 * 255 / 100 / 17; }));

    ASSERT_TRUE(modem_->AddListedCall(1, RingingIn));
    ASSERT_TRUE(PumpUntil([&] { return toggles_ == 1; })) << "an incoming call pauses";
    EXPECT_TRUE(paused_);
    EXPECT_TRUE(device::PausedForCall);
    EXPECT_TRUE(device::ModemPresent);
    // A modem that turns up later is taken up as it comes, without a restart of telephony.
    EXPECT_EQ(restarts_, 0);

    // Call 1 is still ringing when the service goes, so no state change or CallDeleted will ever
    // announce its end. The loss of the service has to clear it.
    modem_.reset();  // ModemManager stops
    ASSERT_TRUE(PumpUntil([&] { return device::NoModem && device::OperatorText.empty(); }));
    EXPECT_EQ(device::OperatorTextX, screens::Units(1)) << "no signal bars";
    EXPECT_EQ(device::OperatorTextPicture.width, 0);
    // Awaited apart from the operator's text, since the modem flag and the signal bars need not be
    // cleared at the same moment.
    EXPECT_TRUE(PumpUntil([&] { return !device::ModemPresent && device::SignalBars == 0; }));
    EXPECT_EQ(device::FirstCallHandle, 0u);
    EXPECT_FALSE(device::IncomingCall);
    graphics::DestroySurface(device::OperatorTextPicture);
    graphics::CloseDisplay(graphics::MainScreen);
}

TEST_F(Telephony, ModemWithoutVoiceIsNoLine) {
    ModemManager modem(system_, false);
    ASSERT_TRUE(modem.Ready());
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000042u);
    // The modem counts as present although it offers no line, which sets this apart from the tests
    // without ModemManager.
    EXPECT_TRUE(device::ModemPresent);
}

TEST_F(Telephony, WithoutAnyBusQmvRunsOn) {
    // Points the system bus at a socket that does not exist, for as long as this object lives.
    ScopedEnvironment none("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus"));
    // Drops the connections opened under the former address. Without this an open one could be
    // used again and the new address would go untested.
    device::CloseBuses();
    EXPECT_EQ(device::StartTelephony(u"QMV"), 0x80000043u);
    EXPECT_EQ(device::SystemBus(), nullptr);
}

}  // namespace
}  // namespace qmv::test
